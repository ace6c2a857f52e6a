/*
 * Decodes and encodes Unicode by hand, replacing malformed sequences with U+FFFD instead of
 * failing. The path functions convert only on Windows, through the same two UTF converters;
 * elsewhere a path's bytes pass through as they are. None of the functions keeps state between
 * calls.
 */
#include "tools/builder/support/Text.h"

#include <cstdio>

namespace builder {

namespace fs = std::filesystem;

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = uint8_t(text[i]);
    uint32_t cp;
    size_t n;
    if (b < 0x80) cp = b, n = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
    else cp = 0xFFFD, n = 1;
    // A sequence cut off by the end of the text must not be read past it. Only its lead byte is
    // consumed, so the bytes E2 82 at the end give two U+FFFD.
    if (i + n > text.size()) cp = 0xFFFD, n = 1;
    for (size_t k = 1; k < n && cp != 0xFFFD; ++k) {
      uint8_t c = uint8_t(text[i + k]);
      // The offending byte is not consumed: it may start the next character, so decoding resumes
      // right after the lead byte.
      if ((c & 0xC0) != 0x80) cp = 0xFFFD, n = 1;
      else cp = cp << 6 | (c & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and whose lower ten bits
      // give DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 | cp >> 10));
      out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    // i + 1 is checked before the next unit is read; a high surrogate at the very end falls
    // through to U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string WideToUtf8(const WideString& text) {
  std::u16string units(text.Length(), u'\0');
  for (uint32_t i = 0; i < text.Length(); ++i) units[i] = char16_t(text[i]);
  return Utf16ToUtf8(units.data(), units.size());
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  std::wstring wide = path.wstring();
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
#else
  return path.string();
#endif
}

fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  std::u16string units = Utf8ToUtf16(text);
  return fs::path(std::wstring(units.begin(), units.end()));
#else
  return fs::path(text);
#endif
}

std::string FormatBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) snprintf(text, sizeof text, "%llu B", (unsigned long long)bytes);
  else if (bytes < (1ull << 20)) snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else if (bytes < (1ull << 30)) snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  else snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
  return text;
}

}  // namespace builder
