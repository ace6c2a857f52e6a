/*
 * Recodes paths between UTF-8 and UTF-16 on Windows; elsewhere a path's bytes pass through
 * unchanged, so nothing there checks that they are UTF-8.
 */
#include "tools/builder/support/Text.h"

#include <cstdio>

namespace builder {

namespace fs = std::filesystem;

std::string WideToUtf8(const WideString& text) {
  std::u16string units(text.Length(), u'\0');
  for (uint32_t i = 0; i < text.Length(); ++i) units[i] = char16_t(text[i]);
  return Utf16ToUtf8Lenient(units.data(), units.size());
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  std::wstring wide = path.wstring();
  // The cast relies on wchar_t being 16 bits wide on Windows.
  return Utf16ToUtf8Lenient(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
#else
  return path.string();
#endif
}

fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  std::u16string units = Utf8ToUtf16Lenient(text);
  return fs::path(std::wstring(units.begin(), units.end()));
#else
  return fs::path(text);
#endif
}

std::string FormatBytes(uint64_t bytes) {
  char text[32];
  // The unit is chosen before rounding, so 1048575 bytes, one short of a MiB, reads "1024.0 KiB".
  if (bytes < 1024) snprintf(text, sizeof text, "%llu B", (unsigned long long)bytes);
  else if (bytes < (1ull << 20)) snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else if (bytes < (1ull << 30)) snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  else snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
  return text;
}

}  // namespace builder
