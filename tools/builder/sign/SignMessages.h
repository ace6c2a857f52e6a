/*
 * Builds the wording of signing errors, progress lines and signature findings; each function
 * returns its text and leaves reporting to the caller. Signing.cpp and SigningCombination.cpp hand
 * many of them to Diagnostics::Error, so the conditions that choose a text live there and must
 * change together with it. A few are pieces of a longer sentence: DescribeRuns joins one piece per
 * tool run, and the joined list ends SigningFailedEveryServer.
 */
#pragma once
// The signing room's own texts: the signing options that do not go together,
// running the signing tool (with its time-stamp servers), and what is found
// in a signature.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

// CheckSigningCombination compares the URLs as exact text, so two spellings of one server count as
// two. The promise of two tries rests on RunServers, which appends the list to itself.
inline std::string TimestampGivenTwice(const std::string& url) {
  return "--timestamp " + url + " is given twice; name each time-stamp server once (every server is tried twice)";
}

// One run of the signing tool with one time-stamp server, as the error lists it.
inline std::string ServerRunTimedOut(const std::string& url, unsigned ms) {
  // Dividing by 1000.0 keeps the fraction: 37500 ms prints as "37.5". ShareOfTimeLeft never hands
  // out less than 1 ms, which prints as "0.0".
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
  return url + " (no answer within its " + seconds + " s share of the limit)";
}
// A negative code means the tool never ran. DescribeRuns tests for a timeout first, so the code of
// a run that was stopped does not reach this text.
inline std::string ServerRunFailed(const std::string& url, int exitCode) {
  return url + (exitCode < 0 ? std::string(" (the tool could not be started)")
                             : " (exit code " + std::to_string(exitCode) + ")");
}
// seconds is the limit of the whole step, not of one run; the shares of timed-out runs stand
// inside runs.
inline std::string SigningFailedEveryServer(const std::string& tool, unsigned seconds, const std::string& runs) {
  return tool + " could not sign with any time-stamp server within the signing time limit of " +
         std::to_string(seconds) + " seconds (--sign-timeout SECONDS), each server tried twice: " + runs;
}

// What verify finds in a signature.
inline std::string BytesAfterCertificateTable(uint64_t bytes) {
  // Only exactly 1 takes the singular: "1 byte", but "2 bytes".
  return std::to_string(bytes) + " byte" + (bytes == 1 ? "" : "s") +
         " after the certificate table, which no signature covers (appended after signing?)";
}
inline std::string NotAnAuthenticodeSignature() {
  return "the certificate table holds no Authenticode signature (PKCS#7 SignedData of an SpcIndirectDataContent)";
}
inline std::string UnsupportedImageDigest(const std::string& oid) {
  return "the signature's image digest is of algorithm " + oid + "; verify recomputes SHA-256 digests only";
}
inline std::string ImageDigestMismatch() {
  return "the file's Authenticode digest differs from the one the signature holds: bytes were changed after "
         "signing";
}
inline std::string SignatureInvalid(const std::string& checker, const std::string& why) {
  return "the signature does not verify (" + checker + "): " + why;
}
inline std::string SignerNotTrusted(const std::string& signer, const std::string& why) {
  return "signed by " + signer + ", a certificate this machine does not trust (" + why + ")";
}
inline std::string SignatureNotChecked() {
  return "the signer's signature itself is not checked by this builder (no verifier here); the digest is";
}

