// libFuzzer target for the config text: the parser and the UTF-8 decoder see
// bytes straight from the installer file, so any input must be handled without
// a crash, an overread or a leak, and the decoder's sizing pass must agree with
// its writing pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/ConfigText.h"
#include "driver/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const uint32_t length = static_cast<uint32_t>(size);

  WideString decoded;
  DecodeUtf8(bytes, length, decoded);
  // Every input byte yields at most one unit (four bytes make at most a pair).
  if (decoded.Length() > length || decoded.Ptr()[decoded.Length()] != 0) abort();

  OwnedList<ConfigPair> pairs;
  if (ParseConfigText(ByteString(bytes, length), pairs)) {
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
      if (pairs[i].key.IsEmpty()) abort();
    }
  }
  FindConfigPair(pairs, "Title");
  LookupConfigValue(pairs, "RunProgram");
  return 0;
}
