#include "ui/Module.h"

namespace {
HINSTANCE moduleInstance = nullptr;
}

void SetModuleInstance(HINSTANCE instance) { moduleInstance = instance; }

HINSTANCE GetModuleInstance() { return moduleInstance; }
