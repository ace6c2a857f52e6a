// Damaged and hostile input: cut-short files, flipped bytes, and hand-made
// headers with absurd counts and sizes. Every case must end in a clean open
// failure or per-item errors, never a crash, a hang, wrong data reported as good,
// or an allocation sized by a forged number.
#include <gtest/gtest.h>

#include <lzma.h>

#include "ReaderTestSupport.h"
#include "archive/writer/ArchiveWriter.h"

using namespace reader_test;
using archive_writer::ArchiveWriter;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;

namespace {

// Writes v little-endian over four bytes that must already exist: 0x11223344 at 8 puts 44 33 22 11
// into b[8] to b[11]. The vector is not grown, so it needs at least at + 4 bytes beforehand.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A complete archive from packed bytes and a next header, with correct CRCs.
std::vector<uint8_t> Assemble(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& header) {
  // The signature header takes 32 bytes, the packed data follows directly and the next header
  // comes last. The stored offset counts from byte 32, so it equals packed.size(): five packed
  // bytes put the next header at byte 37.
  std::vector<uint8_t> out(32, 0);
  const uint8_t signature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  std::copy(signature, signature + 8, out.begin());
  Put64(out, 12, packed.size());
  Put64(out, 20, header.size());
  Put32(out, 28, lzma_crc32(header.data(), header.size(), 0));
  // This CRC covers bytes 12 to 31, which hold the offset, the size and the next header's own CRC,
  // so it has to be computed after those three are in place.
  Put32(out, 8, lzma_crc32(out.data() + 12, 20, 0));
  out.resize(32 + packed.size() + header.size());
  std::copy(packed.begin(), packed.end(), out.begin() + 32);
  std::copy(header.begin(), header.end(), out.begin() + 32 + packed.size());
  return out;
}

// Joins the runs in order, so that a case can splice a shared eight-byte number into the middle of
// a header.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Header of one Copy folder (pack size packSize, unpack size unpackSize) holding
// one file "f" without CRC.
std::vector<uint8_t> OneCopyFile(uint8_t packSize, uint8_t unpackSize) {
  // Each size goes in as a single byte, which the number encoding allows only up to 0x7F; from
  // 0x80 on, the byte would announce further bytes and shift the meaning of the rest. Nothing ties
  // the sizes to the data given to Assemble, which lets a test declare lengths that do not fit it.
  return {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, packSize, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00,
          0x0C, unpackSize, 0x00, 0x00, 0x05, 0x01, 0x11, 0x05, 0x00, 'f', 0x00, 0x00, 0x00, 0x00, 0x00};
}

// The archive stays at a few thousand payload bytes because callers extract it again for each cut
// or flipped byte. The first payload fits the 3000-byte block size, while the first two together
// make 4000 and exceed it. The write is checked with EXPECT, since gtest's ASSERT macros need a
// function returning void.
std::vector<uint8_t> SampleArchive(const MethodChain& method, bool encodeHeader) {
  ScratchDir scratch;
  WriterOptions options;
  options.encodeHeader = encodeHeader;
  options.solidBlockSize = 3000;
  ArchiveWriter writer(options);
  writer.SetMethod(method);
  std::vector<uint8_t> a = TextPayload(2500), b = CodePayload(1500), c = NoisePayload(300);
  writer.AddFile("a.txt", a.data(), a.size());
  writer.AddFolder("dir");
  writer.AddFile("dir/b.bin", b.data(), b.size());
  writer.AddFile("c.bin", c.data(), c.size());
  writer.AddFile("empty", "", 0);
  EXPECT_TRUE(writer.WriteTo(scratch / "s.7z"));
  return ReadFile(scratch / "s.7z");
}

// Items reported OK must carry exactly the original data.
void ExpectNoSilentDamage(const Outcome& damaged, const Outcome& original, const std::string& what) {
  // A refused open is an accepted result and leaves no items to compare.
  if (damaged.open != OpenStatus::kOk) return;
  // A damaged size has to be caught as bad input, not end in an allocation that failed.
  EXPECT_NE(ExtractStatus::kOutOfMemory, damaged.extract) << what;
  for (const Extracted& item : damaged.items) {
    if (item.status != ItemStatus::kOk || item.isFolder) continue;
    // The damage may have hit the name itself. Find then gives null, and with no original to
    // compare against the item is passed over.
    const Extracted* good = original.Find(item.name);
    if (good && !good->isFolder) {
      EXPECT_TRUE(item.data == good->data) << what << ": " << item.name;
    }
  }
}

}  // namespace

