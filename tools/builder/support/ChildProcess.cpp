#include "tools/builder/support/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "tools/builder/support/TempFiles.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char kPathSeparator = ';';
#else
const char kPathSeparator = ':';
#endif

}  // namespace

std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  if (!path) return std::string();
  std::string list = path;
  std::vector<std::string> candidates = {name};
#ifdef _WIN32
  if (fs::path(name).extension().empty()) candidates = {name + ".exe", name + ".com"};
#endif
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(kPathSeparator, start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    for (const std::string& candidate : candidates) {
      fs::path full = PathFromUtf8(dir) / PathFromUtf8(candidate);
      std::error_code ec;
      if (!fs::is_regular_file(full, ec)) continue;
#ifndef _WIN32
      if (access(full.c_str(), X_OK) != 0) continue;
#endif
      return PathToUtf8(full);
    }
  }
  return std::string();
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input) {
#ifdef _WIN32
  // CreateProcessW takes one command line: quote each argument the way the C
  // runtime splits it again.
  auto quote = [](const std::string& arg) {
    std::wstring wide = PathFromUtf8(arg).wstring();
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : wide) {
      if (c == L'\\') { ++slashes; continue; }
      out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
      slashes = 0;
      out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
  };
  std::string path = program;
  if (program.find('\\') == std::string::npos && program.find('/') == std::string::npos) path = FindOnPath(program);
  if (path.empty()) return -1;
  std::wstring commandLine = quote(program);
  for (const std::string& arg : arguments) commandLine += L" " + quote(arg);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  bool fed = input.empty() || (WriteFile(writeEnd, input.data(), DWORD(input.size()), &written, nullptr) &&
                               written == input.size());
  CloseHandle(writeEnd);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::wstring application = PathFromUtf8(path).wstring();
  ChildProcessGuard child;
  BOOL started = fed && CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                       nullptr, &startup, &process);
  CloseHandle(readEnd);
  if (!started) return -1;
  child.Started(reinterpret_cast<intptr_t>(process.hProcess));
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  child.Finished();
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return int(code);
#else
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Standard input: the input through a pipe, written in full before the start
  // (it is small), or /dev/null; a new session has no controlling terminal, so
  // a tool that wants a pass phrase meets end of file instead of waiting.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  bool fed = input.empty() || write(fds[1], input.data(), input.size()) == ssize_t(input.size());
  close(fds[1]);
  int in = fds[0];
  if (input.empty()) {
    close(fds[0]);
    in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid;
  ChildProcessGuard child;
  int started = fed && in >= 0 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) : -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (in >= 0) close(in);
  if (started != 0) return -1;
  child.Started(pid);
  // Waits for its end without reaping it, so that its pid stays its own until
  // the guard lets it go.
  siginfo_t info;
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  child.Finished();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace builder
