#include "tools/builder/sign/Signing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

#include "tools/builder/support/OutputFile.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/support/TempFiles.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// osslsigncode reads at most this much of a password file.
constexpr size_t kMaxPassword = 4000;

#ifdef _WIN32
const char kPathSeparator = ';';
const char kDefaultTool[] = "signtool";
#else
const char kPathSeparator = ':';
const char kDefaultTool[] = "osslsigncode";
#endif

bool ReadText(const fs::path& path, size_t limit, std::string* text) {
  FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  text->clear();
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text->size() <= limit) text->append(buffer, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool Fail(const std::string& what, std::string* error) {
  *error = what;
  return false;
}

bool ReadPassword(const SigningOptions& o, SigningPlan* plan, std::string* error) {
  if (!o.passwordEnv.empty() && !o.passwordFile.empty())
    return Fail("give the signing password either by --sign-password-env or by --sign-password-file", error);
  if (!o.passwordEnv.empty()) {
    const char* value = getenv(o.passwordEnv.c_str());
    if (!value)
      return Fail("the environment variable " + o.passwordEnv + " (--sign-password-env) is not set", error);
    plan->password = value;
  } else if (!o.passwordFile.empty()) {
    if (!ReadText(o.passwordFile, kMaxPassword, &plan->password))
      return Fail("cannot read the password file " + PathToUtf8(o.passwordFile) + ": " + strerror(errno), error);
    // A file written by echo or an editor ends with a line break that is no part
    // of the password.
    while (!plan->password.empty() && (plan->password.back() == '\n' || plan->password.back() == '\r'))
      plan->password.pop_back();
  } else {
    return true;
  }
  if (plan->password.size() > kMaxPassword)
    return Fail("the signing password is longer than " + std::to_string(kMaxPassword) + " bytes", error);
  plan->hasPassword = true;
  return true;
}

bool CheckReadable(const fs::path& path, const char* what, std::string* text, std::string* error) {
  std::string local;
  if (!ReadText(path, 1 << 20, text ? text : &local))
    return Fail(std::string("cannot read the ") + what + " " + PathToUtf8(path) + ": " + strerror(errno), error);
  return true;
}

// Words of a command template: blanks separate, double quotes group.
std::vector<std::string> SplitTemplate(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    std::error_code ec;
    return fs::is_regular_file(PathFromUtf8(name), ec) ? name : std::string();
  }
  return FindOnPath(name);
}

std::string ReplaceAllText(std::string text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

}  // namespace

std::string SigningPlan::Describe() const {
  switch (kind) {
    case Kind::kOsslsigncode: return "osslsigncode (" + program + ")";
    case Kind::kSigntool: return "signtool (" + program + ")";
    case Kind::kCommand: return "the signing command " + program;
    default: return "no signing";
  }
}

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

