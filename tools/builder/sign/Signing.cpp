#include "tools/builder/sign/Signing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "tools/builder/sign/SignMessages.h"
#include "tools/builder/sign/SigningCombination.h"
#include "tools/builder/support/ChildProcess.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/PendingFile.h"
#include "tools/builder/support/TempFiles.h"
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

bool ReadPassword(const SigningOptions& o, SigningPlan* plan, Diagnostics* d) {
  if (!o.passwordEnv.empty()) {
    const char* value = getenv(o.passwordEnv.c_str());
    if (!value) return d->Error(msg::PasswordVariableUnset(o.passwordEnv));
    plan->password = value;
  } else if (!o.passwordFile.empty()) {
    if (!ReadFileHead(o.passwordFile, kMaxPassword + 4096, &plan->password))
      return d->Error(msg::CannotReadPasswordFile(o.passwordFile, strerror(errno)));
    // A file written by echo or an editor ends with a line break that is no part
    // of the password.
    while (!plan->password.empty() && (plan->password.back() == '\n' || plan->password.back() == '\r'))
      plan->password.pop_back();
  } else {
    return true;
  }
  if (plan->password.size() > kMaxPassword) return d->Error(msg::PasswordTooLong(kMaxPassword));
  plan->hasPassword = true;
  return true;
}

