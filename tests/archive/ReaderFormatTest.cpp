// The reader's format rules on small hand-made archives: the number encoding,
// the signature search, the signature header checks, and a complete non-solid
// archive whose every byte is known.
#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdlib>
#include <cstring>

#include "ReaderTestSupport.h"
#include "archive/ByteReader.h"
#include "archive/CoderDictionary.h"

using namespace reader_test;

namespace {

// Two Copy folders ("hello\n" and "xyz"), an empty file and an empty folder,
// all with the time 2024-01-02 03:04:05 UTC and POSIX-style attributes.
const uint8_t kSmallArchive[] = {
    0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x03, 0xC5, 0x5C, 0xBF, 0x11, 0x09, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDE, 0x7D, 0x32, 0xFE,
    0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x0A, 0x78, 0x79, 0x7A, 0x01, 0x04, 0x06, 0x00, 0x02, 0x09, 0x06,
    0x03, 0x00, 0x07, 0x0B, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x06, 0x03, 0x00,
    0x08, 0x0A, 0x01, 0x20, 0x30, 0x3A, 0x36, 0x67, 0xBA, 0x8E, 0xEB, 0x00, 0x00, 0x05, 0x04, 0x0E,
    0x01, 0x30, 0x0F, 0x01, 0x80, 0x11, 0x11, 0x00, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00,
    0x65, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x14, 0x22, 0x01, 0x00, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x12, 0x22, 0x01, 0x00,
    0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01, 0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01,
    0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01, 0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01,
    0x13, 0x22, 0x01, 0x00, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x15, 0x12, 0x01, 0x00, 0x20, 0x80, 0xA4, 0x81, 0x20, 0x80, 0xA4, 0x81,
    0x20, 0x80, 0xA4, 0x81, 0x10, 0x80, 0xED, 0x41, 0x00, 0x00,
};

// Returns a fresh copy, so a test may alter its bytes without touching the shared constant. The
// 234 bytes are the 32-byte signature header, 9 bytes of data and a next header of 0xC1 = 193
// bytes.
std::vector<uint8_t> SmallArchive() { return std::vector<uint8_t>(kSmallArchive, kSmallArchive + sizeof kSmallArchive); }

// Stores value little-endian over four bytes that must already exist at that position.
void PutUInt32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Recomputes the start-header CRC after a test changed the signature header.
void FixStartCrc(std::vector<uint8_t>& bytes, size_t base) {
  // The CRC covers the 20 bytes from base + 12 on, so this has to run after the last change to
  // them; base is where the archive starts in the vector.
  PutUInt32(bytes, base + 8, lzma_crc32(bytes.data() + base + 12, 20, 0));
}

}  // namespace

TEST(ReaderFormat, NumbersDecodeInEveryLength) {
  // The leading one bits of the first byte tell how many bytes follow, least significant first,
  // and its remaining bits become the top of the value. C4 D7 FC has two leading ones: the two
  // bytes give 0xFCD7 = 64727, the remaining 4 adds 4 << 16 = 262144, and the sum is 326871.
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t value;
  } cases[] = {
      {{0x00}, 0},
      {{0x7F}, 0x7F},
      {{0x80, 0x80}, 0x80},
      {{0xBF, 0xFF}, 0x3FFF},
      {{0xC0, 0x00, 0x40}, 0x4000},
      {{0xC4, 0xD7, 0xFC}, 326871},
      {{0xE0, 0x00, 0x00, 0x20}, 0x200000},
      {{0x80, 0x05}, 5},  // not the shortest form, still valid
      {{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00FFFFFFFFFFFFFFull},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, UINT64_MAX},
  };
  for (const Case& c : cases) {
    ByteReader reader(c.bytes.data(), c.bytes.size());
    uint64_t value = 0;
    EXPECT_TRUE(reader.ReadNumber(&value)) << c.value;
    EXPECT_EQ(c.value, value);
    // Nothing may be left over, or the next field of a header would be read from the wrong place.
    EXPECT_EQ(0u, reader.Remaining());
    // One byte short: the read fails instead of running past the end.
    ByteReader shortReader(c.bytes.data(), c.bytes.size() - 1);
    EXPECT_FALSE(shortReader.ReadNumber(&value)) << c.value;
  }
}