// Options that do not go together.
inline std::string SigningExtrasWithoutSigner() {
  // PlanSigning checks without timeoutGiven, so a lone --sign-timeout brings this up only for a
  // caller that passes that flag.
  return "--timestamp, --sign-description, --sign-url, --sign-timeout and the password options need --sign, "
         "--sign-pfx or --sign-command";
}
// Tested before the --sign-command branch, so it holds for command templates too.
inline std::string TwoPasswordSources() {
  return "give the signing password either by --sign-password-env or by --sign-password-file";
}
// The password options are missing from this list on purpose: SignFile writes the password to a
// command's standard input.
inline std::string SignCommandWithOtherSigning() {
  return "--sign-command signs on its own: put the certificate, time-stamp server, description and URL into its "
         "template instead of --sign, --sign-pfx, --timestamp, --sign-description or --sign-url";
}
// The check looks for {file} alone; {in} does not satisfy it, though SigningArguments would
// replace it. The name is put in after the template is split into words, so a file name with
// blanks stays one argument.
inline std::string SignCommandWithoutFile() {
  return "--sign-command needs a template with {file} where the installer's name goes, e.g. "
         "\"signtool sign /a {file}\"";
}
inline std::string CertificateAndPfx() { return "give either --sign CERT KEY or --sign-pfx FILE, not both"; }
// Also the answer when just one of the two is given, since either alone makes Requested() true.
inline std::string CertificateWithoutKey() { return "signing needs both a certificate and a key"; }
inline std::string NoSigningTime() { return "the signing time limit must be at least one second"; }
// The signing step (tool: SigningPlan::Describe()).
inline std::string SigningWith(const std::string& tool) { return "signing with " + tool; }
inline std::string ReadingSignedBack() { return "reading the signed installer back"; }
inline std::string AfterSigningWith(const std::string& tool) { return "after signing with " + tool; }
// Only an unset variable ends here; one set to nothing counts as a password. The text names the
// variable, never its value.
inline std::string PasswordVariableUnset(const std::string& name) {
  return "the environment variable " + name + " (--sign-password-env) is not set";
}
inline std::string CannotReadPasswordFile(const Path& p, const std::string& why) {
  return "cannot read the password file " + Quoted(p) + ": " + why;
}
// The limit itself is allowed: 4000 bytes pass, 4001 do not. Line breaks at the end of a password
// file are removed before counting.
inline std::string PasswordTooLong(size_t limit) {
  return "the signing password is longer than " + std::to_string(limit) + " bytes";
}
// what is "PKCS#12 file", "certificate" or "key".
inline std::string CannotReadSigningFile(const char* what, const Path& p, const std::string& why) {
  // The std::string is needed because two char pointers cannot be added.
  return std::string("cannot read the ") + what + " " + Quoted(p) + ": " + why;
}
// CheckPasswordOpens sees only that openssl failed, with and without -legacy, so the text must
// leave both causes open.
inline std::string PasswordDoesNotOpenPfx(const Path& pfx) {
  return "the signing password does not open " + Quoted(pfx) + " (or it is no PKCS#12 file)";
}
inline std::string PassPhraseDoesNotOpenKey(const Path& key) {
  return "the signing pass phrase does not open the key " + Quoted(key) + " (or it is no PEM key)";
}
// searchedPath: a name without a folder, looked for on PATH; else the path as given.
inline std::string SigningCommandNotFound(const std::string& program, bool searchedPath) {
  // "signtool" gives " on PATH", "./sign.sh" gives " (no such file)"; the caller tests for the
  // same slashes as ResolveProgram.
  return "cannot find the signing command " + program + (searchedPath ? " on PATH" : " (no such file)");
}
inline std::string PfxNeedsPassword() {
  return "--sign-pfx needs the file's password from --sign-password-env NAME or --sign-password-file "
         "FILE (it is never asked for)";
}
// PlanSigning decides this by finding "ENCRYPTED" in the key's text, a word that both usual PEM
// forms of an encrypted key contain.
inline std::string KeyEncrypted(const Path& key) {
  return "the key " + Quoted(key) +
         " is encrypted: give its pass phrase by --sign-password-env NAME or --sign-password-file "
         "FILE (it is never asked for)";
}
// searchPath: the PATH searched, or "unset".
inline std::string SigningToolNotFound(const std::string& tool, const std::string& searchPath) {
  // --sign-command is a real way out, as PlanSigning returns from its command branch before it
  // looks for the default tool.
  return "cannot sign: " + tool + " was not found on PATH (" + searchPath +
         "); install it there or give --sign-command \"PROGRAM ARGUMENTS {file}\"";
}
// Reached on Windows by a plain --sign CERT KEY, because signtool is the default tool there.
inline std::string SigntoolNeedsPfx() {
  return "signtool signs with a .pfx: give --sign-pfx FILE (or sign PEM files by --sign-command)";
}
// Used only without time-stamp servers. There is then a single run, which gets the whole limit, so
// seconds is also that run's time.
inline std::string SigningTimedOut(const std::string& tool, unsigned seconds) {
  return tool + " did not finish within the signing time limit of " + std::to_string(seconds) +
         " seconds and was stopped (--sign-timeout SECONDS)";
}
inline std::string CannotStart(const std::string& tool) { return "cannot start " + tool; }
inline std::string ToolFailed(const std::string& tool, int exitCode) {
  return tool + " failed with exit code " + std::to_string(exitCode);
}

// The installer's signature, looked for after signing.
inline std::string SignatureNotFound(const std::string& tool, const std::string& why) {
  return "no signature found after signing with " + tool + ": " + why;
}
// PE headers and the certificate table entry hold 32-bit sizes and offsets, hence the 4 GiB bound.
inline std::string SignedInstallerTooLarge() { return "the signed installer would be 4 GiB or more"; }
inline std::string InstallerUnreadable() { return "the installer cannot be read"; }
inline std::string InstallerNotPe() { return "the installer is no PE image"; }
inline std::string PeHeaderCutShort() { return "the PE header is cut short"; }
inline std::string UnknownPeOptionalHeader() { return "the PE optional header is of an unknown kind"; }
// Not the same as an empty one: a PE header may list too few data directories to reach this entry,
// or have the entry filled with zeros.
inline std::string NoSecurityDirectory() { return "the PE header has no security directory"; }
inline std::string SecurityDirectoryEmpty() { return "the security directory is empty"; }
// Unlike the other data directories, this entry holds a file offset and not a memory address.
inline std::string SecurityDirectoryOutside() { return "the security directory points outside the file"; }
inline std::string CertificateTableUnreadable() { return "the certificate table cannot be read"; }
inline std::string NoPkcs7Signature() { return "the certificate table holds no PKCS#7 signature"; }

}  // namespace msg
}  // namespace builder