bool CheckReadable(const fs::path& path, const char* what, std::string* text, Diagnostics* d) {
  std::string local;
  if (!ReadFileHead(path, 1 << 20, text ? text : &local))
    return d->Error(msg::CannotReadSigningFile(what, path, strerror(errno)));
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

// The arguments of plan for signing file in; out is where osslsigncode writes,
// timestamp the server of this run (signtool).
std::vector<std::string> SigningArguments(const SigningPlan& plan, const std::string& in, const std::string& out,
                                          const std::string& timestamp) {
  std::vector<std::string> args;
  for (const std::string& a : plan.arguments) {
    if (a == "{timestamp}") {
      args.push_back(timestamp);
      continue;
    }
    args.push_back(ReplaceAllText(ReplaceAllText(ReplaceAllText(a, "{file}", in), "{in}", in), "{out}", out));
  }
  return args;
}

// Whether the password opens the .pfx or the encrypted PEM key, asked of the
// openssl program before anything is compressed (osslsigncode would only find
// out after). The password goes on its standard input, never into its
// arguments or environment. Without openssl on PATH (a Windows machine with
// signtool alone) the signing run is the first check.
bool CheckPasswordOpens(const SigningOptions& o, const SigningPlan& plan, Diagnostics* d) {
  if (!plan.hasPassword || plan.password.find('\n') != std::string::npos) return true;
  std::string openssl = FindOnPath("openssl");
  if (openssl.empty()) return true;
  RunSettings settings;
  settings.input = plan.password + "\n";
  settings.timeoutMs = plan.timeoutSeconds * 1000u;
  settings.discardOutput = true;
  if (!o.pfx.empty()) {
    // -legacy opens files made with the old RC2 and 3DES ciphers, which OpenSSL 3
    // leaves out by default; it is tried second, as a build may lack it.
    std::vector<std::string> args = {"pkcs12", "-in", PathToUtf8(o.pfx), "-noout", "-passin", "stdin"};
    if (RunProgramLimited(openssl, args, settings).exitCode == 0) return true;
    args.push_back("-legacy");
    if (RunProgramLimited(openssl, args, settings).exitCode == 0) return true;
    return d->Error(msg::PasswordDoesNotOpenPfx(o.pfx));
  }
  RunOutcome run =
      RunProgramLimited(openssl, {"pkey", "-in", PathToUtf8(o.key), "-noout", "-passin", "stdin"}, settings);
  if (run.exitCode == 0) return true;
  return d->Error(msg::PassPhraseDoesNotOpenKey(o.key));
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

bool PlanSigning(const SigningOptions& o, SigningPlan* plan, Diagnostics* d) {
  *plan = SigningPlan();
  if (!CheckSigningCombination(o, d)) return false;
  if (!o.Requested()) return true;
  if (!ReadPassword(o, plan, d)) return false;
  plan->timeoutSeconds = o.timeoutSeconds;
  plan->quiet = o.quiet;

  if (!o.command.empty()) {
    std::vector<std::string> words = SplitTemplate(o.command);
    plan->kind = SigningPlan::Kind::kCommand;
    plan->program = ResolveProgram(words[0]);
    if (plan->program.empty())
      return d->Error(msg::SigningCommandNotFound(words[0], words[0].find_first_of("/\\") == std::string::npos));
    plan->arguments.assign(words.begin() + 1, words.end());
    return true;
  }

  if (!o.pfx.empty()) {
    if (!CheckReadable(o.pfx, "PKCS#12 file", nullptr, d)) return false;
    if (!plan->hasPassword) return d->Error(msg::PfxNeedsPassword());
  } else {
    std::string keyText;
    if (!CheckReadable(o.cert, "certificate", nullptr, d) || !CheckReadable(o.key, "key", &keyText, d)) return false;
    if (keyText.find("ENCRYPTED") != std::string::npos && !plan->hasPassword)
      return d->Error(msg::KeyEncrypted(o.key));
  }

  std::string tool = o.tool.empty() ? kDefaultTool : o.tool;
  plan->program = ResolveProgram(tool);
  if (plan->program.empty())
    return d->Error(msg::SigningToolNotFound(tool, getenv("PATH") ? getenv("PATH") : "unset"));
  std::string stem = fs::path(tool).stem().string();
  for (char& c : stem) c = char(tolower(uint8_t(c)));
  plan->kind = stem == "signtool" ? SigningPlan::Kind::kSigntool : SigningPlan::Kind::kOsslsigncode;
  std::vector<std::string>& a = plan->arguments;
  if (plan->kind == SigningPlan::Kind::kSigntool) {
    if (o.pfx.empty()) return d->Error(msg::SigntoolNeedsPfx());
    a = {"sign", "/fd", "SHA256", "/f", PathToUtf8(o.pfx)};
    if (plan->hasPassword) a.insert(a.end(), {"/p", plan->password});
    if (!o.timestampUrls.empty()) a.insert(a.end(), {"/tr", "{timestamp}", "/td", "SHA256"});
    plan->timestampUrls = o.timestampUrls;
    // signtool has no option for the signing time: its signatures carry the
    // time-stamp server's time, or none.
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
    // One server a run, as for signtool: each gets its own share of the limit.
    if (!o.timestampUrls.empty()) a.insert(a.end(), {"-ts", "{timestamp}"});
    if (o.signingTime >= 0) a.insert(a.end(), {"-time", std::to_string(o.signingTime)});
    if (!o.description.empty()) a.insert(a.end(), {"-n", o.description});
    if (!o.url.empty()) a.insert(a.end(), {"-i", o.url});
    a.insert(a.end(), {"-in", "{in}", "-out", "{out}"});
    plan->timestampUrls = o.timestampUrls;
  }
  return CheckPasswordOpens(o, *plan, d);
}

namespace {

using Clock = std::chrono::steady_clock;

// One run of the signing tool: its outcome, and the time-stamp server it was
// given (empty without servers).
struct SigningRun {
  std::string server;
  unsigned timeoutMs = 0;
  RunOutcome outcome;
};

// The servers each run is given: without time-stamp servers one run; with them
// each server in turn, and the list once more (a server may fail once and answer
// the next time).
std::vector<std::string> RunServers(const SigningPlan& plan) {
  if (plan.timestampUrls.empty()) return {std::string()};
  std::vector<std::string> servers = plan.timestampUrls;
  servers.insert(servers.end(), plan.timestampUrls.begin(), plan.timestampUrls.end());
  return servers;
}

// A run's share of the time left: a server that accepts and never answers must
// not take the whole limit from the servers after it, and a run that ends
// early leaves its time to the runs after it.
unsigned ShareOfTimeLeft(Clock::time_point deadline, size_t runsLeft) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return unsigned(std::max<long long>(left / (long long)std::max<size_t>(runsLeft, 1), 1));
}

std::string DescribeRuns(const std::vector<SigningRun>& runs) {
  std::string text;
  for (const SigningRun& run : runs) {
    if (!text.empty()) text += ", ";
    text += run.outcome.timedOut ? msg::ServerRunTimedOut(run.server, run.timeoutMs)
                                 : msg::ServerRunFailed(run.server, run.outcome.exitCode);
  }
  return text;
}

}  // namespace

bool SignFile(const SigningPlan& plan, const fs::path& file, Diagnostics* d) {
  bool inPlace = plan.kind != SigningPlan::Kind::kOsslsigncode;
  std::optional<TempFileGuard> signedCopy;
  if (!inPlace) signedCopy.emplace(SiblingTempPath(file, ScratchTag::kSigned));
  const fs::path target = inPlace ? file : signedCopy->Path();
  const std::vector<std::string> servers = RunServers(plan);
  // One limit for the whole step, retries included.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(plan.timeoutSeconds);
  std::vector<SigningRun> runs;
  bool signedIt = false;
  for (size_t i = 0; i < servers.size() && !signedIt; ++i) {
    SigningRun run;
    run.server = servers[i];
    RunSettings settings;
    settings.input = plan.kind == SigningPlan::Kind::kSigntool ? std::string() : plan.password;
    settings.outputToStderr = true;
    settings.discardOutput = plan.quiet;
    settings.timeoutMs = run.timeoutMs = ShareOfTimeLeft(deadline, servers.size() - i);
    run.outcome = RunProgramLimited(
        plan.program, SigningArguments(plan, PathToUtf8(file), PathToUtf8(target), run.server), settings);
    signedIt = run.outcome.exitCode == 0 && !run.outcome.timedOut;
    runs.push_back(run);
    std::error_code ec;
    if (!signedIt && !inPlace) fs::remove(target, ec);
  }
  if (!signedIt) {
    const RunOutcome& last = runs.back().outcome;
    if (!plan.timestampUrls.empty())
      return d->Error(msg::SigningFailedEveryServer(plan.Describe(), plan.timeoutSeconds, DescribeRuns(runs)));
    if (last.timedOut) return d->Error(msg::SigningTimedOut(plan.Describe(), plan.timeoutSeconds));
    return d->Error(last.exitCode < 0 ? msg::CannotStart(plan.Describe())
                                      : msg::ToolFailed(plan.Describe(), last.exitCode));
  }
  if (!inPlace) {
    std::string error;
    if (!RenameOver(target, file, &error)) return d->Error(error);
    signedCopy->Keep();
  }
  return true;
}

}  // namespace builder