// The dictionary an LZMA2 property byte stands for, against liblzma's own
// reading of it; a byte over 40 no decoder accepts stands for none.
TEST(ReaderFormat, Lzma2DictionaryAsLiblzmaReadsIt) {
  // The loop covers each valid code, 0 to 40, and the first invalid one. Code 40 is special: it
  // stands for 4 GiB minus one byte instead of following the doubling pattern.
  for (unsigned p = 0; p <= 41; ++p) {
    uint8_t property = uint8_t(p);
    lzma_filter filter = {LZMA_FILTER_LZMA2, nullptr};
    lzma_ret ret = lzma_properties_decode(&filter, nullptr, &property, 1);
    // A failed decode leaves no options block, so there is nothing to free on this path.
    if (p > 40) {
      EXPECT_NE(ret, LZMA_OK) << p;
      EXPECT_EQ(Lzma2DictionarySize(property), 0u) << p;
      continue;
    }
    // The options are dereferenced next, so a failure has to stop the test here.
    ASSERT_EQ(ret, LZMA_OK) << p;
    EXPECT_EQ(Lzma2DictionarySize(property), static_cast<lzma_options_lzma*>(filter.options)->dict_size) << p;
    // liblzma allocated the options with malloc because no allocator was passed; releasing them is
    // up to the caller.
    free(filter.options);
  }
  // An LZMA coder keeps it in properties 1..4; another length is no dictionary.
  CoderInfo lzma = {kMethodLzma, 1, 1, 5, {0x5D, 0x00, 0x00, 0x40, 0x00}, true};
  // Properties 1 to 4 are 00 00 40 00, little-endian 0x00400000, which is 4 MiB.
  EXPECT_EQ(CoderDictionarySize(lzma), 4u << 20);
  lzma.propertiesSize = 4;
  EXPECT_EQ(CoderDictionarySize(lzma), 0u);
}

TEST(ReaderFormat, SmallArchiveGivesItsItemsWithProperties) {
  Outcome out = ExtractAll(SmallArchive());
  ASSERT_EQ(OpenStatus::kOk, out.open);
  ASSERT_EQ(ExtractStatus::kOk, out.extract);
  ASSERT_EQ(4u, out.items.size());
  const char* names[] = {"a", "b", "e", "d"};
  const char* data[] = {"hello\n", "xyz", "", ""};
  // Items come in the order of the names in the header, with the folder last, so index 3 is the
  // one expected to be a folder.
  for (int i = 0; i < 4; i++) {
    const Extracted& item = out.items[i];
    EXPECT_EQ(names[i], item.name);
    EXPECT_EQ(std::string(data[i]), std::string(item.data.begin(), item.data.end()));
    EXPECT_EQ(ItemStatus::kOk, item.status);
    EXPECT_TRUE(item.modifiedDefined);
    // The time counts 100 ns steps from the year 1601: 2024-01-02 03:04:05 UTC is Unix time
    // 1704164645, plus 11644473600 seconds, times 10^7, which gives 133486382450000000, the
    // hexadecimal value here.
    EXPECT_EQ(0x01DA3D285848C080ull, item.modified);
    EXPECT_TRUE(item.attributesDefined);
    EXPECT_EQ(i == 3, item.isFolder);
    EXPECT_FALSE(item.isDeletion);
  }
  // The upper 16 bits hold the POSIX mode: 0x81A4 is octal 100644, a regular file, and 0x41ED
  // below is octal 40755, a directory.
  EXPECT_EQ(0x81A48020u, out.items[0].attributes);
  EXPECT_EQ(0x41ED8010u, out.items[3].attributes);
  // 6 bytes of "hello\n" and 3 of "xyz"; the empty file and the folder add nothing.
  EXPECT_EQ(9u, out.total);
  EXPECT_EQ(9u, out.completed);
}

TEST(ReaderFormat, ArchiveBehindOtherBytesIsFoundPastChanceSignatures) {
  std::vector<uint8_t> file(70000, 0x90);
  // The six signature bytes without a valid header after them, twice, one of
  // them across the search's 64 KiB block boundary.
  memcpy(&file[100], kSmallArchive, 6);
  // Bytes 65533 to 65538 put three signature bytes on each side of the boundary at 65536. The 0x90
  // filler behind both decoys cannot pass the start-header CRC, so the search has to go on after
  // them.
  memcpy(&file[65533], kSmallArchive, 6);
  std::vector<uint8_t> archive = SmallArchive();
  file.insert(file.end(), archive.begin(), archive.end());
  // The reader is opened directly because an Outcome does not carry the archive's offset. The
  // extraction further down then shows that data positions are counted from that offset too.
  MemoryInStream stream(file.data(), file.size());
  ArchiveReader reader;
  ASSERT_EQ(OpenStatus::kOk, reader.Open(&stream, nullptr));
  EXPECT_EQ(70000u, reader.ArchiveOffset());
  EXPECT_EQ(4u, reader.ItemCount());
  Outcome out = ExtractAll(file);
  ASSERT_EQ(4u, out.items.size());
  EXPECT_EQ("hello\n", std::string(out.items[0].data.begin(), out.items[0].data.end()));
}