TEST(ReaderDamage, EveryTruncationFailsCleanly) {
  for (bool encoded : {false, true}) {
    std::vector<uint8_t> archive = SampleArchive(MethodChain::Lzma2().UseBcj2(), encoded);
    // Lengths run from 0, the empty input, to one byte short of the whole archive; the full length
    // is left out because it would open.
    for (size_t length = 0; length < archive.size(); length++) {
      std::vector<uint8_t> cut(archive.begin(), archive.begin() + length);
      Outcome out = ExtractAll(cut);
      // The header sits at the end, so a cut archive never opens.
      EXPECT_NE(OpenStatus::kOk, out.open) << length;
    }
  }
}

TEST(ReaderDamage, FlippedBytesNeverPassAsGoodData) {
  struct Case {
    const char* what;
    MethodChain method;
    bool encoded;
  } cases[] = {
      {"LZMA2, plain header", MethodChain::Lzma2(), false},
      {"LZMA, packed header", MethodChain::Lzma(), true},
      {"BCJ2", MethodChain::Lzma2().UseBcj2(), false},
      {"Copy with Delta", MethodChain::Copy().AddFilter(archive_writer::FilterKind::Delta, 3), false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> archive = SampleArchive(c.method, c.encoded);
    Outcome original = ExtractAll(archive);
    // The undamaged outcome is the reference for each later comparison, so the test stops if it
    // did not open.
    ASSERT_EQ(OpenStatus::kOk, original.open) << c.what;
    for (size_t at = 0; at < archive.size(); at++) {
      // XOR with a nonzero mask always changes the byte: 0x01 flips the lowest bit, for a value
      // off by one, and 0xFF flips all eight, for a value far off.
      for (uint8_t mask : {0x01, 0xFF}) {
        // A fresh copy per flip keeps exactly one byte different from the original.
        std::vector<uint8_t> damaged = archive;
        damaged[at] ^= mask;
        ExpectNoSilentDamage(ExtractAll(damaged, 64u << 20), original,
                             std::string(c.what) + " at " + std::to_string(at));
      }
    }
  }
}

TEST(ReaderDamage, DataErrorsArePerItem) {
  const std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  // An LZMA2 stream of one uncompressed chunk ("hello") and its end byte.
  const std::vector<uint8_t> lzma2 = {0x01, 0x00, 0x04, 'h', 'e', 'l', 'l', 'o', 0x00};
  // Builds the same kind of header as OneCopyFile, but for an LZMA2 coder with one property byte.
  // dictCode lands at index 16 and unpackSize at index 18; the patches near the end of this test
  // rely on those positions. The stream above is 1 control byte, 2 size bytes, 5 data bytes and 1
  // end byte, hence the pack size of 9.
  auto lzma2Header = [](uint8_t packSize, uint8_t unpackSize, uint8_t dictCode) {
    return std::vector<uint8_t>{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, packSize, 0x00, 0x07, 0x0B, 0x01, 0x00,
                                0x01, 0x21, 0x21, 0x01, dictCode, 0x0C, unpackSize, 0x00, 0x00, 0x05, 0x01,
                                0x11, 0x05, 0x00, 'f', 0x00, 0x00, 0x00, 0x00, 0x00};
  };
  // In the case without the end byte, pack size 8 hides the last byte of the stream, and output
  // size 6 asks for one byte more than the chunk yields. The decoder therefore still needs input
  // when there is none left.
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    ItemStatus expected;
  } cases[] = {
      {"Copy as declared", Assemble(hello, OneCopyFile(5, 5)), ItemStatus::kOk},
      {"Copy input shorter than its output", Assemble(hello, OneCopyFile(5, 9)), ItemStatus::kDataError},
      {"LZMA2 as declared", Assemble(lzma2, lzma2Header(9, 5, 0x10)), ItemStatus::kOk},
      {"LZMA2 ends before its declared size", Assemble(lzma2, lzma2Header(9, 100, 0x10)), ItemStatus::kDataError},
      {"LZMA2 end byte missing", Assemble(lzma2, lzma2Header(8, 6, 0x10)), ItemStatus::kDataError},
      // A 4 GiB dictionary for 100 bytes: capped to the output, no allocation.
      {"LZMA2 with the largest dictionary", Assemble(lzma2, lzma2Header(9, 5, 40)), ItemStatus::kOk},
      {"LZMA2 dictionary code out of range", Assemble(lzma2, lzma2Header(9, 5, 41)),
       ItemStatus::kUnsupportedMethod},
  };
  for (const Case& c : cases) {
    Outcome out = ExtractAll(c.archive);
    // Even the broken streams have to open, because their headers are well formed; the error
    // belongs to the item alone.
    ASSERT_EQ(OpenStatus::kOk, out.open) << c.what;
    ASSERT_EQ(1u, out.items.size()) << c.what;
    EXPECT_EQ(c.expected, out.items[0].status) << c.what;
    if (c.expected == ItemStatus::kOk) {
      EXPECT_EQ(hello, out.items[0].data) << c.what;
    }
  }
  // A forged 2^62 output size lets the declared 4 GiB dictionary stand; over the
  // memory limit it is refused before anything is allocated.
  std::vector<uint8_t> header = lzma2Header(9, 0, 40);
  // A first byte of 0xFF announces eight little-endian bytes. Those inserted behind it have only
  // 0x40 at the top, giving 0x40 << 56 = 2^62. The insertion starts at index 19, so the dictionary
  // code at index 16 does not move.
  header[18] = 0xFF;
  header.insert(header.begin() + 19, {0, 0, 0, 0, 0, 0, 0, 0x40});
  Outcome huge = ExtractAll(Assemble(lzma2, header), 16u << 20);
  ASSERT_EQ(OpenStatus::kOk, huge.open);
  ASSERT_EQ(1u, huge.items.size());
  EXPECT_EQ(ItemStatus::kUnsupportedMethod, huge.items[0].status);
  // Within the limit, the same stream ends long before 2^62 bytes: data error.
  header[16] = 0x10;
  // Code 0x10 stands for 2 << (16 / 2 + 11) bytes, a 1 MiB dictionary, which is well below the 16
  // MiB limit. Decoding can now start, and it is the missing output that fails.
  huge = ExtractAll(Assemble(lzma2, header), 16u << 20);
  ASSERT_EQ(1u, huge.items.size());
  EXPECT_EQ(ItemStatus::kDataError, huge.items[0].status);
}

