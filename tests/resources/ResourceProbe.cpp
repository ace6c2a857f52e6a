// A minimal GUI program with the stub's resources and config markers linked in
// the same way as the stub, so the resource check runs before the stub exists.
#include <windows.h>

#include "driver/ConfigBlock.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return ConfigStartMarker[0] == ';' ? 0 : 1; }
