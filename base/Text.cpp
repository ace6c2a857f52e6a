/*
 * Converts, compares, trims and replaces text on top of the string class. The widening functions
 * fill a string's buffer directly and then set its length. Comparisons check lengths first, which
 * keeps the indexing in range, and then go unit by unit. The ones against ASCII literals fold case
 * only for A to Z, while EqualsNoCase uses the system's mapping through UpperUnit.
 */
#include "base/Text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cwctype>
#endif

WideString WidenAscii(const char* text) {
  WideString result;
  uint32_t n = ByteString::CountUnits(text);
  WChar* buffer = result.GetBuffer(n);
  // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<WChar>(static_cast<unsigned char>(text[i]));
  result.ReleaseBuffer(n);
  return result;
}

WideString WidenBytes(const ByteString& text) {
  WideString result;
  uint32_t n = text.Length();
  WChar* buffer = result.GetBuffer(n);
  for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<WChar>(static_cast<unsigned char>(text[i]));
  // Passing the length keeps any NUL bytes inside the text, where a search for the first NUL would
  // cut it short.
  result.ReleaseBuffer(n);
  return result;
}

WChar UpperUnit(WChar unit) {
  if (unit >= 'a' && unit <= 'z') return static_cast<WChar>(unit - 0x20);
  if (unit < 0x80) return unit;
#ifdef _WIN32
  // CharUpperW treats a pointer value whose high bits are zero as a single character and returns
  // the result the same way.
  return static_cast<WChar>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(unit)))));
#else
  return static_cast<WChar>(std::towupper(static_cast<wint_t>(unit)));
#endif
}

bool EqualsNoCase(const WideString& a, const WideString& b) {
  if (a.Length() != b.Length()) return false;
  for (uint32_t i = 0; i < a.Length(); ++i) {
    WChar x = a[i], y = b[i];
    if (x != y && UpperUnit(x) != UpperUnit(y)) return false;
  }
  return true;
}

namespace {
inline unsigned AsciiLower(unsigned c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

bool UnitMatchesAsciiNoCase(WChar unit, char byte) {
  unsigned b = static_cast<unsigned char>(byte);
  unsigned u = unit;
  if (u == b) return true;
  // Beyond ASCII only identical values match, so unit 0xC9 does not equal byte 0xE9.
  if (u > 0x7F) return false;
  return AsciiLower(u) == AsciiLower(b);
}
}  // namespace

bool EqualsAsciiNoCase(const WideString& text, const char* ascii) {
  uint32_t n = ByteString::CountUnits(ascii);
  if (text.Length() != n) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!UnitMatchesAsciiNoCase(text[i], ascii[i])) return false;
  return true;
}

bool EqualsAscii(const WideString& text, const char* ascii) {
  uint32_t n = ByteString::CountUnits(ascii);
  if (text.Length() != n) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (text[i] != static_cast<WChar>(static_cast<unsigned char>(ascii[i]))) return false;
  return true;
}

bool StartsWithAsciiNoCase(const WideString& text, const char* ascii) {
  uint32_t n = ByteString::CountUnits(ascii);
  if (text.Length() < n) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!UnitMatchesAsciiNoCase(text[i], ascii[i])) return false;
  return true;
}

namespace {
template <typename Unit>
inline bool IsBlank(Unit c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

template <typename Unit>
void TrimLeft(BasicString<Unit>& text) {
  uint32_t i = 0;
  while (i < text.Length() && IsBlank(text[i])) ++i;
  // The blanks are counted first so that the rest of the text moves only once.
  text.Delete(0, i);
}

template <typename Unit>
void TrimRight(BasicString<Unit>& text) {
  uint32_t n = text.Length();
  while (n > 0 && IsBlank(text[n - 1])) --n;
  text.DeleteFrom(n);
}

template void TrimLeft<WChar>(WideString&);
template void TrimRight<WChar>(WideString&);
template void TrimLeft<char>(ByteString&);
template void TrimRight<char>(ByteString&);

void ReplaceAll(WideString& text, const WideString& find, const WideString& replacement) {
  // Empty text is found at every position, so the loop below would not end.
  if (find.IsEmpty() || find == replacement) return;
  uint32_t pos = 0;
  for (;;) {
    int at = text.Find(find, pos);
    if (at < 0) return;
    text.Delete(static_cast<uint32_t>(at), find.Length());
    text.Insert(static_cast<uint32_t>(at), replacement);
    // Skipping the inserted text keeps it from being matched again: replacing "a" with "aa" in
    // "ba" finds 1, resumes at 3 and stops.
    pos = static_cast<uint32_t>(at) + replacement.Length();
  }
}
