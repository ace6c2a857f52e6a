#pragma once
// The installer file as the stub reads it: stub image, optional config block
// (start marker, UTF-8 text, end marker), then the 7z archive. The stub finds the
// block by scanning its own file from offset 0 and the archive by searching for
// the 7z signature from offset 0, so everything in front of each must be free of
// the byte sequence it looks for, and each must lie within the limit its search
// covers. These checks run before anything is written.
#include <cstdint>
#include <string>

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

// Empty when the stub can carry a block and an archive; otherwise why not: it
// must be a PE image, and hold neither marker nor the archive's signature
// (checked on the image as it goes into the installer, after branding).
std::string CheckStubIsExecutable(const std::string& stub);
std::string CheckStubMarkers(const std::string& stub);
std::string CheckStubImage(const std::string& stub);  // both

// Empty when text can go between the markers so that the stub reads exactly it
// back; otherwise why not. The text is the raw bytes of the config file.
std::string CheckConfigBytes(const std::string& text);

// The block for text: start marker, text, end marker.
std::string MakeConfigBlock(const std::string& text);

// Empty when the stub and the block (empty for none) put the block and the
// archive's signature where the stub finds them, within its search limits;
// otherwise why not. Runs before the archive exists.
std::string CheckFront(const std::string& stub, const std::string& block);

// Empty when the archive (of archiveSize bytes whose first bytes are
// archiveHead: at least its first MiB when there is no block) behind stub and
// block gives a file the stub reads as intended; otherwise why not.
std::string CheckArchivePlacement(const std::string& stub, const std::string& block, const std::string& archiveHead,
                                  uint64_t archiveSize);

// Both of the above, in that order.
std::string CheckLayout(const std::string& stub, const std::string& block, const std::string& archiveHead,
                        uint64_t archiveSize);

}  // namespace builder
