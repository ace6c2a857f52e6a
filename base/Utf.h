#pragma once
// UTF-8 and UTF-16 conversions for the tools and tests that hold text in
// std::string (the stub itself converts its config text with driver/Utf8.h).
// Each name says what happens to input that is not well-formed: a strict
// conversion fails, a lenient one puts U+FFFD in its place and goes on.
#include <cstddef>
#include <string>

// False for malformed UTF-8 (overlong forms, surrogate code points, values
// above U+10FFFF, cut-off sequences), so that a name is never silently altered.
bool Utf8ToUtf16Strict(const std::string& utf8, std::u16string* out);

// Each byte that neither starts a sequence nor completes the one it started
// becomes U+FFFD. Complete sequences are taken as they decode: overlong forms,
// encoded surrogates and values above U+10FFFF are not checked.
std::u16string Utf8ToUtf16Lenient(const std::string& utf8);

// Each unpaired surrogate becomes U+FFFD (as WideCharToMultiByte does).
std::string Utf16ToUtf8Lenient(const char16_t* units, size_t count);
inline std::string Utf16ToUtf8Lenient(const std::u16string& text) {
  return Utf16ToUtf8Lenient(text.data(), text.size());
}
#ifdef _WIN32
// wchar_t is a UTF-16 unit on Windows.
inline std::string Utf16ToUtf8Lenient(const std::wstring& text) {
  return Utf16ToUtf8Lenient(reinterpret_cast<const char16_t*>(text.data()), text.size());
}
#endif
