// Choosing the payload: --exclude patterns, a --files list and followed links,
// on a real folder tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/payload/PathFilter.h"
#include "tools/builder/payload/PayloadChoice.h"

namespace {

namespace fs = std::filesystem;

TEST(BuilderPayloadChoice, ExcludePatterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool isFolder;
    bool excluded;
  };
  const Case cases[] = {
      {"*.pdb", "app.pdb", false, true},
      {"*.pdb", "bin/x64/app.pdb", false, true},            // a name pattern matches at any depth
      {"*.pdb", "app.pdb.txt", false, false},
      {".git", ".git", true, true},
      {".git", "src/.git/HEAD", false, true},               // below an excluded folder
      {".git", "src/.gitignore", false, false},
      {"?.log", "a.log", false, true},
      {"?.log", "ab.log", false, false},
      {"?.txt", "\xC3\xA4.txt", false, true},               // ? is one character, not one byte
      {"bin/*.pdb", "bin/app.pdb", false, true},            // with "/": from the top
      {"bin/*.pdb", "sub/bin/app.pdb", false, false},
      {"bin/*", "bin/x64/app.exe", false, true},            // bin/x64 matched, its contents go along
      {"*", "bin/app.exe", false, true},
      {"/build", "build", true, true},                      // a leading "/" anchors a name
      {"/build", "src/build", true, false},
      {"docs/**/*.tmp", "docs/a.tmp", false, true},         // ** may stand for no folder
      {"docs/**/*.tmp", "docs/a/b/c.tmp", false, true},
      {"docs/**/*.tmp", "docs/a/b/c.txt", false, false},
      {"**/cache", "a/b/cache", true, true},
      {"logs/", "logs", true, true},                        // a trailing "/": folders only
      {"logs/", "logs", false, false},
      {"bin\\*.pdb", "bin/app.pdb", false, true},           // "\" counts as "/"
      {"README", "readme", false, false},                   // letter case counts
      {"a*b*c", "aXbYbZc", false, true},
      {"a*b*c", "aXbYc.d", false, false},
      {"*a", "bab", false, false},                          // a star must take the last "a" along
      {"*\xC3\xA4", "x\xC3\xA4\xC3\xA4", false, true},        // a star goes on by whole characters
      {"a/**/**/b", "a/b", false, true},
      {"**/x/**/y", "x/x/z/y", false, true},
      {"**/x/y", "x/x/z/y", false, false},
  };
  // Patterns that try every way to split a long name or a deep path, were the
  // matcher to go back to an earlier star: each row must finish at once.
  const std::string many(200, 'a');
  std::string deep, deepPattern;
  for (int i = 0; i < 120; ++i) deep += "d/";
  for (int i = 0; i < 16; ++i) deepPattern += "**/";
  const std::vector<Case> slow = {
      {"a*a*a*a*a*a*a*a*a*a*a*a*b", many.c_str(), false, false},
      {"a*a*a*a*a*a*a*a*a*a*a*a*a", many.c_str(), false, true},
      {"*?*?*?*?*?*?*?*?*?*?*?*b", many.c_str(), false, false},
  };
  const std::string deepB = deep + "b", deepC = deep + "c", deepPatternB = deepPattern + "b";
  const std::string deepPatternDB = deepPattern + "d/" + deepPattern + "b";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), slow.begin(), slow.end());
  all.push_back({deepPatternB.c_str(), deepC.c_str(), false, false});
  all.push_back({deepPatternB.c_str(), deepB.c_str(), false, true});
  all.push_back({deepPatternDB.c_str(), deepC.c_str(), false, false});
  for (const Case& c : all) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.path);
    builder::PathFilter filter;
    builder::Diagnostics d;
    ASSERT_TRUE(filter.Add(c.pattern, &d)) << d.FirstError();
    EXPECT_EQ(filter.Excludes(c.path, c.isFolder), c.excluded);
  }
  for (const char* bad : {"", "/", "a//b", "bin/"  "/x"}) {
    builder::PathFilter filter;
    builder::Diagnostics d;
    EXPECT_FALSE(filter.Add(bad, &d)) << bad;
  }
}

class PayloadChoiceScan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"setup.exe", "app/main.dll", "app/main.pdb", "app/lang/de.txt", "app/lang/fr.txt",
                             ".git/HEAD", "docs/guide.txt"})
      builder_test::WriteFile(scratch_ / "payload" / file, "x");
  }

  // The scanned item paths, or "error: ..." with the first error.
  std::string Scan(const builder::PayloadChoice& choice) {
    builder::Diagnostics d;
    std::vector<builder::PayloadItem> items;
    if (!builder::ScanChosenPayload(scratch_ / "payload", choice, &items, &d)) return "error: " + d.FirstError();
    std::string paths;
    for (const builder::PayloadItem& item : items) paths += (paths.empty() ? "" : " ") + item.archivePath;
    return paths;
  }

  builder_test::ScratchFolder scratch_;
};