TEST(ReaderDamage, HostileHeadersAreRejected) {
  const std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  // Behind a 0xFF prefix these eight little-endian bytes read as 0x7FFFFFFFFFFFFFFF, or 2^63 - 1,
  // the largest value a signed 64-bit integer holds. Adding to it or multiplying it by an element
  // size is where careless arithmetic would wrap.
  const std::vector<uint8_t> ff8 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  // Each header is wrapped by Assemble with matching CRCs, so a rejection comes from parsing it
  // and not from a checksum. The counts use the normal number encoding: 0xF0 announces four bytes,
  // and 00 CA 9A 3B is 0x3B9ACA00, one billion. The two name cases declare 4 and 3 bytes including
  // one flag byte, leaving 3 name bytes, which is no whole number of 16-bit units, and 2, which is
  // one unit without a zero after it.
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
    OpenStatus expected;
  } cases[] = {
      {"a billion files, no properties", {0x01, 0x05, 0xF0, 0x00, 0xCA, 0x9A, 0x3B, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"more items than bytes after their count", {0x01, 0x05, 0x10, 0x0E, 0x02, 0xFF, 0xFF, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"2^62 pack streams", Cat({{0x01, 0x04, 0x06, 0x00, 0xFF}, ff8, {0x09, 0x05, 0x00, 0x00, 0x00}}),
       OpenStatus::kHeadersError},
      {"2^62 folders", Cat({{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B, 0xFF}, ff8, {0x00}}),
       OpenStatus::kHeadersError},
      {"pack size 2^63", Cat({{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0xFF}, ff8, {0x00, 0x00, 0x00}}),
       OpenStatus::kHeadersError},
      {"2^32 substreams",
       {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x05, 0x00,
        0x08, 0x0D, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"coders bound in a loop",
       {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00,
        0x00, 0x01, 0x0C, 0x05, 0x05, 0x00, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"alternative-methods bit", {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x81},
       OpenStatus::kUnsupportedFeature},
      {"coder properties longer than the header",
       {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x21, 0x21, 0x10, 0x00},
       OpenStatus::kHeadersError},
      {"additional streams", {0x01, 0x03, 0x00, 0x00}, OpenStatus::kUnsupportedFeature},
      {"name of odd length", {0x01, 0x05, 0x01, 0x11, 0x04, 0x00, 'f', 0x00, 0x00, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"name without terminator", {0x01, 0x05, 0x01, 0x11, 0x03, 0x00, 'f', 0x00, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"empty-file bits before empty-stream bits", {0x01, 0x05, 0x01, 0x0F, 0x01, 0x80, 0x0E, 0x01, 0x80, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"property twice", {0x01, 0x05, 0x01, 0x0E, 0x01, 0x80, 0x0E, 0x01, 0x80, 0x00, 0x00},
       OpenStatus::kHeadersError},
      {"more files with data than substreams", {0x01, 0x05, 0x02, 0x00, 0x00}, OpenStatus::kHeadersError},
      {"trailing bytes after the header", Cat({OneCopyFile(5, 5), {0x00}}), OpenStatus::kHeadersError},
      {"unknown id in streams info", {0x01, 0x04, 0x0A, 0x00, 0x00}, OpenStatus::kHeadersError},
  };
  // The 16 MiB limit applies to each case. The well-formed header checked after the loop shows
  // that the rejections are not caused by Assemble itself.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ExtractAll(Assemble(hello, c.header), 16u << 20).open) << c.what;
  }
  // The well-formed one the cases above were made from opens.
  EXPECT_EQ(OpenStatus::kOk, ExtractAll(Assemble(hello, OneCopyFile(5, 5))).open);
}

TEST(ReaderDamage, PackedHeadersNestOnlyFourDeep) {
  // Each level is a Copy folder whose output is the level below; the innermost
  // is a plain header of one file.
  for (int levels : {1, 4, 5}) {
    // The innermost header describes "hello" at the start of the packed data. Later levels are
    // only appended, so that position stays right at each depth.
    std::vector<uint8_t> header = OneCopyFile(5, 5);
    std::vector<uint8_t> packed = {'h', 'e', 'l', 'l', 'o'};
    for (int level = 0; level < levels; level++) {
      // The position is taken before the insert, because the header about to be stored starts at
      // the current end. With five levels the positions are 5, 35, 53, 71 and 89: the file header
      // is 30 bytes and each wrapper 18. All of them stay below 0x80 and fit the one-byte
      // encoding.
      uint64_t position = packed.size();
      packed.insert(packed.end(), header.begin(), header.end());
      uint8_t size = static_cast<uint8_t>(header.size());
      header = {0x17, 0x06, static_cast<uint8_t>(position), 0x01, 0x09, size, 0x00, 0x07, 0x0B, 0x01, 0x00,
                0x01, 0x01, 0x00, 0x0C, size, 0x00, 0x00};
    }
    Outcome out = ExtractAll(Assemble(packed, header));
    // One level shows that nesting works at all, four is the deepest accepted and five the first
    // refused.
    EXPECT_EQ(levels <= 4 ? OpenStatus::kOk : OpenStatus::kHeadersError, out.open) << levels;
    // A refused archive has no items, so items[0] may be read only after a successful open.
    if (out.open == OpenStatus::kOk) {
      EXPECT_EQ("hello", std::string(out.items[0].data.begin(), out.items[0].data.end()));
    }
  }
}
