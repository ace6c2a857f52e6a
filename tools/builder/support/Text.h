#pragma once
// Text and path conversions between the builder's UTF-8 strings and the UTF-16
// of Windows names, version strings and the stub's settings. These may meet
// broken text (a UTF-16 name with an unpaired surrogate, a value from a Linux
// command line), so they use the lenient codec of base/Utf.h; where a name must
// never change silently, callers use its strict decoder instead.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/Strings.h"
#include "base/Utf.h"

namespace builder {

// A stub text (WChar units) as UTF-8.
std::string WideToUtf8(const WideString& text);

// Path text in UTF-8 on every platform (Windows paths are UTF-16 inside).
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& text);

// Byte counts for people: "1.5 KiB", "120.0 MiB", "2.00 GiB".
std::string FormatBytes(uint64_t bytes);

}  // namespace builder
