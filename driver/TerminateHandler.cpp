// An exception that leaves the main thread ends the process: there is no console
// to report it on, and the run's exit code is 1 on every failure. The runtime's
// default handler would print the exception's demangled type name, which drags
// the demangler and printf into the stub for about 60 KB, and then abort with
// exit code 3.
#include <windows.h>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
  ExitProcess(1);
}
}  // namespace __gnu_cxx
