#pragma once
// The pe room's own texts: reading the stub's image (its headers, resource
// tree, version block, manifest, the icon given) and branding it.
#include <cstdint>
#include <string>

#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

// what is "icon" or "manifest"; why is the system's reason, or empty.
inline std::string CannotReadBrandingFile(const char* what, const Path& p, const std::string& why) {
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
inline std::string UnknownExecutionLevel(const std::string& level) {
  return "--execution-level takes asInvoker, highestAvailable or requireAdministrator, not \"" + level + "\"";
}
inline std::string NotTheStub(const std::string& missing) { return "not the installer stub: missing " + missing; }
inline std::string NoManifestForLevel() {
  return "the stub has no readable manifest to set the execution level in; give --manifest";
}
inline std::string StubSignatureRemoved() { return "the stub's own signature was removed: its resources changed"; }
inline std::string BytesAfterLastSection(uint64_t bytes) {
  return std::to_string(bytes) +
         " bytes follow the stub's last section (an installer or an unstripped program?); its "
         "resources cannot be rewritten";
}
inline std::string NoRoomForSectionHeader() { return "the stub's headers have no room for another section header"; }

// known: the keys, comma-separated.
inline std::string NotVersionInfoArgument(const std::string& known, const std::string& argument) {
  return "KEY=VALUE expected, KEY one of " + known + "; got \"" + argument + "\"";
}
// What MissingStubResources names; it joins them into one list.
inline std::string MissingProgressDialog() { return "dialog 97 (the progress dialog)"; }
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
  return "end tag </" + tag + "> does not match " + (open.empty() ? std::string("any open element") : "<" + open + ">");
}
inline std::string SecondRoot(const std::string& tag) { return "a second root element <" + tag + ">"; }
inline std::string ElementNeverClosed(const std::string& tag) { return "the element <" + tag + "> is never closed"; }
inline std::string NoRootElement() { return "no root element"; }
inline std::string ConstructNeverClosed(const char* open) { return std::string("\"") + open + "\" is never closed"; }
inline std::string TagWithoutName() { return "a tag without a name"; }
inline std::string TagNeverClosed(const std::string& tag) { return "the tag <" + tag + " is never closed"; }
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
inline std::string ZeroAlignment() { return "zero section or file alignment"; }
inline std::string SectionPastEnd(const std::string& name) { return "section " + name + " runs past the end of the file"; }
inline std::string NotAnIcon() { return "not an icon file (no .ico header)"; }
inline std::string IconWithoutImage() { return "the icon file holds no image"; }
inline std::string IconDirectoryPastEnd() { return "the icon file's directory runs past its end"; }
inline std::string IconImageOutside(const std::string& number) { return "image " + number + " of the icon file lies outside it"; }
inline std::string IconImageNotBmpOrPng(const std::string& number) {
  return "image " + number + " of the icon file is neither BMP nor PNG";
}
inline std::string TableOutside() { return "a directory table lies outside the resource section"; }
inline std::string TableEntriesPastSection() { return "a directory table's entries run past the resource section"; }
inline std::string TooManyResourceEntries() { return "the resource directory has too many entries (a loop?)"; }
inline std::string DataAboveLanguageLevel() {
  return "a resource entry above the language level has data instead of a table";
}
inline std::string TableAtLanguageLevel() { return "a language entry points to a table instead of data"; }
inline std::string ResourceNameOutside() { return "a resource name lies outside the resource section"; }
inline std::string ResourceNamePastSection() { return "a resource name runs past the resource section"; }
inline std::string DataEntryOutside() { return "a resource data entry lies outside the resource section"; }
inline std::string ResourceDataOutside() { return "a resource's data lies outside the image"; }
inline std::string ResourceDirectoryOutside() { return "the resource directory lies outside the image"; }
inline std::string DamagedResourceDirectory(const std::string& why) { return "damaged resource directory: " + why; }
inline std::string VersionBlockDamaged(const char* how) { return std::string("the version block is damaged (") + how + ")"; }
// characters: of the value to shorten, empty when it is not one string.
inline std::string VersionBlockTooLong(uint64_t length, const std::string& node, const std::string& key,
                                       const std::string& characters) {
  return "the version block would be longer than 64 KiB (" + std::to_string(length) + " bytes in " + node +
         "), more than its length fields hold; shorten " + key +
         (characters.empty() ? "" : " (" + characters + " characters)");
}
inline std::string VersionBlockWithoutFixedPart() { return "the version block has no VS_VERSION_INFO fixed part"; }

}  // namespace msg
}  // namespace builder