bool PlanSigning(const SigningOptions& o, SigningPlan* plan, std::string* error) {
  *plan = SigningPlan();
  bool extras = !o.timestampUrl.empty() || !o.description.empty() || !o.url.empty();
  if (!o.Requested()) {
    if (extras || !o.passwordEnv.empty() || !o.passwordFile.empty())
      return Fail("--timestamp, --sign-description, --sign-url and the password options need --sign, --sign-pfx "
                  "or --sign-command",
                  error);
    return true;
  }
  if (!ReadPassword(o, plan, error)) return false;

  if (!o.command.empty()) {
    if (!o.cert.empty() || !o.key.empty() || !o.pfx.empty() || extras)
      return Fail("--sign-command signs on its own: put the certificate, time-stamp server, description and URL "
                  "into its template instead of --sign, --sign-pfx, --timestamp, --sign-description or --sign-url",
                  error);
    std::vector<std::string> words = SplitTemplate(o.command);
    bool hasFile = false;
    for (const std::string& w : words) hasFile |= w.find("{file}") != std::string::npos;
    if (words.empty() || !hasFile)
      return Fail("--sign-command needs a template with {file} where the installer's name goes, e.g. "
                  "\"signtool sign /a {file}\"",
                  error);
    plan->kind = SigningPlan::Kind::kCommand;
    plan->program = ResolveProgram(words[0]);
    if (plan->program.empty())
      return Fail("cannot find the signing command " + words[0] + " (looked for the file and on PATH)", error);
    plan->arguments.assign(words.begin() + 1, words.end());
    return true;
  }

  if (!o.pfx.empty() && (!o.cert.empty() || !o.key.empty()))
    return Fail("give either --sign CERT KEY or --sign-pfx FILE, not both", error);
  if (o.pfx.empty() && (o.cert.empty() || o.key.empty()))
    return Fail("signing needs both a certificate and a key", error);
  if (!o.pfx.empty()) {
    if (!CheckReadable(o.pfx, "PKCS#12 file", nullptr, error)) return false;
    if (!plan->hasPassword)
      return Fail("--sign-pfx needs the file's password from --sign-password-env NAME or --sign-password-file "
                  "FILE (it is never asked for)",
                  error);
  } else {
    std::string keyText;
    if (!CheckReadable(o.cert, "certificate", nullptr, error) || !CheckReadable(o.key, "key", &keyText, error))
      return false;
    if (keyText.find("ENCRYPTED") != std::string::npos && !plan->hasPassword)
      return Fail("the key " + PathToUtf8(o.key) +
                      " is encrypted: give its pass phrase by --sign-password-env NAME or --sign-password-file "
                      "FILE (it is never asked for)",
                  error);
  }

  std::string tool = o.tool.empty() ? kDefaultTool : o.tool;
  plan->program = ResolveProgram(tool);
  if (plan->program.empty())
    return Fail("cannot sign: " + tool + " was not found on PATH (" + (getenv("PATH") ? getenv("PATH") : "unset") +
                    "); install it there or give --sign-command \"PROGRAM ARGUMENTS {file}\"",
                error);
  std::string stem = fs::path(tool).stem().string();
  for (char& c : stem) c = char(tolower(uint8_t(c)));
  plan->kind = stem == "signtool" ? SigningPlan::Kind::kSigntool : SigningPlan::Kind::kOsslsigncode;
  std::vector<std::string>& a = plan->arguments;
  if (plan->kind == SigningPlan::Kind::kSigntool) {
    if (o.pfx.empty())
      return Fail("signtool signs with a .pfx: give --sign-pfx FILE (or sign PEM files by --sign-command)", error);
    a = {"sign", "/fd", "SHA256", "/f", PathToUtf8(o.pfx)};
    if (plan->hasPassword) a.insert(a.end(), {"/p", plan->password});
    if (!o.timestampUrl.empty()) a.insert(a.end(), {"/tr", o.timestampUrl, "/td", "SHA256"});
    if (!o.description.empty()) a.insert(a.end(), {"/d", o.description});
    if (!o.url.empty()) a.insert(a.end(), {"/du", o.url});
    a.push_back("{file}");
  } else {
    a = {"sign"};
    if (!o.pfx.empty()) a.insert(a.end(), {"-pkcs12", PathToUtf8(o.pfx)});
    else a.insert(a.end(), {"-certs", PathToUtf8(o.cert), "-key", PathToUtf8(o.key)});
    // The password travels on standard input, never in the argument list.
    if (plan->hasPassword) a.insert(a.end(), {"-readpass", "/dev/stdin"});
    a.insert(a.end(), {"-h", "sha256"});
    if (!o.timestampUrl.empty()) a.insert(a.end(), {"-ts", o.timestampUrl});
    if (!o.description.empty()) a.insert(a.end(), {"-n", o.description});
    if (!o.url.empty()) a.insert(a.end(), {"-i", o.url});
    a.insert(a.end(), {"-in", "{in}", "-out", "{out}"});
  }
  return true;
}

std::vector<std::string> SigningArguments(const SigningPlan& plan, const std::string& in, const std::string& out) {
  std::vector<std::string> args;
  for (const std::string& a : plan.arguments)
    args.push_back(ReplaceAllText(ReplaceAllText(ReplaceAllText(a, "{file}", in), "{in}", in), "{out}", out));
  return args;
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

bool SignFile(const SigningPlan& plan, const fs::path& file, std::string* error) {
  bool inPlace = plan.kind != SigningPlan::Kind::kOsslsigncode;
  fs::path target = inPlace ? file : SiblingTempPath(file, "signed");
  int code = RunProgram(plan.program, SigningArguments(plan, PathToUtf8(file), PathToUtf8(target)),
                        plan.kind == SigningPlan::Kind::kSigntool ? std::string() : plan.password);
  std::error_code ec;
  if (code != 0) {
    if (!inPlace) fs::remove(target, ec);
    *error = code < 0 ? "cannot start " + plan.Describe()
                      : plan.Describe() + " failed with exit code " + std::to_string(code);
    return false;
  }
  if (!inPlace && !ReplaceFile(target, file, error)) {
    fs::remove(target, ec);
    return false;
  }
  return true;
}

}  // namespace builder
