// Archives written by independent 7z writers (py7zr, bsdtar) at test time:
// every method and filter they can write is read back byte for byte with its
// names, times and attributes; the methods this reader lacks are reported per
// item as unsupported.
#include <gtest/gtest.h>

#include <utime.h>

#include <filesystem>
#include <map>

#include "ReaderTestSupport.h"

using namespace reader_test;

namespace {

// As a FILETIME this is 17000000000000000 + 116444736000000000 = 133444736000000000, the value
// ExpectTree compares with.
const int64_t kFileTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// The source tree every archive is made from: name -> content (folders end in '/').
std::map<std::string, std::vector<uint8_t>> SourceTree() {
  return {
      {"text.txt", TextPayload(300000)},
      {"code/app.bin", CodePayload(200000)},
      {"noise.bin", NoisePayload(70000)},
      {"empty.txt", {}},
      {"emptydir/", {}},
      {"\xC3\xBC" "n\xC3\xAF/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt", TextPayload(1000, 7)},
  };
}

class ThirdPartyArchives : public ::testing::Test {
 protected:
  // Builds the tree on disk anew for each test. A trailing slash in the key is the only mark of a
  // folder.
  void SetUp() override {
    for (const auto& entry : SourceTree()) {
      std::string path = source_ / entry.first;
      if (entry.first.back() == '/') {
        std::filesystem::create_directories(path);
      } else {
        WriteFile(path, entry.second);
        // The times are set after the content, because writing the file would move its
        // modification time to now.
        utimbuf times = {kFileTime, kFileTime};
        utime(path.c_str(), &times);
      }
    }
  }

  // The script path is a macro joined to the neighbouring string literals, so the build has to
  // define it as a quoted string. A failed command is only an EXPECT here: gtest's ASSERT macros
  // return without a value and don't compile in a function that returns one.
  std::vector<uint8_t> Py7zr(const std::string& method) {
    std::string out = scratch_ / (method + ".7z");
    EXPECT_EQ(0, reader_test::Run("/usr/bin/python3 " READER_FIXTURE_SCRIPT " " + out + " " + method + " " +
                                  source_.Path()))
        << method;
    return ReadFile(out);
  }

  // Changing into the source folder first makes the stored names relative, such as "code/app.bin",
  // which is how ExpectTree looks them up.
  std::vector<uint8_t> Bsdtar(const std::string& compression) {
    std::string out = scratch_ / ("bsdtar-" + compression + ".7z");
    // -a picks the 7z format from the archive's suffix.
    EXPECT_EQ(0, reader_test::Run("cd " + source_.Path() + " && bsdtar -a --options compression=" + compression +
                     " -cf " + out + " *"))
        << compression;
    return ReadFile(out);
  }

  // Every source entry is in the archive with its data, time and kind.
  void ExpectTree(const Outcome& out, const std::string& what) {
    // A failed ASSERT leaves only this function, so the loops that call it still go on to the next
    // method.
    ASSERT_EQ(OpenStatus::kOk, out.open) << what;
    ASSERT_EQ(ExtractStatus::kOk, out.extract) << what;
    for (const auto& entry : SourceTree()) {
      bool folder = entry.first.back() == '/';
      // "emptydir/" is looked up as "emptydir", since the slash marks folders in the table only.
      std::string name = folder ? entry.first.substr(0, entry.first.size() - 1) : entry.first;
      const Extracted* item = out.Find(name);
      ASSERT_NE(nullptr, item) << what << ": " << name;
      EXPECT_TRUE(item->ended) << what << ": " << name;
      EXPECT_EQ(ItemStatus::kOk, item->status) << what << ": " << name;
      EXPECT_EQ(folder, item->isFolder) << what << ": " << name;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing the payloads.
      EXPECT_TRUE(item->data == entry.second) << what << ": " << name << " differs";
      ASSERT_TRUE(item->attributesDefined) << what << ": " << name;
      // Bit 0x10 is the Windows directory attribute and has to agree with the item's kind.
      EXPECT_EQ(folder, (item->attributes & 0x10) != 0) << what << ": " << name;
      // Folder times are not compared, because SetUp gives a fixed time to files only.
      if (!folder) {
        EXPECT_TRUE(item->modifiedDefined) << what << ": " << name;
        EXPECT_EQ(FileTimeOf(kFileTime), item->modified) << what << ": " << name;
      }
    }
    EXPECT_EQ(out.total, out.completed) << what;
  }

  // Archives go to a folder of their own, so they never become part of the tree being packed.
  ScratchDir scratch_;
  ScratchDir source_;
};

}  // namespace

TEST_F(ThirdPartyArchives, EveryMethodPy7zrWritesIsReadBack) {
  const char* methods[] = {"copy", "lzma", "lzma2", "delta", "bcj", "bcj-lzma", "bcj-copy", "delta-bcj",
                           "ppc", "ia64", "arm", "armt", "sparc"};
  for (const char* method : methods) ExpectTree(ExtractAll(Py7zr(method)), method);
}

TEST_F(ThirdPartyArchives, EveryMethodBsdtarWritesIsReadBack) {
  const char* methods[] = {"store", "lzma1", "lzma2"};
  for (const char* method : methods) ExpectTree(ExtractAll(Bsdtar(method)), std::string("bsdtar ") + method);
}

TEST_F(ThirdPartyArchives, MissingMethodsAreUnsupportedPerItem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
  } cases[] = {
      {"py7zr bzip2", Py7zr("bzip2")},
      {"py7zr deflate", Py7zr("deflate")},
      {"py7zr encrypted data", Py7zr("aes")},
      {"bsdtar ppmd", Bsdtar("ppmd")},
      {"bsdtar bzip2", Bsdtar("bzip2")},
      {"bsdtar deflate", Bsdtar("deflate")},
  };
  for (const Case& c : cases) {
    Outcome out = ExtractAll(c.archive);
    ASSERT_EQ(OpenStatus::kOk, out.open) << c.what;
    ASSERT_EQ(ExtractStatus::kOk, out.extract) << c.what;
    // Archives may hold more items than the table, for instance an entry for the parent folder
    // "code".
    ASSERT_GE(out.items.size(), SourceTree().size()) << c.what;
    for (const Extracted& item : out.items) {
      // Zero-length files stored as substreams share their folder's fate.
      EXPECT_EQ(item.hasStream ? ItemStatus::kUnsupportedMethod : ItemStatus::kOk, item.status) << c.what << ": " << item.name;
      // An unsupported item must not deliver partial output either.
      EXPECT_TRUE(item.data.empty()) << c.what << ": " << item.name;
    }
  }
}

// Unlike the "aes" case above, which opens and then fails per item, this archive already fails in
// Open.
TEST_F(ThirdPartyArchives, EncryptedHeaderCannotBeOpened) {
  EXPECT_EQ(OpenStatus::kUnsupportedFeature, ExtractAll(Py7zr("aes-header")).open);
}
