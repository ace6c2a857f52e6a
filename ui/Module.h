#pragma once
// The stub's module instance handle. The entry point stores it before anything
// else; resource strings, dialogs and icons are loaded from it.
#include <windows.h>

void SetModuleInstance(HINSTANCE instance);
HINSTANCE GetModuleInstance();
