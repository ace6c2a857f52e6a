#include "tools/builder/cli/DefaultStub.h"

#include <system_error>

#include "tools/builder/cli/CommandMessages.h"
#include "tools/builder/support/Text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace builder {

namespace {

// *detail: what the system said when it cannot tell.
bool RunningExecutable(std::filesystem::path* exe, std::string* detail) {
#ifdef _WIN32
  std::wstring buffer(512, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, &buffer[0], DWORD(buffer.size()));
    if (length == 0) {
      *detail = "error " + std::to_string(GetLastError());
      return false;
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  *exe = std::filesystem::path(buffer);
  return true;
#else
  std::error_code ec;
  *exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *detail = "/proc/self/exe: " + ec.message();
    return false;
  }
  return true;
#endif
}

}  // namespace

std::filesystem::path DefaultStubFor(const std::filesystem::path& builderExe) {
  // Works on the text of the path alone: /opt/bin/installer-builder gives
  // /opt/share/installer-builder/installer-stub.exe.
  return (builderExe.parent_path() / kDefaultStubFromBinary).lexically_normal();
}

bool FindDefaultStub(std::filesystem::path* stub, Diagnostics* d) {
  std::filesystem::path exe;
  std::string detail;
  if (!RunningExecutable(&exe, &detail)) return d->Error(msg::OwnExecutableUnknown(detail));
  std::filesystem::path candidate = DefaultStubFor(exe);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(candidate, ec)) return d->Error(msg::NoInstalledStub(candidate));
  *stub = candidate;
  return true;
}

}  // namespace builder
