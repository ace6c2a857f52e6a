// libFuzzer target for the path text rules: any text, any rule, no out-of-bounds
// read (ASan) and the invariants that callers rely on. Build natively with:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fs/PathTextFuzz.cpp fs/PathText.cpp fs/CurrentFolderPosix.cpp base/Strings.cpp base/Text.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fs/PathText.h"

namespace {
bool FakeCurrent(WideString& folder) {
  folder = WTEXT("C:\\work\\dir");
  return true;
}

bool HasDotComponent(const WideString& s) {
  for (uint32_t i = 0; i < s.Length(); ++i) {
    if (s[i] != '.' || (i > 0 && !IsSlash(s[i - 1]))) continue;
    WChar n = s[i + 1];
    if (n == 0 || IsSlash(n) || (n == '.' && (s[i + 2] == 0 || IsSlash(s[i + 2])))) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetCurrentFolderReaderForTest(FakeCurrent);
  // Map bytes onto a small alphabet so separators, dots and colons are common.
  static const char kAlphabet[] = "\\/.:?Ca*UNcx";
  WideString text;
  for (size_t i = 0; i < size && i < 64; ++i) text += static_cast<WChar>(kAlphabet[data[i] % (sizeof kAlphabet - 1)]);

  uint32_t root = RootLength(text);
  if (root > text.Length()) abort();
  int colon = StreamColonIndex(text);
  if (colon >= static_cast<int>(text.Length())) abort();
  (void)ServerPrefixLength(text);
  (void)IsBareDriveRoot(text);

  WideString collapsed(text);
  if (CollapseDots(collapsed)) {
    if (collapsed.Length() > text.Length() || HasDotComponent(collapsed)) abort();
  }

  WideString absolute, folder, name;
  if (ToAbsolutePath(nullptr, text, absolute) && RootLength(text) == 0 && RootLength(absolute) == 0) abort();
  (void)ToAbsolutePath(text, WTEXT("x\\..\\y"), absolute);
  (void)SplitAbsolutePath(text, folder, name);
  if (LastSlash(name) >= 0) abort();
  return 0;
}
