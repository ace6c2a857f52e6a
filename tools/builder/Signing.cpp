/*
 * Signs a file by running an external tool and then putting the tool's output in the file's place.
 * SignFile builds the command line and has the tool write to a sibling path, so the original stays
 * untouched until signing has succeeded. RunProgram starts the tool without a shell, so blanks and
 * special characters in paths need no shell quoting.
 */
#include "tools/builder/Signing.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "tools/builder/OutputFile.h"
#include "tools/builder/PayloadScan.h"

namespace builder {

namespace fs = std::filesystem;

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
  // _wspawnvp joins the arguments with blanks: quote each one.
  std::vector<std::wstring> quoted;
  // Quotes by the rules with which the C runtime splits a command line. Backslashes are held back
  // until the next character is known, since they only need doubling before a quote: a\b stays as
  // it is, and \" becomes \\\".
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
  quoted.push_back(quote(program));
  for (const std::string& arg : arguments) quoted.push_back(quote(arg));
  std::vector<const wchar_t*> argv;
  for (const std::wstring& q : quoted) argv.push_back(q.c_str());
  argv.push_back(nullptr);
  std::wstring file = PathFromUtf8(program).wstring();
  intptr_t code = _wspawnvp(_P_WAIT, file.c_str(), argv.data());
  return code < 0 ? -1 : int(code);
#else
  // posix_spawnp takes char* but does not change the strings; they must outlive the call, as only
  // pointers are stored.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait while the child still runs; only then is it repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool SignFile(const std::string& tool, const fs::path& cert, const fs::path& key, const fs::path& file,
              std::string* error) {
  if (cert.empty() || key.empty()) {
    *error = "signing needs both a certificate and a key";
    return false;
  }
  fs::path signedPath = SiblingTempPath(file, "signed");
  int code = RunProgram(tool, {"sign", "-certs", PathToUtf8(cert), "-key", PathToUtf8(key), "-h", "sha256",
                               "-in", PathToUtf8(file), "-out", PathToUtf8(signedPath)});
  std::error_code ec;
  if (code != 0) {
    // The tool may have left a partial file behind.
    fs::remove(signedPath, ec);
    *error = code < 0 ? "cannot start " + tool : tool + " failed with exit code " + std::to_string(code);
    return false;
  }
  if (!ReplaceFile(signedPath, file, error)) {
    fs::remove(signedPath, ec);
    return false;
  }
  return true;
}

}  // namespace builder
