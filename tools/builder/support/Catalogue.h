/*
 * Each function turns paths, names, numbers and reasons into one piece of text and returns it;
 * nothing here prints or keeps state, so the calls need no order. Texts are meant to nest: one
 * function's result is passed as the "why" of another, which puts the file, line or item in front.
 * For that reason they start in lower case and carry no full stop or line break of their own.
 * Paths pass through PathToUtf8 before they join a narrow string. Everything is inline, so several
 * source files can include the header without clashing at link time.
 */
#pragma once
// The texts the build's rooms report, in one place so that a message reads
// the same wherever its fault is found and can be looked up by what it says.
// It lives in the bottom room so every room can reach it; the story's own
// messages (its steps and the refusals it makes itself) are in
// story/BuildMessages.h, which builds on this one.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/builder/support/Text.h"

namespace builder {
namespace msg {

using Path = std::filesystem::path;

// A name as given (a file list, a response file) or a path, in quotes inside
// a sentence: a blank at its end would not show otherwise.
inline std::string QuotedName(const std::string& name) {
  // The constructor takes the count first and the character second, so this starts with one double
  // quote. Characters inside the name are copied unchanged: the result is for a person to read,
  // not for a parser.
  std::string quoted(1, '"');
  quoted += name;
  quoted += '"';
  return quoted;
}
// Conversion goes through PathToUtf8 rather than path::string(), because on Windows string() gives
// the narrow system encoding, and the rest of each message is put together as UTF-8.
inline std::string Quoted(const Path& p) { return QuotedName(PathToUtf8(p)); }

// A reason found in a file, with the file (and line) it is about.
inline std::string InFile(const Path& p, const std::string& why) { return PathToUtf8(p) + ": " + why; }
// The path stands unquoted here, giving the "file:line: reason" form that compilers use and many
// editors can jump to. The number is printed as passed, so the caller decides whether counting
// starts at 1.
inline std::string AtLine(const Path& p, unsigned line, const std::string& why) {
  return PathToUtf8(p) + ":" + std::to_string(line) + ": " + why;
}
// The same for a file by its name as given (a file list, a config text).
inline std::string AtSourceLine(const std::string& source, unsigned line, const std::string& why) {
  // Takes the name as a string and not as a Path, so what the user typed is shown letter for
  // letter. ResponseFileLine builds on this and puts "the response file" in front.
  return source + ":" + std::to_string(line) + ": " + why;
}

// A count with its noun: "1 file", "2 files", "0 files".
inline std::string Counted(uint64_t count, const char* one, const char* many) {
  // Both forms are passed in because no "s" is added here: Counted(2, "entry", "entries") gives "2
  // entries". Zero takes the plural form, since the test is for exactly 1.
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// --- support: diagnostics and the scratch files of ended builds ------------------
inline std::string ErrorUnderStrict(const std::string& doubt) { return doubt + " (an error with --strict)"; }
// The three scratch messages carry the process number so that the reader can tell which build a
// file belongs to. This one reports a file that stays; the next two report a file that was removed
// and one that could not be.
inline std::string ScratchOfRunningBuild(const Path& p, uint64_t pid) {
  return PathToUtf8(p) + " belongs to a build still running (process " + std::to_string(pid) + "): left in place";
}
inline std::string RemovedStaleScratch(const Path& p, uint64_t pid) {
  return "removed " + PathToUtf8(p) + ", left by a build that ended without cleaning up (process " +
         std::to_string(pid) + ")";
}
inline std::string CannotRemoveStaleScratch(const Path& p, uint64_t pid, const std::string& why) {
  return PathToUtf8(p) + " was left by a build that ended without cleaning up (process " + std::to_string(pid) +
         ") and cannot be removed: " + why;
}

// --- support: files --------------------------------------------------------------
inline std::string CannotCreate(const Path& p, const std::string& why) {
  // The colon is written without looking at why, so the caller needs a reason that is not empty.
  // The same holds for the other texts here that end in ": " and why; those that accept an empty
  // reason test for it, as LinkToNothing does.
  return "cannot create " + Quoted(p) + ": " + why;
}
inline std::string CannotWrite(const Path& p, const std::string& why) {
  return "cannot write " + Quoted(p) + ": " + why;
}
inline std::string CannotOpen(const Path& p, const std::string& why) {
  return "cannot open " + Quoted(p) + ": " + why;
}
inline std::string CannotReadFile(const Path& p) { return "cannot read " + Quoted(p); }
inline std::string CannotMakeExecutable(const Path& p, const std::string& why) {
  return "cannot make " + Quoted(p) + " executable: " + why;
}
// The error is an unsigned long because that is the type behind a Windows DWORD, so a
// GetLastError() value fits without this header including windows.h.
inline std::string CannotClearReadOnly(const Path& p, unsigned long error) {
  return "cannot clear the read-only attribute of " + Quoted(p) + " (error " + std::to_string(error) + ")";
}
inline std::string CannotRename(const Path& from, const Path& to, const std::string& why) {
  return "cannot rename " + Quoted(from) + " to " + Quoted(to) + ": " + why;
}
// The type of the third argument picks the overload: a system error number such as 32 ends the
// text with " (error 32)", while a string ends it with ": " and the reason. CannotFollow has the
// same pair.
inline std::string CannotRename(const Path& from, const Path& to, unsigned long error) {
  return "cannot rename " + Quoted(from) + " to " + Quoted(to) + " (error " + std::to_string(error) + ")";
}

// --- payload: the scan and the archive -----------------------------------------
inline std::string NoPayloadFolder(const Path& root) {
  return "the payload folder " + Quoted(root) + " does not exist or is not a folder";
}
inline std::string CannotFollow(const Path& p, unsigned long error) {
  return "cannot follow " + Quoted(p) + " (error " + std::to_string(error) + ")";
}
inline std::string CannotFollow(const Path& p, const std::string& why) {
  return "cannot follow " + Quoted(p) + ": " + why;
}
inline std::string CannotReadAttributes(const Path& p, unsigned long error) {
  return "cannot read the attributes of " + Quoted(p) + " (error " + std::to_string(error) + ")";
}
inline std::string CannotRead(const Path& p, const std::string& why) { return "cannot read " + Quoted(p) + ": " + why; }
inline std::string CannotReadSize(const Path& p, const std::string& why) {
  return "cannot read the size of " + Quoted(p) + ": " + why;
}
inline std::string CannotList(const Path& p, const std::string& why) { return "cannot list " + Quoted(p) + ": " + why; }
// On Windows symbolic links and junctions are both reparse points, so this text covers either
// kind. SymbolicLink below is the narrower text and also suggests copying the target.
inline std::string ReparsePoint(const Path& p) {
  return Quoted(p) +
         " is a reparse point (link or junction); the installer cannot recreate it (give --dereference to pack "
         "what it leads to)";
}
inline std::string SymbolicLink(const Path& p) {
  return Quoted(p) +
         " is a symbolic link; the installer cannot recreate links (copy the target in its place, or give "
         "--dereference)";
}
// why: the system's reason, or empty.
inline std::string LinkToNothing(const Path& p, const std::string& why) {
  // The parentheses around the conditional are needed because + binds tighter than ?:. With an
  // empty why nothing is appended, so no empty "()" shows at the end.
  return Quoted(p) + " is a symbolic link to nothing" + (why.empty() ? "" : " (" + why + ")");
}
// The order of the arguments carries the meaning: folder is where the walk stands and above is the
// ancestor it leads back to. For app/sub/link that points at app, folder is app/sub/link and above
// is app.
inline std::string LinkLoop(const Path& folder, const Path& above) {
  return Quoted(folder) + " leads back to " + Quoted(above) + ", a folder above it: a link loop";
}
inline std::string NeitherFileNorFolder(const Path& p) { return Quoted(p) + " is neither a file nor a folder"; }
// Why a name cannot be created on Windows; problem is one of the Name* texts.
inline std::string PayloadItemName(const std::string& item, const std::string& problem) {
  // The problem must begin with a verb, as the Name* texts do, to make a sentence: item a:b with
  // NameHoldsCharacter(':') gives "the payload item a:b holds the character :, which Windows does
  // not allow in names". Keep to that form when adding a Name* text.
  return "the payload item " + item + " " + problem;
}
inline std::string NameNotUtf8() { return "is not valid UTF-8 (names are stored as Unicode)"; }
inline std::string NameHoldsControl() { return "holds a control character"; }
inline std::string NameHoldsCharacter(char c) {
  // The left side has to be a std::string before c is added. A plain literal plus a char is
  // pointer arithmetic, not text.
  return std::string("holds the character ") + c + ", which Windows does not allow in names";
}
inline std::string NameEndsInDotOrSpace() { return "ends in a dot or a space, which Windows drops"; }
inline std::string NameIsDevice() {
  return "is the name of a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an "
         "extension), which the installer refuses to write";
}
inline std::string DifferOnlyInCase(const std::string& first, const std::string& second) {
  return "the payload items " + first + " and " + second +
         " differ only in letter case; on Windows one would replace the other";
}
// The limits in these texts are written out by hand, not taken from the code that checks them.
// When a limit changes, change it here and in its twin for option values: NotALevel,
// BlockSizeNotInRange, SegmentSizeNotInRange or NotThreads.
inline std::string LevelOutOfRange() { return "the compression level must be 0 to 9"; }
inline std::string BlockSizeOutOfRange() { return "the block size must be at least 64 KiB and at most 4 GiB"; }
inline std::string SegmentSizeOutOfRange() {
  return "the segment size must be 0 (no segments) or at least 1 MiB and at most 4 GiB";
}
inline std::string TooManyThreads() { return "at most 256 threads"; }
inline std::string NotALevel(const std::string& text) { return "a level is 0 to 9, not \"" + text + "\""; }
// The forms every size option takes (support/Numbers.h), in words.
inline std::string SizeForms() {
  // Shared by the block, segment and memory size texts, so a new suffix has to be described only
  // once. It is a noun phrase that fits behind "a block size is".
  return "a number of bytes, optionally with K, M, G or T (also as KiB or KB, any letter case)";
}
inline std::string NotABlockSize(const std::string& text) {
  return "a block size is " + SizeForms() + ", not \"" + text + "\"";
}
// For text that does read as a size but lies outside the bounds, such as 16K; NotABlockSize is for
// text that is no size at all, such as 12X. The segment size texts split the same way.
inline std::string BlockSizeNotInRange(const std::string& text) { return "a block size is 64K to 4G, not " + text; }
inline std::string NotASegmentSize(const std::string& text) {
  return "a segment size is " + SizeForms() + ", not \"" + text + "\"";
}
inline std::string SegmentSizeNotInRange(const std::string& text) {
  return "a segment size is 0 (no segments) or 1M to 4G, not " + text;
}
// Zero is named apart from the range because it is accepted with a meaning of its own, all cores,
// while 257 and above is refused.
inline std::string NotThreads(const std::string& text) {
  return "threads are 1 to 256, or 0 for all cores, not \"" + text + "\"";
}
// Shares and sizes have separate texts: 150% is a share out of range and belongs here, while a
// word that is neither a size nor a share belongs to NotAMemorySize.
inline std::string NotAMemoryShare(const std::string& text) { return "a share of the memory is 1% to 100%, not " + text; }
inline std::string NotAMemorySize(const std::string& text) {
  return "a memory size is " + SizeForms() + ", or a share such as 50%, not \"" + text + "\"";
}
inline std::string EmptyPatternComponent(const std::string& pattern) {
  return "\"" + pattern + "\" is not a pattern (an empty component)";
}
// A list of payload paths (--files), by its name as given; its lines' faults
// go behind AtSourceLine.
inline std::string CannotReadFileList(const std::string& list, const std::string& why) {
  return "cannot read the file list " + QuotedName(list) + ": " + why;
}
// The form without a reason is a separate overload, so no colon is left hanging at the end. Both
// use QuotedName because the list is known by the name given, not by a Path.
inline std::string CannotReadFileList(const std::string& list) { return "cannot read the file list " + QuotedName(list); }
inline std::string FileListTooLarge(const std::string& list) {
  return "the file list " + QuotedName(list) + " is larger than 64 MiB";
}
// Only the source stands in front, with no line number, because the fault is in the list as a
// whole and not in one of its lines.
inline std::string ListsNoPath(const std::string& source) { return source + ": lists no path"; }
inline std::string LineNotUtf8() { return "not valid UTF-8"; }
inline std::string ListedPathNotRelative(const std::string& line) {
  return "\"" + line + "\" is not relative to the payload folder";
}
inline std::string ListedPathLeaves(const std::string& line) {
  return "\"" + line + "\" leaves the payload folder (\"..\")";
}
inline std::string ListedPathNamesNothing(const std::string& line) {
  return "\"" + line + "\" names no item in the payload folder";
}
inline std::string ListedPathMissing(const std::string& path, const Path& root) {
  return "\"" + path + "\" is not in the payload folder " + Quoted(root);
}
inline std::string CannotAddToArchive(const std::string& item) { return "cannot add " + item; }
inline std::string CannotWriteArchive() { return "cannot write the archive"; }

// --- sign: planning and running the signing tool ------------------------------
// Options that do not go together.
inline std::string SigningExtrasWithoutSigner() {
  // The options are named by hand, so a new signing extra that is useless without a signer has to
  // be added to this sentence as well.
  return "--timestamp, --sign-description, --sign-url, --sign-timeout and the password options need --sign, "
         "--sign-pfx or --sign-command";
}
inline std::string TwoPasswordSources() {
  return "give the signing password either by --sign-password-env or by --sign-password-file";
}
inline std::string SignCommandWithOtherSigning() {
  return "--sign-command signs on its own: put the certificate, time-stamp server, description and URL into its "
         "template instead of --sign, --sign-pfx, --timestamp, --sign-description or --sign-url";
}
inline std::string SignCommandWithoutFile() {
  return "--sign-command needs a template with {file} where the installer's name goes, e.g. "
         "\"signtool sign /a {file}\"";
}
inline std::string CertificateAndPfx() { return "give either --sign CERT KEY or --sign-pfx FILE, not both"; }
inline std::string CertificateWithoutKey() { return "signing needs both a certificate and a key"; }
inline std::string NoSigningTime() { return "the signing time limit must be at least one second"; }
// The signing step (tool: SigningPlan::Describe()).
inline std::string SigningWith(const std::string& tool) { return "signing with " + tool; }
inline std::string ReadingSignedBack() { return "reading the signed installer back"; }
// A phrase without a verb of its own, unlike SigningWith and ReadingSignedBack, which can stand
// alone as steps. It needs another text beside it to say what was found.
inline std::string AfterSigningWith(const std::string& tool) { return "after signing with " + tool; }
// Names the variable, not its content. None of the password texts takes the password as an
// argument; they get the variable, the file or the length limit. Keep it that way, since messages
// end up in build logs.
inline std::string PasswordVariableUnset(const std::string& name) {
  return "the environment variable " + name + " (--sign-password-env) is not set";
}
inline std::string CannotReadPasswordFile(const Path& p, const std::string& why) {
  return "cannot read the password file " + Quoted(p) + ": " + why;
}
// The limit comes in as an argument, so the text follows the caller's check and needs no change
// here when the limit moves.
inline std::string PasswordTooLong(size_t limit) {
  return "the signing password is longer than " + std::to_string(limit) + " bytes";
}
// what is "PKCS#12 file", "certificate" or "key".
inline std::string CannotReadSigningFile(const char* what, const Path& p, const std::string& why) {
  // The first literal is made a std::string because what is a plain pointer, and two pointers
  // cannot be added. With "key", the text starts "cannot read the key", followed by the quoted
  // path.
  return std::string("cannot read the ") + what + " " + Quoted(p) + ": " + why;
}
// Gives both possible causes, so a caller that only knows the file did not open can use it without
// telling a wrong password from a wrong kind of file. PassPhraseDoesNotOpenKey does the same for
// PEM keys.
inline std::string PasswordDoesNotOpenPfx(const Path& pfx) {
  return "the signing password does not open " + Quoted(pfx) + " (or it is no PKCS#12 file)";
}
inline std::string PassPhraseDoesNotOpenKey(const Path& key) {
  return "the signing pass phrase does not open the key " + Quoted(key) + " (or it is no PEM key)";
}
// searchedPath: a name without a folder, looked for on PATH; else the path as given.
inline std::string SigningCommandNotFound(const std::string& program, bool searchedPath) {
  // The ending depends on how the program was looked for: signtool, searched for, ends with " on
  // PATH", while tools/sign.exe, taken as a path, ends with " (no such file)".
  return "cannot find the signing command " + program + (searchedPath ? " on PATH" : " (no such file)");
}
inline std::string PfxNeedsPassword() {
  return "--sign-pfx needs the file's password from --sign-password-env NAME or --sign-password-file "
         "FILE (it is never asked for)";
}
inline std::string KeyEncrypted(const Path& key) {
  return "the key " + Quoted(key) +
         " is encrypted: give its pass phrase by --sign-password-env NAME or --sign-password-file "
         "FILE (it is never asked for)";
}
// searchPath: the PATH searched, or "unset".
inline std::string SigningToolNotFound(const std::string& tool, const std::string& searchPath) {
  // The searched path is printed in full so that a user can see which folders were tried, which
  // may differ between a shell and a build server. The caller passes a word for a missing PATH, so
  // the parentheses do not come out empty.
  return "cannot sign: " + tool + " was not found on PATH (" + searchPath +
         "); install it there or give --sign-command \"PROGRAM ARGUMENTS {file}\"";
}
inline std::string SigntoolNeedsPfx() {
  return "signtool signs with a .pfx: give --sign-pfx FILE (or sign PEM files by --sign-command)";
}
inline std::string SigningTimedOut(const std::string& tool, unsigned seconds) {
  return tool + " did not finish within the signing time limit of " + std::to_string(seconds) +
         " seconds and was stopped (--sign-timeout SECONDS)";
}
inline std::string CannotStart(const std::string& tool) { return "cannot start " + tool; }
// The exit code is signed. A Windows status such as 0xC0000005 held in an int prints as
// -1073741819.
inline std::string ToolFailed(const std::string& tool, int exitCode) {
  return tool + " failed with exit code " + std::to_string(exitCode);
}

// The installer's signature, looked for after signing.
inline std::string SignatureNotFound(const std::string& tool, const std::string& why) {
  // The texts from InstallerUnreadable to NoPkcs7Signature are worded to fit as why, for example
  // "no signature found after signing with signtool: the security directory is empty".
  return "no signature found after signing with " + tool + ": " + why;
}
// A signature is added to the finished file, so an installer just under 4 GiB can cross the limit
// only by being signed. InstallerTooLarge states the same limit for the installer as laid out.
inline std::string SignedInstallerTooLarge() { return "the signed installer would be 4 GiB or more"; }
// From here to NoPkcs7Signature the texts follow the way to a signature: the file, its PE header,
// the optional header, the security directory, the certificate table and the PKCS#7 entry in it.
// Each one therefore tells how far the search got.
inline std::string InstallerUnreadable() { return "the installer cannot be read"; }
inline std::string InstallerNotPe() { return "the installer is no PE image"; }
inline std::string PeHeaderCutShort() { return "the PE header is cut short"; }
// The optional header starts with a magic number that tells PE32 from PE32+. The data directories
// start at a different offset in each, so with any other value the security directory cannot be
// located.
inline std::string UnknownPeOptionalHeader() { return "the PE optional header is of an unknown kind"; }
// Differs from SecurityDirectoryEmpty: a PE header states how many data directories it has and may
// stop before the security one, while an unsigned image usually has the entry with zeros in it.
inline std::string NoSecurityDirectory() { return "the PE header has no security directory"; }
inline std::string SecurityDirectoryEmpty() { return "the security directory is empty"; }
// The text speaks of the file, not the image, because the security directory holds a plain file
// offset; the other data directories hold addresses in the loaded image.
inline std::string SecurityDirectoryOutside() { return "the security directory points outside the file"; }
inline std::string CertificateTableUnreadable() { return "the certificate table cannot be read"; }
inline std::string NoPkcs7Signature() { return "the certificate table holds no PKCS#7 signature"; }

// --- list: what verify finds different ------------------------------------------
inline std::string VerifyNotPe(const Path& installer) { return "layout: " + Quoted(installer) + " is no PE image"; }
inline std::string VerifyConfigUnreadable() {
  // The words in quotes are the stub's own message, repeated so that a user who has seen it can
  // connect the two. They have to match the stub's wording, as do those in VerifyConfigRefused.
  return "layout: the config block is unreadable (the stub stops with \"Can't load config info\")";
}
inline std::string VerifyConfigRefused(unsigned line, const std::string& reason) {
  return "layout: config line " + std::to_string(line) + ": " + reason + " (the stub stops with \"Config failed\")";
}
// The point of view is the folder's: the item is in the folder and absent from the installer.
// NotInFolder is the reverse case.
inline std::string MissingFromInstaller(const std::string& item) { return "missing from the installer: " + item; }
inline std::string NotInFolder(const std::string& item) { return "in the installer but not in the folder: " + item; }
// Two bools stand side by side and the compiler will not notice a swap: folderThere is about the
// payload folder, folderInside about the installer. For docs, true and false give "a folder" in
// the payload and "a file" in the installer.
inline std::string KindDiffers(const std::string& item, const Path& payload, bool folderThere, bool folderInside) {
  return item + ": a " + (folderThere ? "folder" : "file") + " in " + Quoted(payload) + ", a " +
         (folderInside ? "folder" : "file") + " in the installer";
}
// The folder's size comes first and the installer's second, the same order as in KindDiffers: 120
// and 100 read "120 bytes in the folder, 100 in the installer".
inline std::string SizeDiffers(const std::string& item, uint64_t there, uint64_t inside) {
  return item + ": " + std::to_string(there) + " bytes in the folder, " + std::to_string(inside) + " in the installer";
}
inline std::string SourceUnreadable(const std::string& item, const Path& source) {
  return item + ": cannot read " + Quoted(source);
}
// A check that could not be made, with the reason it stopped at.
inline std::string VerifyLayoutFault(const std::string& why) { return "layout: " + why; }
// The word before the colon names the part that was checked: layout, archive, payload or
// signature. Texts about single items, such as SizeDiffers, start with the item or the difference
// instead.
inline std::string VerifyArchiveFault(const std::string& why) { return "archive: " + why; }
inline std::string VerifyPayloadFault(const std::string& why) { return "payload: " + why; }
inline std::string VerifySignatureFault(const std::string& why) { return "signature: " + why; }

// --- pe: branding the stub's image -------------------------------------------
// what is "icon" or "manifest"; why is the system's reason, or empty.
inline std::string CannotReadBrandingFile(const char* what, const Path& p, const std::string& why) {
  // The colon belongs to the reason and disappears with it. BrandingFileTooLarge fits as why:
  // cannot read the icon "app.ico": larger than 4 MiB.
  return std::string("cannot read the ") + what + " " + Quoted(p) + (why.empty() ? "" : ": " + why);
}
inline std::string BrandingFileTooLarge() { return "larger than 4 MiB"; }
inline std::string NotWellFormedManifest(const Path& p, const std::string& why) {
  return PathToUtf8(p) + ": not a well-formed manifest: " + why;
}
inline std::string NoCommonControls6(const Path& p) {
  return PathToUtf8(p) +
         ": no dependency on Microsoft.Windows.Common-Controls 6.0.0.0: the installer's progress "
         "dialog cannot create its progress bar without it";
}
// The three names are the values Windows knows for the level of requestedExecutionLevel in a
// manifest. NotAnExecutionLevel repeats them for the option's value, so the two lists must stay
// alike.
inline std::string UnknownExecutionLevel(const std::string& level) {
  return "--execution-level takes asInvoker, highestAvailable or requireAdministrator, not \"" + level + "\"";
}
inline std::string NotTheStub(const std::string& missing) { return "not the installer stub: missing " + missing; }
// A version resource holds the version twice, as free text and as four 16-bit numbers in its fixed
// part. A value such as 1.2-beta can be stored as text but does not give four numbers, so fixed
// tells which ones remain.
inline std::string VersionNotDotted(const std::string& key, const std::string& value, const std::string& fixed) {
  return key + " \"" + value + "\" is not of the form a.b.c.d: the version block's fixed numbers stay " + fixed;
}
inline std::string NoManifestForLevel() {
  return "the stub has no readable manifest to set the execution level in; give --manifest";
}
// An Authenticode signature covers a hash of the image, resources included, so it no longer
// matches once they are rewritten.
inline std::string StubSignatureRemoved() { return "the stub's own signature was removed: its resources changed"; }
// An installer carries its archive behind the last section, and an unstripped program its COFF
// symbols, which is why the text asks about both.
inline std::string BytesAfterLastSection(uint64_t bytes) {
  return std::to_string(bytes) +
         " bytes follow the stub's last section (an installer or an unstripped program?); its "
         "resources cannot be rewritten";
}
// A section header takes 40 bytes and the table must end before the first section's data, so the
// gap between them decides whether one more fits.
inline std::string NoRoomForSectionHeader() { return "the stub's headers have no room for another section header"; }

// known: the keys, comma-separated.
inline std::string NotVersionInfoArgument(const std::string& known, const std::string& argument) {
  return "KEY=VALUE expected, KEY one of " + known + "; got \"" + argument + "\"";
}
// What MissingStubResources names; it joins them into one list.
inline std::string MissingProgressDialog() { return "dialog 97 (the progress dialog)"; }
// The count only chooses the noun; the ids arrive already joined. With 2 and "5, 7" the result is
// "strings 5, 7 of the string table", ready to follow NotTheStub's "missing".
inline std::string MissingStrings(size_t count, const std::string& ids) {
  return (count == 1 ? "string " : "strings ") + ids + " of the string table";
}
inline std::string MissingVersionBlock() { return "the version block"; }
inline std::string UnreadableVersionBlock(const std::string& why) { return "a readable version block (" + why + ")"; }
// A manifest's faults; ManifestAtLine puts the line in front.
inline std::string ManifestAtLine(size_t line, const std::string& why) { return "line " + std::to_string(line) + ": " + why; }
inline std::string TextOutsideRoot() { return "text outside the root element"; }
inline std::string DoctypeInManifest() { return "a document type declaration is not allowed in a manifest"; }
inline std::string EndTagMismatch(const std::string& tag, const std::string& open) {
  // An empty open means that no element was open at that point. For </b> inside <a> the text ends
  // "does not match <a>"; for </b> with nothing open it ends "does not match any open element".
  return "end tag </" + tag + "> does not match " + (open.empty() ? std::string("any open element") : "<" + open + ">");
}
inline std::string SecondRoot(const std::string& tag) { return "a second root element <" + tag + ">"; }
inline std::string ElementNeverClosed(const std::string& tag) { return "the element <" + tag + "> is never closed"; }
inline std::string NoRootElement() { return "no root element"; }
inline std::string ConstructNeverClosed(const char* open) { return std::string("\"") + open + "\" is never closed"; }
inline std::string TagWithoutName() { return "a tag without a name"; }
// The tag is printed without its closing ">", because that is the character not found.
inline std::string TagNeverClosed(const std::string& tag) { return "the tag <" + tag + " is never closed"; }
// The character is passed as a string and not a char, so one that takes several bytes in UTF-8 can
// be shown whole.
inline std::string UnexpectedInTag(const std::string& character, const std::string& tag) {
  return "unexpected \"" + character + "\" in the tag <" + tag + ">";
}
inline std::string AttributeTwice(const std::string& attribute, const std::string& tag) {
  return "the attribute " + attribute + " appears twice in <" + tag + ">";
}
inline std::string AttributeWithoutValue(const std::string& attribute) {
  return "the attribute " + attribute + " has no value";
}
inline std::string ValueNotQuotedInTag(const std::string& attribute) {
  return "the value of " + attribute + " is not quoted";
}
inline std::string ValueWithoutClosingQuote(const std::string& attribute) {
  return "the value of " + attribute + " has no closing quote";
}
inline std::string RootNotAssembly(const std::string& tag) { return "the root element is <" + tag + ">, not <assembly>"; }

inline std::string NotExecutable(const char* lacking) {
  return std::string("not a Windows executable (no ") + lacking + " header)";
}
inline std::string TruncatedOptionalHeader() { return "truncated optional header"; }
inline std::string UnknownOptionalHeader() { return "unknown optional header kind"; }
inline std::string TruncatedHeaders() { return "truncated headers"; }
// File and section sizes are rounded up to these alignments, and a rounding that divides by zero
// has no result, so such a header cannot be worked with.
inline std::string ZeroAlignment() { return "zero section or file alignment"; }
inline std::string SectionPastEnd(const std::string& name) { return "section " + name + " runs past the end of the file"; }
inline std::string NotAnIcon() { return "not an icon file (no .ico header)"; }
inline std::string IconWithoutImage() { return "the icon file holds no image"; }
inline std::string IconDirectoryPastEnd() { return "the icon file's directory runs past its end"; }
inline std::string IconImageOutside(const std::string& number) { return "image " + number + " of the icon file lies outside it"; }
inline std::string IconImageNotBmpOrPng(const std::string& number) {
  return "image " + number + " of the icon file is neither BMP nor PNG";
}
// A table whose offset already points outside is told apart from one that starts inside but whose
// entries run over the end, which is TableEntriesPastSection. ResourceNameOutside and
// ResourceNamePastSection split the same way.
inline std::string TableOutside() { return "a directory table lies outside the resource section"; }
inline std::string TableEntriesPastSection() { return "a directory table's entries run past the resource section"; }
// Entries hold offsets, and an offset may lead back to a table read before. A limit on the number
// of entries ends such a walk, and the question in the text gives the likely cause.
inline std::string TooManyResourceEntries() { return "the resource directory has too many entries (a loop?)"; }
// The resource tree of a Windows image has three levels: type, name and language. The first two
// must lead to further tables and only the third to data; TableAtLanguageLevel is the opposite
// mistake.
inline std::string DataAboveLanguageLevel() {
  return "a resource entry above the language level has data instead of a table";
}
inline std::string TableAtLanguageLevel() { return "a language entry points to a table instead of data"; }
inline std::string ResourceNameOutside() { return "a resource name lies outside the resource section"; }
inline std::string ResourceNamePastSection() { return "a resource name runs past the resource section"; }
inline std::string DataEntryOutside() { return "a resource data entry lies outside the resource section"; }
// Measured against the image and not the section: a data entry gives its data by an address in the
// loaded image, while tables and names are found by offsets from the start of the resource
// section.
inline std::string ResourceDataOutside() { return "a resource's data lies outside the image"; }
inline std::string ResourceDirectoryOutside() { return "the resource directory lies outside the image"; }
// The frame for the resource texts above, which are worded to follow its colon.
inline std::string DamagedResourceDirectory(const std::string& why) { return "damaged resource directory: " + why; }
inline std::string VersionBlockDamaged(const char* how) { return std::string("the version block is damaged (") + how + ")"; }
// characters: of the value to shorten, empty when it is not one string.
inline std::string VersionBlockTooLong(uint64_t length, const std::string& node, const std::string& key,
                                       const std::string& characters) {
  // Each node of a version block states its length in a 16-bit field, which is where the 64 KiB
  // come from. If characters is "40000", the advice ends with " (40000 characters)"; if it is
  // empty, only the key is named.
  return "the version block would be longer than 64 KiB (" + std::to_string(length) + " bytes in " + node +
         "), more than its length fields hold; shorten " + key +
         (characters.empty() ? "" : " (" + characters + " characters)");
}
inline std::string VersionBlockWithoutFixedPart() { return "the version block has no VS_VERSION_INFO fixed part"; }

// --- format: the installer's layout -------------------------------------------
inline std::string StubNotExecutable(const char* lacking) {
  return std::string("the stub is not a Windows executable (no ") + lacking + " header)";
}
inline std::string StubHoldsStartMarker(uint64_t at) {
  // What counts is the first match in the file, and the stub stands in front of the config block
  // and the archive. A marker inside it would therefore be met before the real one; the same
  // reasoning applies to StubHoldsSignature.
  return "the stub contains the config start marker at offset " + std::to_string(at) +
         "; the stub would read its own image as the config block";
}
inline std::string StubHoldsEndMarker(uint64_t at) {
  return "the stub contains the config end marker at offset " + std::to_string(at);
}
inline std::string StubHoldsSignature(uint64_t at) {
  return "the stub contains the 7z signature at offset " + std::to_string(at) +
         "; the archive search could stop inside the stub";
}
inline std::string ConfigHoldsZero(uint64_t at) {
  return "the config text contains a zero byte at offset " + std::to_string(at);
}
// The marker closes the config block, so a copy of it within the text would end the block early
// and cut off the pairs behind it.
inline std::string ConfigHoldsEndMarker(uint64_t at) {
  return "the config text contains the end marker \";!@InstallEnd@!\" at offset " + std::to_string(at);
}
inline std::string ConfigHoldsSignature(uint64_t at) {
  return "the config text contains the 7z signature at offset " + std::to_string(at);
}
// Both offsets have the same type, so the order matters: first where the search would stop, then
// where the layout put the marker. SignatureMisplaced takes them in the same order.
inline std::string StartMarkerMisplaced(uint64_t at, uint64_t expected) {
  return "a config start marker would be found at offset " + std::to_string(at) + " instead of " +
         std::to_string(expected);
}
inline std::string SignatureMisplaced(uint64_t at, uint64_t expected) {
  return "the 7z signature would be found at offset " + std::to_string(at) + " instead of " + std::to_string(expected);
}
// text: the config text's bytes; textLimit: the most that fit behind this stub.
inline std::string BlockPastScan(uint64_t end, uint64_t stubSize, uint64_t text, uint64_t textLimit) {
  // The config text's size is passed before its limit but printed after it. Behind a stub of
  // 1,000,000 bytes, 48,576 bytes remain up to 1,048,576, and the block's two markers share them
  // with the text, so textLimit is smaller than that.
  return "the config block ends at offset " + std::to_string(end) +
         ", past the first 1,048,576 bytes the stub searches: behind this stub of " + std::to_string(stubSize) +
         " bytes the config text may be at most " + std::to_string(textLimit) + " bytes, and it is " +
         std::to_string(text);
}
// The limit of 8 MiB, 8,388,608 bytes, is for the archive's start and is separate from the 1 MiB
// searched for the config block. NoArchiveFound names the same limit, so change both together.
inline std::string ArchivePastSearch(uint64_t start) {
  return "the archive would start at offset " + std::to_string(start) + ", past the first 8 MiB the stub searches";
}
// A config file helps because its block stands between stub and archive, so the search meets the
// proper marker before the one in the archive.
inline std::string ArchiveHoldsStartMarker(uint64_t at) {
  return "the archive holds a config start marker at offset " + std::to_string(at) +
         " of the installer, where the stub would take it for a config block; give a config file";
}
inline std::string InstallerTooLarge(uint64_t total) {
  return "the installer would be " + std::to_string(total) + " bytes; Windows cannot run an executable of 4 GiB or more";
}
// The installer read back with the stub's reader.
inline std::string CannotOpen(const Path& p) { return "cannot open " + Quoted(p); }
inline std::string NoArchiveFound() { return "no 7z archive starts within the first 8 MiB"; }
inline std::string ArchiveHeadersDamaged() { return "the archive's headers are damaged"; }
inline std::string ArchiveFeatureUnsupported() { return "the archive uses a feature the stub cannot read"; }
inline std::string FileUnreadable() { return "the file cannot be read"; }
inline std::string OutOfMemory() { return "out of memory"; }
inline std::string ArchiveCannotOpen() { return "the archive cannot be opened"; }
inline std::string ArchiveCannotDecode() { return "the archive cannot be decoded"; }
// why: what the reader found (ItemFault...).
inline std::string ItemDoesNotDecode(const std::string& name, const std::string& why) {
  // The ItemFault* texts are the reasons meant for why: "item app.exe does not decode: its CRC
  // does not match".
  return "item " + name + " does not decode: " + why;
}
inline std::string ItemFaultMethod() {
  return "a method the stub cannot decode, or more memory than its decoders may take";
}
inline std::string ItemFaultData() { return "its data is damaged or cut short"; }
// Here the data was unpacked but its checksum differs from the stored one, whereas ItemFaultData
// stands for data that is damaged or ends too soon.
inline std::string ItemFaultCrc() { return "its CRC does not match"; }
inline std::string ItemFaultRead() { return "the installer file could not be read"; }

// --- config: the config text and the launch ---------------------------------------
inline std::string NotUtf8Config(const char* encoding) {
  return std::string("the config text is ") + encoding + "; the stub reads UTF-8 only: save it as UTF-8";
}
// The mark is the three bytes EF BB BF, which many editors write without showing them. This note
// is for a text that was corrected; ByteOrderMarkInKey is for one where the mark is still in
// place.
inline std::string RemovedByteOrderMark() {
  return "removed the UTF-8 byte-order mark at the start of the config text (the stub would have read it as part "
         "of the first key)";
}
inline std::string KeyMissing() { return "a key is missing before \"=\""; }
inline std::string KeyNotUtf8() { return "the key is not valid UTF-8"; }
// Here nothing follows the key at all; NoEqualsAfterKey is for a key followed by something other
// than "=", as in Title "Demo".
inline std::string EndsAfterKey(const std::string& key) {
  return "the text ends after the key \"" + key + "\"; expected =\"value\"";
}
inline std::string NoEqualsAfterKey(const std::string& key) { return "expected \"=\" after the key \"" + key + "\""; }
inline std::string EndsAfterEquals() { return "the text ends after \"=\"; expected a quoted value"; }
inline std::string ValueNotQuoted(const std::string& key) {
  return "the value of \"" + key + "\" must start with a double quote";
}
inline std::string ValueNotClosed(const std::string& key) {
  return "the value of \"" + key + "\" has no closing double quote";
}
inline std::string ValueNotUtf8(const std::string& key) { return "the value of \"" + key + "\" is not valid UTF-8"; }
inline std::string ConfigNotAccepted() { return "the config text is not accepted"; }
// The mark is invisible in most displays, so the quoted key may look right although it does not
// match. That is why the text names the mark instead of only calling the key unknown.
inline std::string ByteOrderMarkInKey(const std::string& key) {
  return "the text starts with a UTF-8 byte-order mark, which becomes part of the key \"" + key +
         "\"; the stub will not find that key";
}
// Example: executefile is reported here, although ExecuteFile is a key the stub knows. The text
// says what the stub does with the pair, as the next texts do, because the config can still be
// read.
inline std::string UnknownKey(const std::string& key) {
  return "unknown key \"" + key + "\" (keys are case-sensitive); the stub ignores it";
}
inline std::string KeyAgain(const std::string& key) {
  return "the key \"" + key + "\" is given again; the stub uses the first one";
}
inline std::string UnknownExitCodeFrom(const std::string& value) {
  return "ExitCodeFrom=\"" + value +
         "\" is not understood; the only value is \"package\" (the installer ends with the package's exit code)";
}
inline std::string ProgressNeitherYesNorNo(const std::string& value) {
  return "Progress=\"" + value + "\" is neither \"yes\" nor \"no\"; the stub shows the progress dialog for it";
}
inline std::string ExecuteFileNotInPayload(const std::string& file) {
  return "ExecuteFile \"" + file + "\" is not in the payload";
}
// Used when there is no config text, so the file was not chosen by the user and the message has to
// explain where the name comes from. ExecuteFileNotInPayload is for a name written in the config.
inline std::string DefaultExecuteFileNotInPayload(const std::string& file) {
  return "without a config the stub opens \"" + file + "\", which is not at the top of the payload";
}
inline std::string RunProgramAdvice() {
  return "add Directory=\"\" to the config text (the command line then stands as written)";
}
// Starts with a comma because it is a continuation: it goes straight behind RunProgramAdvice as a
// second way out, and the joined text becomes the advice of RunProgramBehindPrefix.
inline std::string RunProgramAdviceFromTemp(const std::string& value) {
  return ", or write RunProgram=\"" + value + "\" (the stub runs it from the temporary folder)";
}
inline std::string RunProgramBehindPrefix(const std::string& program, bool temp, bool directoryPresent,
                                          const std::string& commandLine, const std::string& advice) {
  // Two independent choices shape the sentence: temp tells what the program starts with,
  // directoryPresent whether the prefix comes from a written Directory key or from its absence. No
  // printf is involved, so "%%T" appears with both percent signs, as it is written in a config.
  return "RunProgram=\"" + program + "\" starts with " + (temp ? "%%T" : "an absolute path") + ", but " +
         (directoryPresent ? "Directory=\".\\\\\"" : "without a Directory key the stub") +
         " puts .\\ in front of it, so the installer would run " + commandLine + " and fail; " + advice;
}
// Covers a config text that exists but sets neither key, where the stub falls back to setup.exe.
// Without any config the default is a different one, which DefaultExecuteFileNotInPayload reports.
inline std::string DefaultSetupNotInPayload() {
  return "the config text sets neither ExecuteFile nor RunProgram, so the stub runs \"setup.exe\", which is not at "
         "the top of the payload (a config text without pairs is not the same as no config)";
}
inline std::string RunProgramNotInPayload(const std::string& program) {
  return "RunProgram runs \"" + program + "\", which is not in the payload";
}
// ${NAME} in the config text and --define NAME=VALUE (source: the config's name).
inline std::string NotDefineArgument(const std::string& argument) {
  // Examples: APP_2=x has a proper name, while 2APP=x starts with a digit and plain APP lacks the
  // "=". The whole argument is quoted back, since it could not be split with certainty.
  return "NAME=VALUE expected, NAME of letters, digits and _ (not starting with a digit); got \"" + argument +
         "\"";
}
inline std::string DefineHoldsLineBreak(const std::string& name) {
  return "the value of " + name + " holds a line break; a config value is one line";
}
inline std::string VariableNotClosed() {
  return "\"${\" without its \"}\" on the same line (write \"$${\" for a literal \"${\")";
}
// For braces that are closed around something that breaks the naming rule, such as ${a-b};
// VariableNotClosed is for a missing "}". Both mention $${ because the user may have wanted the
// characters themselves.
inline std::string NotAVariableName(const std::string& name) {
  return "\"${" + name + "}\" is not a variable name (write \"$${\" for a literal \"${\")";
}
inline std::string VariableNotDefined(const std::string& name) {
  return "${" + name + "} is not defined: give --define " + name + "=VALUE";
}
// The counterpart of VariableNotDefined: there the text uses a name nobody defined, here a
// definition finds no use, which often points to a misspelt name on one side.
inline std::string DefineNotUsed(const std::string& source, const std::string& name) {
  return source + ": --define " + name + " is not used (no ${" + name + "})";
}

// --- cli: usage errors, the default stub ------------------------------------------
inline std::string UsageHint() { return "(installer-builder --help shows the usage)"; }
inline std::string NoCommand() { return "no command given"; }
inline std::string UnknownCommand(const std::string& command) { return "unknown command " + command; }
inline std::string UnknownOption(const std::string& option) { return "unknown option " + option; }
// For an option the builder knows but another command owns; UnknownOption is for one that no
// command has. The difference tells the user whether to look for a typing mistake or for the wrong
// command.
inline std::string OptionNotForCommand(const std::string& option) {
  return "the option " + option + " does not belong to this command";
}
inline std::string OptionGivenTwice(const std::string& option) {
  return "the option " + option + " is given more than once";
}
inline std::string OptionTakesNoValue(const std::string& option) { return "the option " + option + " takes no value"; }
inline std::string OptionNeedsValues(const std::string& option, unsigned count) {
  // One value reads "needs a value", two read "needs 2 values", as for --sign with its CERT and
  // KEY.
  return "the option " + option + (count == 1 ? " needs a value" : " needs " + std::to_string(count) + " values");
}
// The faults of an option's value, each behind the option's name.
inline std::string EmptyPath() { return "an empty path"; }
inline std::string EmptyValue() { return "an empty value"; }
inline std::string EmptyUrl() { return "an empty URL"; }
inline std::string NotAnHttpUrl(const std::string& url) { return "\"" + url + "\" is not an http:// or https:// URL"; }
inline std::string NotAnEpoch(const std::string& text) {
  return "\"" + text + "\" is not a time in seconds since 1970-01-01 UTC";
}
inline std::string NotSigningSeconds(const std::string& text) {
  return "\"" + text + "\" is not a number of seconds from 1 to 999999";
}
// Both values are shown in the order given, so the user can tell which of the two to drop.
// DefinedTwice does the same for --define.
inline std::string VersionInfoGivenTwice(const std::string& key, const std::string& first, const std::string& second) {
  return key + " is given twice (\"" + first + "\" and \"" + second + "\")";
}
inline std::string DefinedTwice(const std::string& name, const std::string& first, const std::string& second) {
  return name + " is defined twice (\"" + first + "\" and \"" + second + "\")";
}
inline std::string NotAnExecutionLevel(const std::string& level) {
  return "LEVEL is asInvoker, highestAvailable or requireAdministrator (in that case), not \"" + level + "\"";
}
// Behind the option given second, naming the first.
inline std::string QuietAndVerbose(const std::string& first) { return "cannot go with " + first + " (given before)"; }
// What a command needs besides its options.
inline std::string TakesNoOperand(const std::string& command, const std::string& operand) {
  return command + " takes no operand (" + operand + "); name every file with its option";
}
inline std::string BuildNeedsPayloadAndOut() { return "build needs --payload and --out"; }
inline std::string DefineNeedsConfig() { return "--define needs --config (it fills in the config text)"; }
inline std::string CheckNeedsConfig() { return "check needs --config"; }
inline std::string ChoiceNeedsPayload() {
  return "--exclude, --files and --dereference choose from the payload: give --payload too";
}
inline std::string NeedsOneInstaller(const std::string& command) {
  return command + " needs exactly one installer file";
}
// Response files (@FILE), by their name as given; why may be empty.
inline std::string CannotReadResponseFile(const std::string& file, const std::string& why) {
  // An empty why drops the colon too. ResponseFileTooLarge fits as why: cannot read the response
  // file "args.txt": larger than 16 MiB.
  return "cannot read the response file " + QuotedName(file) + (why.empty() ? std::string() : ": " + why);
}
inline std::string ResponseFileTooLarge() { return "larger than 16 MiB"; }
inline std::string ResponseFileLine(const std::string& file, unsigned line, const std::string& why) {
  return "the response file " + AtSourceLine(file, line, why);
}
// The stub installed beside the builder, used when --stub is not given.
// detail: what the system said.
inline std::string OwnExecutableUnknown(const std::string& detail) {
  return "cannot tell where the builder's own executable is (" + detail + "); give the stub with --stub STUB.exe";
}
// The place that was looked at is printed, so a user can either put a stub there or see that the
// builder was moved away from its installed files.
inline std::string NoInstalledStub(const Path& candidate) {
  return "no --stub given, and there is no stub where an installed builder keeps it (" + Quoted(candidate) +
         "); give the stub with --stub STUB.exe";
}
inline std::string DefaultStubStep(const Path& stub) { return "the stub: " + Quoted(stub); }
// Files left this way are the kind the scratch messages near the top speak of: a build that ended
// without cleaning up.
inline std::string CannotWatchInterrupts() {
  return "cannot watch for interrupts: an interrupted build may leave temporary files";
}

}  // namespace msg
}  // namespace builder