TEST(ReaderFormat, SignatureMustStartWithinTheFirst8MiB) {
  // The limit applies to where the signature starts, not where it ends: at 0x7FFFFF only its first
  // byte lies within the first 8 MiB, and the archive still opens.
  struct Case {
    const char* what;
    size_t offset;
    OpenStatus expected;
  } cases[] = {
      {"last byte inside", 0x7FFFFF, OpenStatus::kOk},
      {"at 8 MiB", 0x800000, OpenStatus::kNoArchive},
      {"at 8 MiB + 1", 0x800001, OpenStatus::kNoArchive},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file(c.offset, 0);
    std::vector<uint8_t> archive = SmallArchive();
    file.insert(file.end(), archive.begin(), archive.end());
    EXPECT_EQ(c.expected, ExtractAll(file).open) << c.what;
  }
}

TEST(ReaderFormat, SignatureHeaderChecks) {
  // With fixCrc false the start-header CRC no longer matches, and the bytes do not count as an
  // archive at all. With it true the changed field gets past the CRC and meets its own check. Size
  // 0xC2 is one more than the real 0xC1, so the header would end at 32 + 9 + 194 = 235 in a file
  // of 234 bytes. Bytes 19 and 27 are the top bytes of the offset and the size.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    bool fixCrc;
    OpenStatus expected;
  } cases[] = {
      {"start-header CRC wrong", 8, 0x00, false, OpenStatus::kNoArchive},
      {"next header offset changed", 12, 0x08, false, OpenStatus::kNoArchive},
      {"major version 1", 6, 0x01, true, OpenStatus::kUnsupportedFeature},
      {"minor version 9 is fine", 7, 0x09, true, OpenStatus::kOk},
      {"next header CRC wrong", 28, 0x00, true, OpenStatus::kHeadersError},
      {"next header past the end", 20, 0xC2, true, OpenStatus::kHeadersError},
      {"next header offset huge", 19, 0xFF, true, OpenStatus::kHeadersError},
      {"next header size huge", 27, 0xFF, true, OpenStatus::kHeadersError},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> archive = SmallArchive();
    archive[c.at] = c.value;
    if (c.fixCrc) FixStartCrc(archive, 0);
    EXPECT_EQ(c.expected, ExtractAll(archive).open) << c.what;
  }
}

TEST(ReaderFormat, ArchiveWithoutItems) {
  std::vector<uint8_t> archive(kSmallArchive, kSmallArchive + 32);
  // Zeroes offset, size and CRC of the next header together, leaving an archive that has none. The
  // start-header CRC covers these bytes and is renewed afterwards.
  memset(&archive[12], 0, 20);
  FixStartCrc(archive, 0);
  Outcome out = ExtractAll(archive);
  EXPECT_EQ(OpenStatus::kOk, out.open);
  EXPECT_EQ(ExtractStatus::kOk, out.extract);
  EXPECT_TRUE(out.items.empty());
}

TEST(ReaderFormat, DamagedDataIsAPerItemCrcError) {
  std::vector<uint8_t> archive = SmallArchive();
  // Turns 'h' into 'i'. No header checksum covers the packed data, so the archive still opens, and
  // "xyz" is intact because it sits in a folder of its own.
  archive[0x20] ^= 0x01;  // first byte of "hello\n"
  Outcome out = ExtractAll(archive);
  ASSERT_EQ(OpenStatus::kOk, out.open);
  ASSERT_EQ(4u, out.items.size());
  EXPECT_EQ(ItemStatus::kCrcError, out.items[0].status);
  EXPECT_EQ(ItemStatus::kOk, out.items[1].status);
}

TEST(ReaderFormat, NoInputIsNoArchive) {
  // An empty input and one that is a single byte short of the 32-byte signature header.
  EXPECT_EQ(OpenStatus::kNoArchive, ExtractAll({}).open);
  EXPECT_EQ(OpenStatus::kNoArchive, ExtractAll(std::vector<uint8_t>(kSmallArchive, kSmallArchive + 31)).open);
}
