#pragma once
// The installer file as the stub reads it: stub image, optional config block
// (start marker, UTF-8 text, end marker), then the 7z archive. The stub finds the
// block by scanning its own file from offset 0 and the archive by searching for
// the 7z signature from offset 0, so everything in front of each must be free of
// the byte sequence it looks for, and each must lie within the limit its search
// covers. These checks run before anything is written.
#include <cstdint>
#include <string>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

extern const char kConfigStartMarker[];   // ";!@Install@!UTF-8!"
extern const char kConfigEndMarker[];     // ";!@InstallEnd@!"
extern const std::string kArchiveSignature;  // 37 7A BC AF 27 1C

// The block, end marker included, must end within this many bytes of the file.
constexpr uint64_t kConfigScanLimit = 0x100000;
// The archive's signature must start before this offset.
constexpr uint64_t kArchiveSearchLimit = 0x800000;
// Windows refuses to load an image file of 4 GiB or more.
constexpr uint64_t kMaxInstallerSize = 0xFFFFFFFFull;

// Each check below is true when the rule holds, else reports why not and is
// false. Their errors do not name the file: the caller says which it is.

// The stub can carry a block and an archive: it must be a PE image, and hold
// neither marker nor the archive's signature (checked on the image as it goes
// into the installer, after branding).
bool CheckStubIsExecutable(const std::string& stub, Diagnostics* d);
bool CheckStubMarkers(const std::string& stub, Diagnostics* d);

// text can go between the markers so that the stub reads exactly it back. The
// text is the raw bytes of the config file.
bool CheckConfigBytes(const std::string& text, Diagnostics* d);

// The block for text: start marker, text, end marker.
std::string MakeConfigBlock(const std::string& text);
// The longest config text that fits the stub's scan behind a stub of
// stubSize bytes (its markers take the rest); 0 when none fits.
uint64_t ConfigTextLimit(uint64_t stubSize);

// The stub and the block (empty for none) put the block and the archive's
// signature where the stub finds them, within its search limits. Runs before
// the archive exists.
bool CheckFront(const std::string& stub, const std::string& block, Diagnostics* d);

// The archive (of archiveSize bytes whose first bytes are archiveHead: at
// least its first MiB when there is no block) behind stub and block gives a
// file the stub reads as intended.
bool CheckArchivePlacement(const std::string& stub, const std::string& block, const std::string& archiveHead,
                           uint64_t archiveSize, Diagnostics* d);

// Both of the above, in that order.
bool CheckLayout(const std::string& stub, const std::string& block, const std::string& archiveHead,
                 uint64_t archiveSize, Diagnostics* d);

}  // namespace builder
