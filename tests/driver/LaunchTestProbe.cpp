// A DLL that sits beside the launch helper: whether it still loads by plain name
// shows whether the program's own folder is searched.
#include <windows.h>

extern "C" __declspec(dllexport) int DriverTestProbe() {
  return 1;
}
