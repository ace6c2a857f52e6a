/*
 * Checks the texts shown to the user: strings loaded from the test program's own resources, their
 * {0} placeholders, and Windows error messages. The fixture sets the module before each test
 * because the loads depend on it. Expected system texts are asked from Windows at run time, so the
 * tests don't depend on the system's language.
 */
#include "ui/ResourceText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "resources/ResourceIds.h"
#include "ui/Messages.h"
#include "ui/Module.h"
#include "ui/SystemErrorText.h"

namespace {

// Copies by Length() instead of stopping at a null, so a wrong stored length shows up in the
// comparison.
std::wstring Text(const WideString& s) { return std::wstring(s.Ptr(), s.Length()); }

// Length 12 gives 012345678901. The running digits make a cut or a repeated part visible, and the
// resources 5000 to 5006 must hold this same pattern.
std::wstring Digits(size_t length) {
  std::wstring s;
  for (size_t i = 0; i < length; ++i) s += static_cast<wchar_t>(L'0' + i % 10);
  return s;
}

class ResourceTextTest : public ::testing::Test {
 protected:
  void SetUp() override { SetModuleInstance(GetModuleHandleW(nullptr)); }
};

TEST_F(ResourceTextTest, StubStringTable) {
  EXPECT_EQ(L"Veltrane Korvane\" Extraction Failed", Text(LoadResourceText(IDS_EXTRACT_FAILED_CAPTION)));
  EXPECT_EQ(L"Failed to open, extract all files before executing.", Text(LoadResourceText(IDS_EXTRACT_FAILED_TEXT)));
  EXPECT_EQ(L"Cannot create folder '{0}'", Text(LoadResourceText(IDS_CANNOT_CREATE_FOLDER)));
  EXPECT_EQ(L"Extracting", Text(LoadResourceText(IDS_PROGRESS_TITLE)));
}

TEST_F(ResourceTextTest, LengthsAroundEveryBufferSize) {
  // 254 fits the first 256-character buffer; 255 and more may have been cut
  // there and need the growing buffer (512, 1024, ...).
  struct Case { UINT id; size_t length; };
  // The edge comes back at the next size: 510 fits a 512-character buffer with certainty, 511
  // fills it and may have been cut, 512 is too long. 3000 takes several rounds of growth.
  const Case cases[] = {{5000, 254}, {5001, 255}, {5002, 256}, {5003, 510}, {5004, 511}, {5005, 512}, {5006, 3000}};
  for (const Case& c : cases) {
    EXPECT_EQ(Digits(c.length), Text(LoadResourceText(c.id))) << c.length;
    // Starts with text in it to show that loading replaces the contents and doesn't append.
    WideString filled(WTEXT("old contents"));
    LoadResourceText(c.id, filled);
    EXPECT_EQ(Digits(c.length), Text(filled)) << c.length;
  }
}

TEST_F(ResourceTextTest, MissingIdAndEmbeddedNul) {
  WideString filled(WTEXT("old contents"));
  // No string has this id; the old contents must be cleared, not kept.
  LoadResourceText(4999, filled);
  EXPECT_TRUE(filled.IsEmpty());
  EXPECT_TRUE(LoadResourceText(4999).IsEmpty());
  // The text ends at the embedded null, and Length() must say 3 as well, since Text() copies by
  // length.
  EXPECT_EQ(L"abc", Text(LoadResourceText(5010)));
}

TEST_F(ResourceTextTest, FormatReplacesEveryPlaceholderOnce) {
  struct Case { UINT id; const wchar_t* argument; const wchar_t* expected; };
  // String 5011 has two placeholders and both are filled, also with an empty argument. 5012 shows
  // that {1} and an unclosed {0 are left as they stand. A missing id gives an empty text whatever
  // the argument.
  const Case cases[] = {
      {5011, L"x", L"x and x"},
      {5011, L"{0}", L"{0} and {0}"},  // an inserted "{0}" is not replaced again
      {5011, L"", L" and "},
      {5012, L"x", L"{1} {0"},
      {IDS_CANNOT_CREATE_FOLDER, L"C:\\Temp\\7zS0000ABCD\\", L"Cannot create folder 'C:\\Temp\\7zS0000ABCD\\'"},
      {4999, L"x", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Text(FormatResourceText(c.id, WideString(c.argument)))) << c.id << " " << c.argument;
  }
}

// With ALLOCATE_BUFFER the function stores a pointer to memory of its own, hence the cast of
// &buffer and the LocalFree. IGNORE_INSERTS keeps %1 in the text. A code without a message leaves
// the pointer null and gives an empty string.
std::wstring RawSystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", n);
  if (buffer) LocalFree(buffer);
  return text;
}

TEST_F(ResourceTextTest, SystemErrorTextDropsOneTrailingCrLf) {
  std::wstring raw = RawSystemText(ERROR_FILE_NOT_FOUND);
  // Must stop the test here: with fewer than two characters, size() - 2 below would wrap around.
  ASSERT_GE(raw.size(), 2u);
  ASSERT_EQ(L"\r\n", raw.substr(raw.size() - 2));
  EXPECT_EQ(raw.substr(0, raw.size() - 2), Text(SystemErrorText(ERROR_FILE_NOT_FOUND)));
}

TEST_F(ResourceTextTest, SystemErrorTextFallsBackToErrorNumber) {
  struct Case { uint32_t code; const wchar_t* expected; };
  // The number is written as eight upper-case hex digits with leading zeros.
  const Case cases[] = {
      {0x00007FFE, L"Error #00007FFE"},
      {0x0000FFFF, L"Error #0000FFFF"},
      {0xE1234567, L"Error #E1234567"},
  };
  for (const Case& c : cases) {
    // The fallback can only be expected while Windows has no message for the code, so that is
    // checked first.
    ASSERT_TRUE(RawSystemText(c.code).empty()) << "the system has a text for " << c.code;
    EXPECT_EQ(c.expected, Text(SystemErrorText(c.code))) << c.code;
  }
}

TEST_F(ResourceTextTest, StartFailureTextInsertsTheProgram) {
  std::wstring raw = RawSystemText(ERROR_BAD_EXE_FORMAT);
  size_t insert = raw.find(L"%1");
  ASSERT_NE(std::wstring::npos, insert) << "expected an insert in the system text";
  // Cuts the line end off the back, so the position found for %1 stays valid for the replacement
  // of its two characters.
  std::wstring expected = raw.substr(0, raw.size() - 2);
  expected.replace(insert, 2, L"C:\\Temp\\x\\setup.exe");
  EXPECT_EQ(expected, Text(StartFailureText(ERROR_BAD_EXE_FORMAT, WideString(L"C:\\Temp\\x\\setup.exe"))));

  // The insert stays in the plain system text, and a text without one is unchanged.
  EXPECT_NE(-1, SystemErrorText(ERROR_BAD_EXE_FORMAT).Find(WideString(L"%1")));
  EXPECT_EQ(Text(SystemErrorText(ERROR_ACCESS_DENIED)),
            Text(StartFailureText(ERROR_ACCESS_DENIED, WideString(L"setup.exe"))));
}

}  // namespace
