// An exception that leaves the main thread ends the process (there is no console
// to print it on). The runtime's default handler would print the exception's
// demangled type name, which drags the demangler and printf into the stub for
// about 60 KB; this one ends the process the same way without them.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx
