#pragma once
// Text and path conversions between the builder's UTF-8 strings and the UTF-16
// of Windows names, version strings and the stub's settings. Conversions that
// may meet broken text (a UTF-16 name with an unpaired surrogate, a value from
// a Linux command line) replace what cannot be converted with U+FFFD; where a
// name must never change silently, callers use the strict decoder of the
// archive writer instead.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/Strings.h"

namespace builder {

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const char16_t* units, size_t count);
inline std::string Utf16ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }
// A stub text (WChar units) as UTF-8.
std::string WideToUtf8(const WideString& text);

// Path text in UTF-8 on every platform (Windows paths are UTF-16 inside).
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& text);

// Byte counts for people: "1.5 KiB", "120.0 MiB", "2.00 GiB".
std::string FormatBytes(uint64_t bytes);

}  // namespace builder
