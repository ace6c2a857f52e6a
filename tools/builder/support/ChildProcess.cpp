#include "tools/builder/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "tools/builder/support/ChildProcessGuard.h"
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
  // A name without an extension is tried only with these two suffixes, never bare. A name like
  // "tool.v2" counts as having one and is looked up unchanged.
  if (fs::path(name).extension().empty()) candidates = {name + ".exe", name + ".com"};
#endif
  // The bound is inclusive, and the last entry moves start past it. For "/bin:/usr/bin" (size 13),
  // start goes 0, 5, 14 and the loop ends.
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(kPathSeparator, start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    // By POSIX convention an empty entry means the current directory; here it is skipped.
    if (dir.empty()) continue;
    for (const std::string& candidate : candidates) {
      fs::path full = PathFromUtf8(dir) / PathFromUtf8(candidate);
      std::error_code ec;
      // The error_code overload makes a missing or unreadable directory count as no match instead
      // of throwing.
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
  RunSettings settings;
  settings.input = input;
  return RunProgramLimited(program, arguments, settings).exitCode;
}

RunOutcome RunProgramLimited(const std::string& program, const std::vector<std::string>& arguments,
                             const RunSettings& settings) {
  const std::string& input = settings.input;
  RunOutcome outcome;
#ifdef _WIN32
  // CreateProcessW takes one command line: quote each argument the way the C
  // runtime splits it again.
  auto quote = [](const std::string& arg) {
    std::wstring wide = PathFromUtf8(arg).wstring();
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : wide) {
      if (c == L'\\') { ++slashes; continue; }
      // Backslashes are special only before a quote. One backslash followed by a quote becomes
      // three and the quote, while the backslash in a\b stays single.
      out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
      slashes = 0;
      out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
  };
  std::string path = program;
  if (program.find('\\') == std::string::npos && program.find('/') == std::string::npos) path = FindOnPath(program);
  if (path.empty()) return outcome;
  std::wstring commandLine = quote(program);
  for (const std::string& arg : arguments) commandLine += L" " + quote(arg);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return outcome;
  // If the child inherited the write end, it would hold its own input pipe open and never see end
  // of file.
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  // Nothing reads the pipe yet, so the input must fit in its buffer. A partial write counts as
  // failure and prevents the launch.
  bool fed = input.empty() || (WriteFile(writeEnd, input.data(), DWORD(input.size()), &written, nullptr) &&
                               written == input.size());
  CloseHandle(writeEnd);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  HANDLE nul = settings.discardOutput ? CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &inherit, OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE;
  // If NUL could not be opened, the child falls back to the parent's streams.
  startup.hStdOutput = nul != INVALID_HANDLE_VALUE ? nul
                       : GetStdHandle(settings.outputToStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  startup.hStdError = nul != INVALID_HANDLE_VALUE ? nul : GetStdHandle(STD_ERROR_HANDLE);
  // A job holds the program and whatever it starts, so that a timeout ends them
  // all; it starts suspended until it is in the job.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  PROCESS_INFORMATION process = {};
  std::wstring application = PathFromUtf8(path).wstring();
  ChildProcessGuard child;
  // The command line is passed as a mutable buffer because CreateProcessW may modify it.
  BOOL started = fed && CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                       nullptr, nullptr, &startup, &process);
  CloseHandle(readEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    if (job) CloseHandle(job);
    return outcome;
  }
  if (job) AssignProcessToJobObject(job, process.hProcess);
  child.Started(reinterpret_cast<intptr_t>(process.hProcess));
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  // A timeoutMs of zero means no limit.
  if (WaitForSingleObject(process.hProcess, settings.timeoutMs ? settings.timeoutMs : INFINITE) == WAIT_TIMEOUT) {
    outcome.timedOut = true;
    if (job) TerminateJobObject(job, 1);
    // This still ends the program itself when there is no job or it could not be assigned to one.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  child.Finished();
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (job) CloseHandle(job);
  // A timeout reports -1, not the 1 passed to the terminate calls.
  outcome.exitCode = outcome.timedOut ? -1 : int(code);
  return outcome;
#else
  // The pointers borrow from program and arguments, which must stay unchanged until the spawn; the
  // list must end in null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Standard input: the input through a pipe, written in full before the start
  // (it is small), or /dev/null; a new session has no controlling terminal, so
  // a tool that wants a pass phrase meets end of file instead of waiting.
  int fds[2];
  if (pipe(fds) != 0) return outcome;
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
  if (settings.discardOutput) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Order matters: descriptor 1 must already be /dev/null when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (settings.outputToStderr) {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid;
  ChildProcessGuard child;
  // posix_spawnp does its own PATH search and returns an error number, zero on success; -1 here
  // means no launch was attempted.
  int started = fed && in >= 0 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) : -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (in >= 0) close(in);
  if (started != 0) return outcome;
  child.Started(pid);
  // Waits for its end without reaping it, so that its pid stays its own until
  // the guard lets it go (and a timeout's kill cannot reach another process).
  if (settings.timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings.timeoutMs);
    for (;;) {
      // With WNOHANG, waitid also returns 0 while the child is running. Zeroing info keeps si_pid
      // at 0 in that case, so it cannot match pid.
      siginfo_t info = {};
      int got = waitid(P_PID, pid, &info, WEXITED | WNOWAIT | WNOHANG);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || info.si_pid == pid) break;
      if (Clock::now() >= deadline) {
        // The program leads a session of its own: its process group goes too
        // (a shell script's children, a tool's helper).
        outcome.timedOut = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        break;
      }
      // Polling means an exit or an expired deadline is noticed up to about 20 ms late.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  siginfo_t info;
  // Without a timeout this is the main wait. After the loop it returns at once for an exited
  // child, or waits for a killed one to die.
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  // This must precede waitpid, since once the child is reaped the system may give its pid to
  // another process.
  child.Finished();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  // Only a normal exit sets the code, so exit(3) yields 3; a timeout or death by signal leaves the
  // initial value.
  if (!outcome.timedOut && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
#endif
}

}  // namespace builder
