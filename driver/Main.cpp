// The installer stub's entry point. Everything it runs lives in the driver
// library; only the order of the first steps is fixed here: the instance handle
// first (the resource code reads it), then the DLL search narrowed before any
// other DLL can be loaded by name.
#include <windows.h>

#include "driver/DllHardening.h"
#include "driver/RunSequence.h"
#include "ui/Module.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  SetModuleInstance(instance);
  HardenDllSearch();
  // The entry point's own command-line argument is not used: GetCommandLineW
  // holds the whole line, program name included, exactly as it was given.
  return RunInstaller(GetCommandLineW());
}
