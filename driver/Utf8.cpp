#include "driver/Utf8.h"

namespace {

const WChar ReplacementUnit = 0xFFFD;

// One walk over the input serves both passes: with out null it only counts, so
// the target can be sized exactly before the second walk writes into it.
uint32_t Walk(const unsigned char* in, uint32_t length, WChar* out, bool& ok) {
  uint32_t written = 0;
  auto put = [&](WChar unit) {
    if (out) out[written] = unit;
    ++written;
  };
  auto bad = [&]() {
    put(ReplacementUnit);
    ok = false;
  };

  uint32_t i = 0;
  while (i < length) {
    unsigned lead = in[i++];
    if (lead < 0x80) {
      put(static_cast<WChar>(lead));
      continue;
    }
    unsigned expected;
    uint32_t value;
    if (lead < 0xC0) { bad(); continue; }
    else if (lead < 0xE0) { expected = 1; value = lead - 0xC0; }
    else if (lead < 0xF0) { expected = 2; value = lead - 0xE0; }
    else if (lead < 0xF8) { expected = 3; value = lead - 0xF0; }
    else if (lead < 0xFC) { expected = 4; value = lead - 0xF8; }
    else if (lead < 0xFE) { expected = 5; value = lead - 0xFC; }
    else { bad(); continue; }

    bool complete = true;
    for (unsigned k = 0; k < expected; ++k) {
      // A missing continuation byte is not consumed: decoding resumes with it.
      if (i >= length || (in[i] & 0xC0) != 0x80) { complete = false; break; }
      value = (value << 6) | (in[i++] & 0x3F);
    }
    if (!complete) { bad(); continue; }

    if (value < 0x10000) {
      put(static_cast<WChar>(value));
    } else if (value - 0x10000 < 0x100000) {
      uint32_t v = value - 0x10000;
      put(static_cast<WChar>(0xD800 + (v >> 10)));
      put(static_cast<WChar>(0xDC00 + (v & 0x3FF)));
    } else {
      bad();
    }
  }
  return written;
}

}  // namespace

bool DecodeUtf8(const char* bytes, uint32_t length, WideString& result) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  bool ok = true;
  uint32_t count = Walk(in, length, nullptr, ok);
  WChar* out = result.GetBuffer(count);
  Walk(in, length, out, ok);
  result.ReleaseBuffer(count);
  return ok;
}
