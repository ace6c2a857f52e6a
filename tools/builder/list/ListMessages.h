/*
 * Builds the lines that verify reports as plain strings, without state or output of its own. The
 * text before the first colon names the check or the item concerned, except in the two messages
 * that end with the item. Some lines are put together from parts by the caller, so which function
 * carries the prefix matters.
 */
#pragma once
// The list room's own texts: what verify finds different, and what its
// signature and content checks found.
#include <string>

#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

// Carries its own "signature: " prefix because it goes straight into the passed lines; passing it
// through VerifySignatureFault would double the prefix.
inline std::string DigestMatches() {
  return "signature: the Authenticode SHA-256 digest recomputed from the file matches the signed one";
}
inline std::string SignerTrusted(const std::string& signer, const std::string& checker) {
  return "signature: valid, by " + signer + ", trusted by this machine (checked with " + checker + ")";
}
inline std::string SignerValid(const std::string& signer, const std::string& checker) {
  return "signature: valid, by " + signer + " (checked with " + checker + ")";
}
// A suffix, hence the leading semicolon: CheckSignature appends it to a note before
// VerifySignatureFault puts the prefix in front.
inline std::string StrictWantsTrust() { return "; --strict requires a signer this machine trusts"; }
inline std::string SourceHashDiffers(const std::string& item) {
  return item + ": the content differs (same size); compared by SHA-256";
}

inline std::string VerifyNotPe(const Path& installer) { return "layout: " + Quoted(installer) + " is no PE image"; }
inline std::string VerifyConfigUnreadable() {
  return "layout: the config block is unreadable (the stub stops with \"Can't load config info\")";
}
inline std::string VerifyConfigRefused(unsigned line, const std::string& reason) {
  return "layout: config line " + std::to_string(line) + ": " + reason + " (the stub stops with \"Config failed\")";
}
inline std::string MissingFromInstaller(const std::string& item) { return "missing from the installer: " + item; }
inline std::string NotInFolder(const std::string& item) { return "in the installer but not in the folder: " + item; }
// folderThere is the item on disk, folderInside the stored one. True and false read as a folder in
// the payload and a file in the installer.
inline std::string KindDiffers(const std::string& item, const Path& payload, bool folderThere, bool folderInside) {
  return item + ": a " + (folderThere ? "folder" : "file") + " in " + Quoted(payload) + ", a " +
         (folderInside ? "folder" : "file") + " in the installer";
}
// The folder's size comes first: 10 and 12 give "10 bytes in the folder, 12 in the installer".
inline std::string SizeDiffers(const std::string& item, uint64_t there, uint64_t inside) {
  return item + ": " + std::to_string(there) + " bytes in the folder, " + std::to_string(inside) + " in the installer";
}
inline std::string SourceUnreadable(const std::string& item, const Path& source) {
  return item + ": cannot read " + Quoted(source);
}
// A check that could not be made, with the reason it stopped at.
inline std::string VerifyLayoutFault(const std::string& why) { return "layout: " + why; }
inline std::string VerifyArchiveFault(const std::string& why) { return "archive: " + why; }
inline std::string VerifyPayloadFault(const std::string& why) { return "payload: " + why; }
inline std::string VerifySignatureFault(const std::string& why) { return "signature: " + why; }

}  // namespace msg
}  // namespace builder
