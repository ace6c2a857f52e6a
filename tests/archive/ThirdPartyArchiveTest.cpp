// libarchive's 7z test archives, made by other writers, read with our reader:
// the supported ones byte for byte as bsdtar extracts them, encrypted and
// foreign methods as "unsupported method", damaged ones as clean errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/Utf.h"
#include "tests/archive/RoundTripReader.h"
#include "tests/archive/WriterTestSupport.h"

#ifndef THIRD_PARTY_ARCHIVES
#error THIRD_PARTY_ARCHIVES must name the folder scripts/fetch-test-archives.sh fills
#endif

namespace {

using namespace writer_test;

enum class Expect {
  kExtracts,           // every item OK, same bytes as bsdtar
  kUnsupportedMethod,  // opens; every item with data: unsupported method
  kPartlyEncrypted,    // opens; the plain item OK, the encrypted one unsupported
  kOpenFails,          // does not open, with openStatus
};

// openStatus is compared only for kOpenFails; for the other rows the test itself demands kOk.
struct Archive {
  const char* file;
  Expect expect;
  OpenStatus openStatus;
};

// googletest finds this by argument-dependent lookup, so it must stay in Archive's namespace.
// Failures then show the file name instead of the raw bytes of the struct.
void PrintTo(const Archive& a, std::ostream* os) { *os << a.file; }

// Each row becomes one test case, and EveryFetchedArchiveIsClassified holds the table against the
// folder in both directions, so a row and its file must be added or removed together.
const Archive kArchives[] = {
    {"bcj2_copy_1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_copy_2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_copy_lzma.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_lzma1_1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_lzma1_2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_lzma2_1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_lzma2_2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj_copy.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj_lzma1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj_lzma2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"copy.7z", Expect::kExtracts, OpenStatus::kOk},
    {"copy_2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"delta4_lzma1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"delta4_lzma2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"delta_lzma1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"delta_lzma2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"empty_archive.7z", Expect::kExtracts, OpenStatus::kOk},
    {"empty_file.7z", Expect::kExtracts, OpenStatus::kOk},
    {"lzma1.7z", Expect::kExtracts, OpenStatus::kOk},
    {"lzma1_2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"lzma1_lzma2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"lzma2.7z", Expect::kExtracts, OpenStatus::kOk},
    {"packinfo_digests.7z", Expect::kExtracts, OpenStatus::kOk},
    {"symbolic_name.7z", Expect::kExtracts, OpenStatus::kOk},
    {"bcj2_bzip2.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"bcj2_deflate.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"bcj_bzip2.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"bcj_deflate.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"bzip2.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"deflate.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"ppmd.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"encryption.7z", Expect::kUnsupportedMethod, OpenStatus::kOk},
    {"encryption_partially.7z", Expect::kPartlyEncrypted, OpenStatus::kOk},
    // The header itself is encrypted: nothing to list.
    {"encryption_header.7z", Expect::kOpenFails, OpenStatus::kUnsupportedFeature},
    // Version bytes "00" in ASCII (major 0x30): not an archive version this reader knows.
    {"malformed.7z", Expect::kOpenFails, OpenStatus::kUnsupportedFeature},
    {"malformed2.7z", Expect::kOpenFails, OpenStatus::kUnsupportedFeature},
};

std::string ArchivePath(const char* file) { return std::string(THIRD_PARTY_ARCHIVES) + "/" + file; }

// What bsdtar extracted for one item: the file's bytes, or a link's target.
std::vector<uint8_t> BsdtarContent(const std::string& path, bool* found) {
  // The link check comes first because reading the path as a file would follow the link and return
  // the content of its target file. With an error_code, a missing path yields false instead of
  // throwing and falls through to the plain read, which reports through found.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    *found = true;
    std::string target = std::filesystem::read_symlink(path, ec).string();
    return std::vector<uint8_t>(target.begin(), target.end());
  }
  return ReadFileBytes(path, found);
}

class ThirdParty : public testing::TestWithParam<Archive> {};

TEST_P(ThirdParty, ReaderAgreesWithBsdtar) {
  const Archive& a = GetParam();
  std::string path = ArchivePath(a.file);
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: run scripts/fetch-test-archives.sh";
  ReadResult r = ReadArchive(path);
  // Such an archive lists nothing, so the test ends here and bsdtar is not run.
  if (a.expect == Expect::kOpenFails) {
    EXPECT_EQ(r.open, a.openStatus);
    return;
  }
  ASSERT_EQ(r.open, OpenStatus::kOk);
  // Holds for the unsupported archives too: a method the reader lacks must show in the item's
  // status, not fail the whole extraction.
  ASSERT_EQ(r.extract, ExtractStatus::kOk);

  ScratchDir dir;
  std::string output;
  // The exit code is not tested. A file that bsdtar failed to write is caught in the loop below,
  // which adds this output to the message.
  RunCommand("bsdtar -xf " + ShellQuote(path) + " -C " + ShellQuote(dir.Path()), &output);
  size_t ok = 0, unsupported = 0;
  for (const ReadItem& item : r.items) {
    std::string name = Utf16ToUtf8Lenient(item.name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(item.ended);
    if (item.status == ItemStatus::kUnsupportedMethod) {
      // An item without a stream needs no decoder, so it has no reason to be reported as
      // unsupported.
      EXPECT_TRUE(item.info.hasStream);
      ++unsupported;
      continue;
    }
    // A third status, such as damage, is wrong for all the classes that get this far.
    ASSERT_EQ(item.status, ItemStatus::kOk);
    ++ok;
    // Counted as OK, but a deletion marker leaves no file to compare.
    if (item.info.isDeletion) continue;
    if (item.info.isFolder) {
      EXPECT_TRUE(std::filesystem::is_directory(dir / name));
      continue;
    }
    bool found = false;
    // For a symbolic link the archive stores the target path as the item's data, so that text is
    // what gets compared.
    std::vector<uint8_t> expected = BsdtarContent(dir / name, &found);
    EXPECT_TRUE(found) << "bsdtar did not extract it:\n" << output;
    EXPECT_TRUE(item.data == expected) << item.data.size() << " bytes, bsdtar " << expected.size();
  }
  // Counts the items with data whatever their status, as the reference for the unsupported count.
  size_t withData = 0;
  for (const ReadItem& item : r.items) withData += item.info.hasStream ? 1 : 0;
  switch (a.expect) {
    case Expect::kExtracts: EXPECT_EQ(unsupported, 0u); break;
    case Expect::kUnsupportedMethod:
      // As unsupported items were checked to have a stream, equal counts mean that each item with
      // data was refused: of three items with two streams, exactly 2. The check above zero keeps
      // an archive without data from passing as 0 == 0.
      EXPECT_EQ(unsupported, withData);
      EXPECT_GT(unsupported, 0u);
      break;
    case Expect::kPartlyEncrypted:
      // Exact counts, so the archive may hold just one encrypted and one readable item; a folder
      // would also count as OK and break this.
      EXPECT_EQ(unsupported, 1u);
      EXPECT_EQ(ok, 1u);
      break;
    // Already returned above; listed so that the switch names each enumerator.
    case Expect::kOpenFails: break;
  }
}

// googletest wants unique test names made of letters, digits and underscores. Replacing other
// characters can make two names equal: a-b.7z and a.b.7z would both become a_b.
INSTANTIATE_TEST_SUITE_P(Libarchive, ThirdParty, testing::ValuesIn(kArchives),
                         [](const testing::TestParamInfo<Archive>& info) {
                           std::string name = info.param.file + std::string("").size();
                           // Three characters is the length of the .7z ending, which all files in
                           // the table have.
                           name = name.substr(0, name.size() - 3);
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A newer libarchive may bring archives nobody has classified yet.
TEST(ThirdPartyCatalogue, EveryFetchedArchiveIsClassified) {
  std::set<std::string> known;
  for (const Archive& a : kArchives) known.insert(a.file);
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(THIRD_PARTY_ARCHIVES)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".7z") continue;
    ++seen;
    EXPECT_TRUE(known.count(name)) << name << " is not in the table";
  }
  // The loop showed that each file found is in the table. Equal counts then rule out the reverse,
  // a row whose file is absent.
  EXPECT_EQ(seen, known.size());
}

// Damage every byte of a few real archives in turn, and cut them short: the
// reader must fail cleanly, and never call an item OK whose bytes differ.
TEST(ThirdPartyDamage, NoDamagedByteGivesWrongDataMarkedOk) {
  const char* const files[] = {"copy_2.7z", "lzma1_lzma2.7z", "packinfo_digests.7z", "empty_file.7z"};
  ScratchDir dir;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    ReadResult good = ReadArchive(ArchivePath(file));
    // The undamaged result is the reference for all comparisons below, so it has to be good
    // itself.
    ASSERT_EQ(good.extract, ExtractStatus::kOk);
    std::vector<uint8_t> bytes = ReadFileBytes(ArchivePath(file));
    size_t failures = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
      std::vector<uint8_t> damaged = bytes;
      // XOR with a nonzero value changes the byte whatever it was: 0x00 becomes 0x55 and 0x37
      // becomes 0x62.
      damaged[at] ^= 0x55;
      ASSERT_TRUE(WriteFileBytes(dir / "d.7z", damaged));
      ReadResult r = ReadArchive(dir / "d.7z");
      if (r.open != OpenStatus::kOk) {
        // The damaged file can still be read in full, so the refusal must name the content, not a
        // failure to read.
        EXPECT_NE(r.open, OpenStatus::kReadError) << "byte " << at;
        ++failures;
        continue;
      }
      // Items are paired by index below, which needs lists of equal length.
      ASSERT_EQ(r.items.size(), good.items.size()) << "byte " << at;
      bool anyBad = false;
      for (size_t i = 0; i < r.items.size(); ++i) {
        if (r.items[i].status == ItemStatus::kOk)
          EXPECT_TRUE(r.items[i].data == good.items[i].data) << "byte " << at << ", item " << i;
        else
          anyBad = true;
      }
      // At most one per damaged position, however many items went bad, so that the total can be
      // held against the number of bytes.
      failures += anyBad ? 1 : 0;
    }
    // Nearly every byte is covered by a CRC; only the version's minor byte
    // and the like may change without notice.
    EXPECT_GE(failures, bytes.size() - 8);

    // The cuts fall around the 32-byte start header: nothing, the 6-byte signature alone, one byte
    // short, and the complete header with nothing after it. The last two lose half of the file and
    // its final byte. Spelling out size_t gives the list one type, which the loop needs.
    for (size_t keep : {size_t{0}, size_t{6}, size_t{31}, size_t{32}, bytes.size() / 2, bytes.size() - 1}) {
      ASSERT_TRUE(WriteFileBytes(dir / "d.7z", std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep)));
      ReadResult r = ReadArchive(dir / "d.7z");
      // Below 32 bytes there is no complete start header to recognise. From 32 on the archive is
      // recognised, but the header it points to is cut off or gone, which counts as damage.
      EXPECT_EQ(r.open, keep < 32 ? OpenStatus::kNoArchive : OpenStatus::kHeadersError) << "cut at " << keep;
    }
  }
}

}  // namespace
