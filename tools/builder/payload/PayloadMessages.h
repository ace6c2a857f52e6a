#pragma once
// The payload room's own texts: the scan and the names it finds, the file
// list (--files), the --exclude warning, the compression options' values
// (--optimize's among them), and the archive.
#include <cstdint>
#include <string>

#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

// An --exclude pattern that no item of the payload matched: most often a
// misspelt name, which leaves in the installer what was meant to stay out.
inline std::string PatternMatchedNothing(const std::string& pattern) {
  return "--exclude \"" + pattern + "\" matched nothing in the payload";
}
// Segments longer than the stub looks for a reset in: it decodes each block on
// one thread, which such a choice rarely means.
inline std::string SegmentsDecodedWhole(const std::string& size, const std::string& within) {
  return "--segment-size " + size + ": the stub splits a stream only at a segment's end within its first " + within +
         ", so it decodes each block on one thread";
}
inline std::string NotAnOptimizeChoice(const std::string& text) {
  return "--optimize takes size, balanced or speed, not \"" + text + "\"";
}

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
  return Quoted(p) + " is a symbolic link to nothing" + (why.empty() ? "" : " (" + why + ")");
}
inline std::string LinkLoop(const Path& folder, const Path& above) {
  return Quoted(folder) + " leads back to " + Quoted(above) + ", a folder above it: a link loop";
}
inline std::string NeitherFileNorFolder(const Path& p) { return Quoted(p) + " is neither a file nor a folder"; }
// Why a name cannot be created on Windows; problem is one of the Name* texts.
inline std::string PayloadItemName(const std::string& item, const std::string& problem) {
  return "the payload item " + item + " " + problem;
}
inline std::string NameNotUtf8() { return "is not valid UTF-8 (names are stored as Unicode)"; }
inline std::string NameHoldsControl() { return "holds a control character"; }
inline std::string NameHoldsCharacter(char c) {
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
inline std::string LevelOutOfRange() { return "the compression level must be 0 to 9"; }
inline std::string BlockSizeOutOfRange() { return "the block size must be at least 64 KiB and at most 4 GiB"; }
inline std::string SegmentSizeOutOfRange() {
  return "the segment size must be 0 (no segments) or at least 1 MiB and at most 4 GiB";
}
inline std::string TooManyThreads() { return "at most 256 threads"; }
inline std::string NotALevel(const std::string& text) { return "a level is 0 to 9, not \"" + text + "\""; }
// The forms every size option takes (support/Numbers.h), in words.
inline std::string SizeForms() {
  return "a number of bytes, optionally with K, M, G or T (also as KiB or KB, any letter case)";
}
inline std::string NotABlockSize(const std::string& text) {
  return "a block size is " + SizeForms() + ", not \"" + text + "\"";
}
inline std::string BlockSizeNotInRange(const std::string& text) { return "a block size is 64K to 4G, not " + text; }
inline std::string NotASegmentSize(const std::string& text) {
  return "a segment size is " + SizeForms() + ", not \"" + text + "\"";
}
inline std::string SegmentSizeNotInRange(const std::string& text) {
  return "a segment size is 0 (no segments) or 1M to 4G, not " + text;
}
inline std::string NotThreads(const std::string& text) {
  return "threads are 1 to 256, or 0 for all cores, not \"" + text + "\"";
}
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
inline std::string CannotReadFileList(const std::string& list) { return "cannot read the file list " + QuotedName(list); }
inline std::string FileListTooLarge(const std::string& list) {
  return "the file list " + QuotedName(list) + " is larger than 64 MiB";
}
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

}  // namespace msg
}  // namespace builder
