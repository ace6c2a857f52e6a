#pragma once
// UTF-8 to UTF-16 for the config text. Pure rules, no Windows headers.
#include <cstdint>
#include "base/Strings.h"

// Decodes all of bytes into result (replaced, not appended). Malformed input
// never stops the decoding: each bad sequence becomes U+FFFD and the result is
// false. True when the whole input was well-formed under these rules.
bool DecodeUtf8(const char* bytes, uint32_t length, WideString& result);
inline bool DecodeUtf8(const ByteString& bytes, WideString& result) {
  return DecodeUtf8(bytes.Ptr(), bytes.Length(), result);
}
