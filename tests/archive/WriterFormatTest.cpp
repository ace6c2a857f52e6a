// The writer's bytes against the format itself, without any reader: the
// variable-length numbers, and a whole small archive laid out byte for byte.
#include <gtest/gtest.h>

#include "archive/writer/ArchiveWriter.h"
#include "archive/writer/HeaderWriter.h"
#include "tests/archive/WriterTestSupport.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;
using archive_writer::WriteNumber;
using namespace writer_test;

TEST(WriterFormat, NumbersUseTheShortestForm) {
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x80, 0x80}},
      {0xFF, {0x80, 0xFF}},
      {0x3FFF, {0xBF, 0xFF}},
      {0x4000, {0xC0, 0x00, 0x40}},
      {326871, {0xC4, 0xD7, 0xFC}},
      {0x200000, {0xE0, 0x00, 0x00, 0x20}},
      {0xFFFFFFFFull, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x00FFFFFFFFFFFFFFull, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x0100000000000000ull, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {0xFFFFFFFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    WriteNumber(&out, c.value);
    EXPECT_EQ(out, c.bytes) << std::hex << c.value;
  }
}

// Two stored files, an empty file and a folder, non-solid with a plain header:
// the layout other writers produce for the same items (minus their creation
// and access times, which this writer does not store).
TEST(WriterFormat, SmallStoredArchiveIsLaidOutAsTheFormatSays) {
  ScratchDir dir;
  WriterOptions options;
  options.method = MethodChain::Copy();
  options.solidBlockSize = 0;
  options.encodeHeader = false;
  ArchiveWriter writer(options);
  const uint64_t time = 0x01DA3D285848C080ull;
  ASSERT_TRUE(writer.AddFile("a", "hello\n", 6, ItemInfo::With(0x81A48020, time)));
  ASSERT_TRUE(writer.AddFile("b", "xyz", 3, ItemInfo::With(0x81A48020, time)));
  ASSERT_TRUE(writer.AddFile("e", "", 0, ItemInfo::With(0x81A48020, time)));
  ASSERT_TRUE(writer.AddFolder("d", ItemInfo::With(0x41ED8010, time)));
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();

  std::vector<uint8_t> expected = {
      0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x0A, 0x78, 0x79, 0x7A,  // the two files, stored
      0x01, 0x04,                                            // header, main streams
      0x06, 0x00, 0x02, 0x09, 0x06, 0x03, 0x00,              // pack info: at 0, sizes 6 and 3
      0x07, 0x0B, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00,  // two Copy folders
      0x0C, 0x06, 0x03, 0x00,                                // unpack sizes
      0x08, 0x0A, 0x01, 0x20, 0x30, 0x3A, 0x36, 0x67, 0xBA, 0x8E, 0xEB, 0x00,  // substream CRCs
      0x00,                                                  // end of streams
      0x05, 0x04,                                            // four items
      0x0E, 0x01, 0x30,                                      // e and d have no stream
      0x0F, 0x01, 0x80,                                      // e is an empty file, d a folder
      0x11, 0x11, 0x00, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00, 0x65, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00,
      0x00,                                                  // names
      0x14, 0x22, 0x01, 0x00};                               // modification times
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k) expected.push_back(static_cast<uint8_t>(time >> (8 * k)));
  const std::vector<uint8_t> attributes = {0x15, 0x12, 0x01, 0x00, 0x20, 0x80, 0xA4, 0x81, 0x20, 0x80, 0xA4, 0x81,
                                           0x20, 0x80, 0xA4, 0x81, 0x10, 0x80, 0xED, 0x41, 0x00, 0x00};
  expected.insert(expected.end(), attributes.begin(), attributes.end());

  std::vector<uint8_t> file = ReadFileBytes(dir / "a.7z");
  ASSERT_EQ(file.size(), 32 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 32, file.end()), expected);
  const std::vector<uint8_t> signature = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 7), signature);
  auto crc32 = [](const uint8_t* p, size_t n) {  // bit by bit, independent of liblzma
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  auto le = [&](size_t at, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<uint64_t>(file[at + k]) << (8 * k);
    return v;
  };
  const size_t headerSize = expected.size() - 9;
  EXPECT_EQ(le(12, 8), 9u);  // the header follows the 9 bytes of data
  EXPECT_EQ(le(20, 8), headerSize);
  EXPECT_EQ(le(28, 4), crc32(file.data() + 32 + 9, headerSize));
  EXPECT_EQ(le(8, 4), crc32(file.data() + 12, 20));
}

}  // namespace
