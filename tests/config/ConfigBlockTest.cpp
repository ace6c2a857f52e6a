#include "driver/ConfigBlock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Start = ";!@Install@!UTF-8!";
const std::string End = ";!@InstallEnd@!";

// The scan keeps 17 bytes of each 4,096-byte buffer for the next one, so buffer
// n (from 0) begins at file offset 4079 * n; the buffer that passes 1 MiB is
// number 257, covering offsets 1,048,303 to 1,052,398.
const size_t LastBufferStart = 4079 * 257;
const size_t LastBufferEnd = LastBufferStart + 4096;

class ConfigBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WCHAR dir[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, dir));
    path_ = std::wstring(dir) + L"config-block-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }

  void WriteFileBytes(const std::string& bytes) {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(ok && written == bytes.size());
  }

  bool Read(ByteString& block) {
    return ReadConfigBlock(reinterpret_cast<const WChar*>(path_.c_str()), ConfigStartMarker, ConfigEndMarker, block);
  }

  std::wstring path_;
};

std::string Padding(size_t n) { return std::string(n, 'x'); }

// A file of padding with text placed at offset, padded on to total bytes.
std::string Place(size_t offset, const std::string& text, size_t total) {
  std::string file = Padding(offset) + text;
  if (file.size() < total) file += Padding(total - file.size());
  return file;
}

TEST_F(ConfigBlockTest, MarkersAreFixedBeforeEntry) {
  EXPECT_EQ(Start, std::string(ConfigStartMarker));
  EXPECT_EQ(End, std::string(ConfigEndMarker));
}

struct BlockCase {
  const char* name;
  std::string file;
  bool ok;
  std::string block;
};

TEST_F(ConfigBlockTest, ReadsBlocksFromRealFiles) {
  const std::string text = "Title=\"T\"\r\nProgress=\"no\"\r\n";
  const std::string signature("7z\xBC\xAF\x27\x1C\0\x04", 8);
  const BlockCase cases[] = {
      {"block at the start", Start + text + End + signature, true, text},
      {"block past the first buffer", Padding(5000) + Start + text + End + signature, true, text},
      {"empty block", Padding(10) + Start + End + signature, true, ""},
      {"no block", Padding(100000) + signature + Padding(100), true, ""},
      {"empty file", "", true, ""},
      {"first block wins, a second start is text", Start + "a" + Start + "b" + End + Start + "c" + End, true,
       "a" + Start + "b"},
      {"bytes after the end marker are not read", Start + "a" + End + std::string("\0\0", 2), true, "a"},
      {"zero byte inside the block", Start + std::string("A=\"\0\"", 5) + End, false, ""},
      {"end marker missing, archive follows", Start + text + signature + Padding(100), false, ""},
      // The last 14 bytes still held when the file ends are not part of the block.
      {"file ends inside the block", Start + "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true, "ABCDEFGHIJKL"},
      {"block ends exactly at 1 MiB", Place(0x100000 - 50 - Start.size() - End.size(), Start + Padding(50) + End,
                                            0x100000 + 5000),
       true, Padding(50)},
      {"block wholly inside the buffer that passes 1 MiB", Place(LastBufferEnd - 34, Start + "Z" + End, 0x110000),
       true, "Z"},
      {"block just after that buffer is not found", Place(LastBufferEnd, Start + "Z" + End, 0x110000), true, ""},
      {"start marker in the last buffer, end beyond the limit", Place(LastBufferEnd - 18, Start + "Z" + End, 0x110000),
       false, ""},
      {"block unfinished at the limit", Place(1000, Start, 0x140000) + End, false, ""},
      {"start marker at 2,000,000", Place(2000000, Start + text + End, 2000100), true, ""},
  };
  for (const BlockCase& c : cases) {
    WriteFileBytes(c.file);
    ByteString block("junk");
    bool ok = Read(block);
    EXPECT_EQ(c.ok, ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.block, std::string(block.Ptr(), block.Length())) << c.name;
    }
  }
}

TEST_F(ConfigBlockTest, FindsMarkersAcrossBufferBoundaries) {
  // Slide a block across the first boundary (4079..4096) so that each marker
  // in turn is split between two reads.
  const std::string text = "RunProgram=\"setup.exe\"";
  for (size_t offset = 4040; offset <= 4100; ++offset) {
    WriteFileBytes(Place(offset, Start + text + End, 9000));
    ByteString block;
    ASSERT_TRUE(Read(block)) << offset;
    EXPECT_EQ(text, std::string(block.Ptr(), block.Length())) << offset;
  }
  // A block longer than one buffer: its text straddles several reads.
  std::string longText;
  for (int i = 0; i < 700; ++i) longText += "Key" + std::to_string(i) + "=\"v\"\n";
  WriteFileBytes(Place(3000, Start + longText + End, 20000));
  ByteString block;
  ASSERT_TRUE(Read(block));
  EXPECT_EQ(longText, std::string(block.Ptr(), block.Length()));
}

// Padding made of near misses: semicolons and the start marker without its last
// byte, so the search stops at almost every position without ever matching.
std::string NearMisses(size_t n) {
  const std::string unit = Start.substr(0, Start.size() - 1) + ";;";
  std::string out;
  while (out.size() < n) out += unit;
  out.resize(n);
  return out;
}

TEST_F(ConfigBlockTest, FindsTheMarkerAmongNearMisses) {
  const std::string text = "Title=\"T\"";
  // Near misses straddle the first buffer boundary, and the marker itself
  // slides across it right after one.
  for (size_t offset = 4040; offset <= 4100; ++offset) {
    WriteFileBytes(NearMisses(offset) + Start + text + End + NearMisses(3000));
    ByteString block;
    ASSERT_TRUE(Read(block)) << offset;
    EXPECT_EQ(text, std::string(block.Ptr(), block.Length())) << offset;
  }
  // The limit counts the same positions whatever the padding holds.
  const BlockCase cases[] = {
      {"no block", NearMisses(300000), true, ""},
      {"block wholly inside the buffer that passes 1 MiB",
       NearMisses(LastBufferEnd - 34) + Start + "Z" + End + NearMisses(5000), true, "Z"},
      {"block just after that buffer is not found", NearMisses(LastBufferEnd) + Start + "Z" + End, true, ""},
      {"start marker in the last buffer, end beyond the limit",
       NearMisses(LastBufferEnd - 18) + Start + "Z" + End, false, ""},
  };
  for (const BlockCase& c : cases) {
    WriteFileBytes(c.file);
    ByteString block("junk");
    EXPECT_EQ(c.ok, Read(block)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.block, std::string(block.Ptr(), block.Length())) << c.name;
    }
  }
}

TEST_F(ConfigBlockTest, MissingFileFails) {
  ByteString block("junk");
  EXPECT_FALSE(Read(block));
  EXPECT_TRUE(block.IsEmpty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(ConfigBlockTest, OwnImageHoldsNoMarker) {
  // This executable links the markers as the stub does; scanning its own file
  // must not stop inside the stored copies.
  WCHAR self[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
  ByteString block("junk");
  EXPECT_TRUE(ReadConfigBlock(reinterpret_cast<const WChar*>(self), ConfigStartMarker, ConfigEndMarker, block));
  EXPECT_TRUE(block.IsEmpty());
}

TEST_F(ConfigBlockTest, FileIsClosedAfterReading) {
  WriteFileBytes(Start + "a" + End);
  ByteString block;
  ASSERT_TRUE(Read(block));
  // Opening without sharing succeeds only when no handle is left open.
  HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace
