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
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/support/ChildProcess.h"

namespace builder {

struct SigningOptions {
  std::filesystem::path cert, key;    // --sign CERT KEY (PEM files)
  std::filesystem::path pfx;          // --sign-pfx FILE (PKCS#12)
  std::string passwordEnv;            // --sign-password-env NAME
  std::filesystem::path passwordFile; // --sign-password-file FILE
  std::string timestampUrl;           // --timestamp URL (RFC 3161 server)
  std::string description, url;       // --sign-description TEXT, --sign-url URL
  std::string command;                // --sign-command TEMPLATE with {file}
  std::string tool;                   // the signing program; empty: found on PATH
  bool Requested() const { return !cert.empty() || !key.empty() || !pfx.empty() || !command.empty(); }
};

// The signing step as it will run.
struct SigningPlan {
  enum class Kind { kNone, kOsslsigncode, kSigntool, kCommand } kind = Kind::kNone;
  std::string program;                // full path
  std::vector<std::string> arguments; // {in}, {out} and {file} stand for the files
  bool hasPassword = false;
  std::string password;               // handed over on standard input or (signtool) as /p
  std::string Describe() const;       // "osslsigncode (/usr/bin/osslsigncode)"
};

// Settles the tool, reads the password and checks the files; false with *error
// when signing could not succeed (missing files, no password for a .pfx or an
// encrypted key, no signing program found, an option the tool cannot honour).
bool PlanSigning(const SigningOptions& options, SigningPlan* plan, std::string* error);

// Signs file in place (osslsigncode through a sibling temporary file). False
// with *error naming the program when it cannot be started or fails.
bool SignFile(const SigningPlan& plan, const std::filesystem::path& file, std::string* error);

}  // namespace builder
