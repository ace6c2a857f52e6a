// Path text rules, natively and under Wine: the same tables run on both.
#include <gtest/gtest.h>

#include <string>

#include "fs/PathText.h"

namespace {
std::string Narrow(const WChar* t) {
  std::string s;
  for (; *t; ++t) s += *t < 0x80 ? static_cast<char>(*t) : '?';
  return s;
}
std::string Narrow(const WideString& t) { return Narrow(t.Ptr()); }

TEST(PathText, RootLength) {
  struct Case { const WChar* path; uint32_t root; } cases[] = {
      {WTEXT("C:\\dir\\x"), 3},                // drive
      {WTEXT("c:/dir"), 3},                    // forward slash, lower-case drive
      {WTEXT("\\\\.\\pipe\\x"), 4},            // device
      {WTEXT("\\\\?\\C:\\dir"), 7},            // long drive
      {WTEXT("\\\\?\\UNC\\srv\\share\\dir"), 18},  // long share
      {WTEXT("\\\\?\\unc\\srv\\share\\dir"), 18},  // "UNC" in any case
      {WTEXT("//?/UnC/srv/share/dir"), 18},
      {WTEXT("\\\\?\\UNC\\srv\\share"), 0},    // long share without a separator after the share
      {WTEXT("\\\\?\\C:"), 0},                 // long prefix without a separator after it
      {WTEXT("\\\\srv\\share\\dir"), 12},      // share
      {WTEXT("\\\\srv\\share\\"), 12},
      {WTEXT("\\dir"), 1},                     // rooted on the current drive
      {WTEXT("\\"), 1},
      {WTEXT("dir\\x"), 0},                    // relative
      {WTEXT("dir"), 0},
      {WTEXT("C:x"), 0},
      {WTEXT("C:"), 0},
      {WTEXT("1:\\x"), 0},                     // not a drive letter
      {WTEXT("\\\\srv"), 0},                   // incomplete shares
      {WTEXT("\\\\srv\\share"), 0},
      {WTEXT("\\\\"), 0},
      {WTEXT(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.root, RootLength(c.path)) << Narrow(c.path);
}

TEST(PathText, PrefixHelpers) {
  EXPECT_TRUE(HasLongUncPrefix(WTEXT("\\\\?\\uNc\\s")));
  EXPECT_FALSE(HasLongUncPrefix(WTEXT("\\\\?\\UNC")));  // no separator after UNC
  EXPECT_FALSE(HasLongPrefix(WTEXT("\\\\.\\x")));
  struct Case { const WChar* path; uint32_t serverPrefix; } cases[] = {
      {WTEXT("\\\\srv\\share"), 6},
      {WTEXT("\\\\?\\UNC\\srv\\share"), 12},
      {WTEXT("\\\\srv"), 0},                // no separator after the server
      {WTEXT("\\\\.\\pipe\\x"), 0},         // device paths name no server
      {WTEXT("\\\\?\\C:\\x"), 0},           // nor do long drive paths
      {WTEXT("C:\\x"), 0},
      {WTEXT("\\x\\y"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.serverPrefix, ServerPrefixLength(c.path)) << Narrow(c.path);
}

TEST(PathText, StreamColonIndex) {
  struct Case { const WChar* path; int colon; } cases[] = {
      {WTEXT("C:\\dir\\f.txt:x"), 12},
      {WTEXT("C:\\a:b\\c"), -1},           // the colon lies in an earlier component
      {WTEXT("C:x"), -1},                  // letter and colon at the start: a drive
      {WTEXT("f:x"), -1},
      {WTEXT("f.txt::$DATA"), 5},          // the first colon of the last component
      {WTEXT("C::x"), 2},                  // a stream on the drive itself
      {WTEXT("C:\\:x"), 3},
      {WTEXT("ab:x"), 2},                  // two letters are no drive
      {WTEXT("\\\\?\\C:\\f:x"), 8},
      {WTEXT(""), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.colon, StreamColonIndex(c.path)) << Narrow(c.path);
}

TEST(PathText, BareDriveRootAndTrailingSlash) {
  EXPECT_TRUE(IsBareDriveRoot(WTEXT("C:\\")));
  EXPECT_TRUE(IsBareDriveRoot(WTEXT("\\\\?\\z:/")));
  EXPECT_FALSE(IsBareDriveRoot(WTEXT("C:\\a")));
  EXPECT_FALSE(IsBareDriveRoot(WTEXT("C:")));

  struct Case { const WChar* in; const WChar* out; } cases[] = {
      {WTEXT(""), WTEXT("")}, {WTEXT("a"), WTEXT("a\\")}, {WTEXT("a\\"), WTEXT("a\\")}, {WTEXT("a/"), WTEXT("a/")}};
  for (const Case& c : cases) {
    WideString s(c.in);
    EnsureTrailingSlash(s);
    EXPECT_EQ(WideString(c.out), s) << Narrow(c.in);
  }
  WideString empty;
  EXPECT_EQ(-1, LastSlash(empty));
}

TEST(PathText, CollapseDots) {
  struct Case { const WChar* in; const WChar* out; } cases[] = {  // out nullptr: fails
      {WTEXT("a\\b\\..\\c"), WTEXT("a\\c")},
      {WTEXT("a\\.\\b"), WTEXT("a\\b")},
      {WTEXT(".\\b"), WTEXT("b")},
      {WTEXT("."), WTEXT("")},
      {WTEXT("a\\."), WTEXT("a")},
      {WTEXT("a\\b\\.."), WTEXT("a")},
      {WTEXT("x\\..\\"), WTEXT("")},
      {WTEXT("a\\.."), WTEXT("")},
      {WTEXT("a/b/../c"), WTEXT("a/c")},      // separators keep their characters
      {WTEXT("a\\b\\\\..\\c"), WTEXT("a\\c")},  // doubled separator before ".."
      {WTEXT("a\\b\\c\\..\\..\\d"), WTEXT("a\\d")},
      {WTEXT(".a\\...\\b."), WTEXT(".a\\...\\b.")},  // dots inside names are ordinary
      {WTEXT("a\\..b"), WTEXT("a\\..b")},
      {WTEXT(".."), nullptr},
      {WTEXT("\\.."), nullptr},
      {WTEXT("a\\..\\.."), nullptr},
      {WTEXT("..\\a"), nullptr},
  };
  for (const Case& c : cases) {
    WideString s(c.in);
    bool ok = CollapseDots(s);
    EXPECT_EQ(c.out != nullptr, ok) << Narrow(c.in);
    if (ok && c.out) {
      EXPECT_EQ(Narrow(c.out), Narrow(s)) << Narrow(c.in);
    }
  }
}

struct AbsoluteCase {
  const WChar* base;  // nullptr: the current folder, C:\work\dir in these tests
  const WChar* path;
  const WChar* result;  // nullptr: the operation fails
};

const WChar* g_fakeCurrent = nullptr;
bool FakeCurrentFolder(WideString& folder) {
  if (!g_fakeCurrent) return false;
  folder = g_fakeCurrent;
  return true;
}

class AbsolutePath : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeCurrent = WTEXT("C:\\work\\dir");
    SetCurrentFolderReaderForTest(FakeCurrentFolder);
  }
  void TearDown() override { SetCurrentFolderReaderForTest(nullptr); }
};

TEST_F(AbsolutePath, Table) {
  AbsoluteCase cases[] = {
      {nullptr, WTEXT("sub\\f.txt"), WTEXT("C:\\work\\dir\\sub\\f.txt")},
      {nullptr, WTEXT("..\\f.txt"), WTEXT("C:\\work\\f.txt")},
      {nullptr, WTEXT("..\\..\\f"), WTEXT("C:\\f")},
      {nullptr, WTEXT("..\\..\\..\\f"), nullptr},      // above the drive root
      {nullptr, WTEXT("\\x\\.\\y"), WTEXT("\\x\\y")},  // rooted: keeps its root, no drive added
      {nullptr, WTEXT("C:x"), WTEXT("C:\\work\\dir\\C:x")},  // drive-relative is relative text
      {nullptr, WTEXT("C:\\x\\..\\y"), WTEXT("C:\\y")},
      {nullptr, WTEXT("C:\\.."), WTEXT("C:\\..")},     // above the root: kept, success
      {nullptr, WTEXT("C:\\a\\b"), WTEXT("C:\\a\\b")},
      {nullptr, WTEXT("\\\\srv\\share\\a\\..\\b"), WTEXT("\\\\srv\\share\\b")},
      {nullptr, WTEXT("\\\\?\\C:\\a\\.\\b"), WTEXT("\\\\?\\C:\\a\\b")},
      {WTEXT("D:\\base"), WTEXT("f"), WTEXT("D:\\base\\f")},
      {WTEXT("D:\\base\\"), WTEXT("..\\f"), WTEXT("D:\\f")},
      {WTEXT("\\\\srv\\share\\d"), WTEXT("..\\x"), WTEXT("\\\\srv\\share\\x")},
      {WTEXT("\\\\srv\\share\\d"), WTEXT("..\\..\\x"), nullptr},  // above the share root
      {WTEXT("\\\\?\\C:\\w"), WTEXT("f"), WTEXT("\\\\?\\C:\\w\\f")},
      {WTEXT("\\\\?\\UNC\\srv\\share"), WTEXT("f"), WTEXT("\\\\?\\UNC\\srv\\share\\f")},
      {WTEXT("relative\\base"), WTEXT("f"), nullptr},   // a base without a root
      {WTEXT("\\\\srv"), WTEXT("f"), nullptr},          // an incomplete share base
      {WTEXT("\\\\?\\C:"), WTEXT("f"), WTEXT("\\\\?\\C:\\f")},  // the slash the base gets completes it
      {WTEXT(""), WTEXT("f"), nullptr},
  };
  for (const AbsoluteCase& c : cases) {
    WideString result;
    bool ok = ToAbsolutePath(c.base, c.path, result);
    std::string row = Narrow(c.base ? c.base : WTEXT("<current>")) + " + " + Narrow(c.path);
    EXPECT_EQ(c.result != nullptr, ok) << row;
    if (ok && c.result) {
      EXPECT_EQ(Narrow(c.result), Narrow(result)) << row;
    }
  }
}

TEST_F(AbsolutePath, UnreadableCurrentFolderFailsOnlyRelativePaths) {
  g_fakeCurrent = nullptr;
  WideString result;
  EXPECT_FALSE(ToAbsolutePath(nullptr, WTEXT("f"), result));
  EXPECT_TRUE(ToAbsolutePath(nullptr, WTEXT("C:\\f"), result));
}

TEST_F(AbsolutePath, Split) {
  struct Case { const WChar* path; const WChar* folder; const WChar* name; bool ok; } cases[] = {
      {WTEXT("C:\\a\\b.exe"), WTEXT("C:\\a\\"), WTEXT("b.exe"), true},
      {WTEXT("x.exe"), WTEXT("C:\\work\\dir\\"), WTEXT("x.exe"), true},
      {WTEXT("C:\\a\\..\\b.exe"), WTEXT("C:\\"), WTEXT("b.exe"), true},
      {WTEXT("..\\..\\..\\x.exe"), WTEXT("..\\..\\..\\"), WTEXT("x.exe"), false},  // split as given
  };
  g_fakeCurrent = WTEXT("C:\\work\\dir");
  for (const Case& c : cases) {
    WideString folder, name;
    EXPECT_EQ(c.ok, SplitAbsolutePath(c.path, folder, name)) << Narrow(c.path);
    EXPECT_EQ(Narrow(c.folder), Narrow(folder)) << Narrow(c.path);
    EXPECT_EQ(Narrow(c.name), Narrow(name)) << Narrow(c.path);
  }
  g_fakeCurrent = WTEXT("C:\\w");
  WideString folder, name;
  EXPECT_TRUE(SplitAbsolutePath(WTEXT("x.exe"), folder, name));
  EXPECT_EQ("C:\\w\\", Narrow(folder));
  EXPECT_EQ("x.exe", Narrow(name));
}

}  // namespace
