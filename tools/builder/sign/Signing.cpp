#include "tools/builder/sign/Signing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "tools/builder/support/ChildProcess.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/PendingFile.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// osslsigncode reads at most this much of a password file.
constexpr size_t kMaxPassword = 4000;

#ifdef _WIN32
const char kDefaultTool[] = "signtool";
#else
const char kDefaultTool[] = "osslsigncode";
#endif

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
    if (!ReadFileHead(o.passwordFile, kMaxPassword + 4096, &plan->password))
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
  if (!ReadFileHead(path, 1 << 20, text ? text : &local))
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

// The arguments of plan for signing file in; out is where osslsigncode writes.
std::vector<std::string> SigningArguments(const SigningPlan& plan, const std::string& in, const std::string& out) {
  std::vector<std::string> args;
  for (const std::string& a : plan.arguments)
    args.push_back(ReplaceAllText(ReplaceAllText(ReplaceAllText(a, "{file}", in), "{in}", in), "{out}", out));
  return args;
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
  if (!inPlace && !RenameOver(target, file, error)) {
    fs::remove(target, ec);
    return false;
  }
  return true;
}

}  // namespace builder
