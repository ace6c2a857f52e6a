#pragma once
// Authenticode signing of a built installer. The signature (the certificate
// table) goes after the appended archive, where neither the config scan nor the
// archive search looks, so a signed installer runs as before.
//
// Signing runs unattended (CI): passwords come from an environment variable or
// a file, never from the command line, and the signing program gets no
// terminal and an empty (or password-only) standard input, so it cannot stop
// to ask for a pass phrase. Everything that can be checked is checked by
// PlanSigning, before the long compression.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/support/ChildProcess.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// Long enough for a slow time-stamp server and a retry, short enough that a
// server that never answers cannot hold a CI job for good.
constexpr unsigned kDefaultSignTimeoutSeconds = 300;

struct SigningOptions {
  std::filesystem::path cert, key;    // --sign CERT KEY (PEM files)
  std::filesystem::path pfx;          // --sign-pfx FILE (PKCS#12)
  std::string passwordEnv;            // --sign-password-env NAME
  std::filesystem::path passwordFile; // --sign-password-file FILE
  std::vector<std::string> timestampUrls;  // --timestamp URL (RFC 3161 servers, tried in order)
  std::string description, url;       // --sign-description TEXT, --sign-url URL
  std::string command;                // --sign-command TEMPLATE with {file}
  std::string tool;                   // the signing program; empty: found on PATH
  unsigned timeoutSeconds = kDefaultSignTimeoutSeconds;  // --sign-timeout: the whole signing step
  int64_t signingTime = -1;           // seconds since 1970 put into the signature (--mtime); -1: now
  bool quiet = false;                 // -q: the tool's own messages are dropped (else they go to stderr)
  bool Requested() const { return !cert.empty() || !key.empty() || !pfx.empty() || !command.empty(); }
};

// The signing step as it will run.
struct SigningPlan {
  enum class Kind { kNone, kOsslsigncode, kSigntool, kCommand } kind = Kind::kNone;
  std::string program;                // full path
  std::vector<std::string> arguments; // {in}, {out} and {file} stand for the files
  bool hasPassword = false;
  std::string password;               // handed over on standard input or (signtool) as /p
  std::vector<std::string> timestampUrls;  // one a run: {timestamp} stands for it
  unsigned timeoutSeconds = kDefaultSignTimeoutSeconds;
  bool quiet = false;
  // osslsigncode and signtool write a signature or fail; a command may do
  // anything, so a missing signature after it is only a doubt.
  bool BuiltIn() const { return kind == Kind::kOsslsigncode || kind == Kind::kSigntool; }
  std::string Describe() const;       // "osslsigncode (/usr/bin/osslsigncode)"
};

// Settles the tool, reads the password and checks the files; false with the
// error reported when signing could not succeed (missing files, no password for a .pfx or an
// encrypted key, a password that does not open them, no signing program found,
// an option the tool cannot honour).
bool PlanSigning(const SigningOptions& options, SigningPlan* plan, Diagnostics* d);

// Signs file in place (osslsigncode through a sibling temporary file). False,
// with an error naming the program, when it cannot be started, fails, or does not
// end within the plan's time (it is then ended). With time-stamp servers each
// run is given one server, in order, and the list is tried twice; each run
// gets an equal share of the time left, so a server that accepts and never
// answers is left for the next one. The error names every server's outcome.
bool SignFile(const SigningPlan& plan, const std::filesystem::path& file, Diagnostics* d);

}  // namespace builder
