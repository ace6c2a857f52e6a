#pragma once
// The signing step of a build and the checks after it: a signing tool may cut,
// rewrite or leave the installer untouched and still end with exit code 0, so
// the signed file is read back as the stub will read it, and its certificate
// table looked for.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/sign/Signing.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// Whether file's PE header names an Authenticode certificate table (data
// directory 4) that ends the file and holds a PKCS#7 signature. *why says
// what is missing when the answer is no.
bool HasCertificateTable(const std::filesystem::path& file, std::string* why);

// What the signing step left: no signing asked for, a signature found, or a
// signing command that ran but left none that can be seen.
enum class SignatureOutcome { kUnsigned, kSigned, kCommandLeftNone };

// Signs installer (unless plan signs nothing), then reads it back: layout,
// archive and every item's CRC, and the size limit. osslsigncode and signtool
// must leave a signature; after a signing command a missing signature is a
// doubt (a warning, an error with --strict).
bool SignAndCheck(const SigningPlan& plan, const std::filesystem::path& installer, Diagnostics* d,
                  SignatureOutcome* outcome = nullptr);

}  // namespace builder
