#include "driver/ConfigText.h"

#include "base/Text.h"
#include "driver/Utf8.h"

namespace {

bool IsBlank(char c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
}

// Skips blanks and ";" comments (each up to and including its line feed).
// Returns false when the text ends while skipping.
bool SkipBlanksAndComments(const ByteString& text, uint32_t& pos) {
  const uint32_t n = text.Length();
  while (pos < n) {
    char c = text[pos];
    if (IsBlank(c)) {
      ++pos;
    } else if (c == ';') {
      while (pos < n && text[pos] != 0x0A) ++pos;
      if (pos < n) ++pos;
    } else {
      return true;
    }
  }
  return false;
}

// A key ends only at a blank or "=": a ";" right after a key is part of it, so
// the comment syntax needs a blank in front when it follows a key.
void ReadKey(const ByteString& text, uint32_t& pos, ByteString& key) {
  const uint32_t start = pos;
  while (pos < text.Length() && !IsBlank(text[pos]) && text[pos] != '=') ++pos;
  key.Assign(text.Ptr(start), pos - start);
}

// Reads the value after its opening quote, up to the unescaped closing quote,
// and leaves pos after that quote. Unknown escapes keep their backslash so that
// Windows paths can be written with single backslashes.
bool ReadQuotedValue(const ByteString& text, uint32_t& pos, ByteString& value) {
  const uint32_t n = text.Length();
  value.Empty();
  while (pos < n) {
    char c = text[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < n) {
      char next = text[pos++];
      switch (next) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        default:
          value += '\\';
          value += next;
          break;
      }
      continue;
    }
    value += c;
  }
  return false;
}

}  // namespace

bool ParseConfigText(const ByteString& text, OwnedList<ConfigPair>& pairs) {
  pairs.Clear();
  uint32_t pos = 0;
  ByteString rawKey;
  ByteString rawValue;
  for (;;) {
    if (!SkipBlanksAndComments(text, pos)) return true;

    ReadKey(text, pos, rawKey);
    WideString key;
    if (!DecodeUtf8(rawKey, key) || key.IsEmpty()) return false;

    if (!SkipBlanksAndComments(text, pos) || text[pos] != '=') return false;
    ++pos;
    if (!SkipBlanksAndComments(text, pos) || text[pos] != '"') return false;
    ++pos;

    if (!ReadQuotedValue(text, pos, rawValue)) return false;
    WideString value;
    if (!DecodeUtf8(rawValue, value)) return false;

    ConfigPair* pair = new ConfigPair;
    pair->key = static_cast<WideString&&>(key);
    pair->value = static_cast<WideString&&>(value);
    pairs.Add(pair);
  }
}

int FindConfigPair(const OwnedList<ConfigPair>& pairs, const char* name) {
  for (uint32_t i = 0; i < pairs.Size(); ++i) {
    if (EqualsAscii(pairs[i].key, name)) return static_cast<int>(i);
  }
  return -1;
}

WideString LookupConfigValue(const OwnedList<ConfigPair>& pairs, const char* name) {
  int index = FindConfigPair(pairs, name);
  if (index < 0) return WideString();
  return pairs[static_cast<uint32_t>(index)].value;
}