TEST_F(PayloadChoiceScan, ExcludeAndFileListTogether) {
  builder::PayloadChoice choice;
  choice.exclude = {".git", "*.pdb"};
  EXPECT_EQ(Scan(choice), "app app/lang app/lang/de.txt app/lang/fr.txt app/main.dll docs docs/guide.txt setup.exe");
  // A listed folder brings its contents; the folders on the way to a listed
  // file come as folders; blank lines, CRLF and "./" are allowed.
  builder_test::WriteFile(scratch_ / "list.txt", "\xEF\xBB\xBFsetup.exe\r\n\r\n./app/lang\r\n  \ndocs\\guide.txt\n");
  choice.fileList = scratch_ / "list.txt";
  choice.exclude = {"fr.txt"};
  EXPECT_EQ(Scan(choice), "app app/lang app/lang/de.txt docs docs/guide.txt setup.exe");
}

// A pattern that excludes nothing is most often a misspelt name: it is named,
// while one that only matches what another pattern matched as well is not.
TEST_F(PayloadChoiceScan, PatternsThatMatchNothingAreNamed) {
  builder::PayloadChoice choice;
  choice.exclude = {"*.pbd", ".git", "*.pdb", "app/*.pdb", "docs/**/missing"};
  builder::Diagnostics d;
  std::vector<builder::PayloadItem> items;
  ASSERT_TRUE(builder::ScanChosenPayload(scratch_ / "payload", choice, &items, &d)) << d.FirstError();
  std::vector<std::string> expected = {"--exclude \"*.pbd\" matched nothing in the payload",
                                       "--exclude \"docs/**/missing\" matched nothing in the payload"};
  EXPECT_EQ(d.Warnings(), expected);
}

TEST_F(PayloadChoiceScan, FileListFaultsNameTheLine) {
  struct Case {
    const char* list;
    const char* errorHas;
  };
  const Case cases[] = {
      {"setup.exe\n\napp/missing.dll\n", "list.txt:3: \"app/missing.dll\" is not in the payload folder"},
      {"setup.exe\n../outside.txt\n", "list.txt:2: \"../outside.txt\" leaves the payload folder"},
      {"/etc/passwd\n", "list.txt:1: \"/etc/passwd\" is not relative to the payload folder"},
      {"C:\\Windows\\notepad.exe\n", "list.txt:1: \"C:\\Windows\\notepad.exe\" is not relative"},
      {"./\n", "list.txt:1: \"./\" names no item"},
      {"setup\xFF.exe\n", "list.txt:1: not valid UTF-8"},
      {"\n\n", "list.txt: lists no path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    builder_test::WriteFile(scratch_ / "list.txt", c.list);
    builder::PayloadChoice choice;
    choice.fileList = scratch_ / "list.txt";
    std::string said = Scan(choice);
    EXPECT_NE(said.find(c.errorHas), std::string::npos) << said;
  }
  builder::PayloadChoice missing;
  missing.fileList = scratch_ / "none.txt";
  EXPECT_NE(Scan(missing).find("cannot read the file list"), std::string::npos);
}

// Linux links. The Windows build follows reparse points by the same rules
// (Wine shows a Linux link as one), but the links a test makes under Wine do
// not show in a listing, so the case is tested here only.
#ifndef _WIN32
TEST_F(PayloadChoiceScan, LinksAreRefusedOrFollowed) {
  fs::path payload = scratch_ / "payload";
  builder_test::WriteFile(scratch_ / "shared/common.dll", "shared");
  fs::create_symlink(scratch_ / "shared", payload / "app/shared");
  fs::create_symlink("../setup.exe", payload / "docs/setup-link.exe");
  builder::PayloadChoice choice;
  choice.exclude = {".git", "shared", "*-link.exe"};  // an excluded link is no fault
  EXPECT_EQ(Scan(choice), "app app/lang app/lang/de.txt app/lang/fr.txt app/main.dll app/main.pdb docs docs/guide.txt "
                          "setup.exe");
  choice.exclude = {".git"};
  EXPECT_NE(Scan(choice).find("app/shared\" is a symbolic link; the installer cannot recreate links (copy the target in its place, "
                              "or give --dereference)"),
            std::string::npos);
  choice.followLinks = true;
  EXPECT_EQ(Scan(choice),
            "app app/lang app/lang/de.txt app/lang/fr.txt app/main.dll app/main.pdb app/shared app/shared/common.dll "
            "docs docs/guide.txt docs/setup-link.exe setup.exe");
  builder::Diagnostics d;
  std::vector<builder::PayloadItem> items;
  ASSERT_TRUE(builder::ScanChosenPayload(payload, choice, &items, &d)) << d.FirstError();
  for (const builder::PayloadItem& item : items) {
    if (item.archivePath == "docs/setup-link.exe") {
      EXPECT_EQ(item.size, 1u);  // the target's size, not the link's
    }
  }

  // A link to a folder above it would never end; one to nothing has no data.
  fs::create_symlink(payload / "app", payload / "app/lang/loop");
  EXPECT_NE(Scan(choice).find("app/lang/loop\" leads back to"), std::string::npos) << Scan(choice);
  fs::remove(payload / "app/lang/loop");
  fs::create_symlink(scratch_ / "gone", payload / "dangling");
  EXPECT_NE(Scan(choice).find("dangling\" is a symbolic link to nothing"), std::string::npos) << Scan(choice);
}
#endif

}  // namespace
