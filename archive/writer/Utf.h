#pragma once
// UTF-8 to UTF-16 for item names (the 7z header stores names as UTF-16LE).
#include <string>

namespace archive_writer {

// False for malformed UTF-8 (overlong forms, surrogate code points, values
// above U+10FFFF, cut-off sequences): a name is never silently altered.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* out);

}  // namespace archive_writer
