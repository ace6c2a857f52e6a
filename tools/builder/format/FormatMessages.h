#pragma once
// The format room's own texts, beside the shared forms of support/MessageForms.h.
#include <string>

#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

inline std::string InstallerIsFolder(const Path& p) { return Quoted(p) + " is a folder, not an installer file"; }

inline std::string StubNotExecutable(const char* lacking) {
  return std::string("the stub is not a Windows executable (no ") + lacking + " header)";
}
inline std::string StubHoldsStartMarker(uint64_t at) {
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
inline std::string ConfigHoldsEndMarker(uint64_t at) {
  return "the config text contains the end marker \";!@InstallEnd@!\" at offset " + std::to_string(at);
}
inline std::string ConfigHoldsSignature(uint64_t at) {
  return "the config text contains the 7z signature at offset " + std::to_string(at);
}
inline std::string StartMarkerMisplaced(uint64_t at, uint64_t expected) {
  return "a config start marker would be found at offset " + std::to_string(at) + " instead of " +
         std::to_string(expected);
}
inline std::string SignatureMisplaced(uint64_t at, uint64_t expected) {
  return "the 7z signature would be found at offset " + std::to_string(at) + " instead of " + std::to_string(expected);
}
// text: the config text's bytes; textLimit: the most that fit behind this stub.
inline std::string BlockPastScan(uint64_t end, uint64_t stubSize, uint64_t text, uint64_t textLimit) {
  return "the config block ends at offset " + std::to_string(end) +
         ", past the first 1,048,576 bytes the stub searches: behind this stub of " + std::to_string(stubSize) +
         " bytes the config text may be at most " + std::to_string(textLimit) + " bytes, and it is " +
         std::to_string(text);
}
inline std::string ArchivePastSearch(uint64_t start) {
  return "the archive would start at offset " + std::to_string(start) + ", past the first 8 MiB the stub searches";
}
inline std::string ArchiveHoldsStartMarker(uint64_t at) {
  return "the archive holds a config start marker at offset " + std::to_string(at) +
         " of the installer, where the stub would take it for a config block; give a config file";
}
inline std::string InstallerTooLarge(uint64_t total) {
  return "the installer would be " + std::to_string(total) + " bytes; Windows cannot run an executable of 4 GiB or more";
}
// The installer read back with the stub's reader.
inline std::string NoArchiveFound() { return "no 7z archive starts within the first 8 MiB"; }
inline std::string ArchiveHeadersDamaged() { return "the archive's headers are damaged"; }
inline std::string ArchiveFeatureUnsupported() { return "the archive uses a feature the stub cannot read"; }
inline std::string FileUnreadable() { return "the file cannot be read"; }
inline std::string OutOfMemory() { return "out of memory"; }
inline std::string ArchiveCannotOpen() { return "the archive cannot be opened"; }
inline std::string ArchiveCannotDecode() { return "the archive cannot be decoded"; }
// why: what the reader found (ItemFault...).
inline std::string ItemDoesNotDecode(const std::string& name, const std::string& why) {
  return "item " + name + " does not decode: " + why;
}
inline std::string ItemFaultMethod() {
  return "a method the stub cannot decode, or more memory than its decoders may take";
}
inline std::string ItemFaultData() { return "its data is damaged or cut short"; }
inline std::string ItemFaultCrc() { return "its CRC does not match"; }
inline std::string ItemFaultRead() { return "the installer file could not be read"; }

}  // namespace msg
}  // namespace builder
