// The block scan over streams that give their bytes in odd pieces or fail: the
// stub and the builder read through different streams and must still agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/InStream.h"
#include "driver/ConfigBlockScan.h"

namespace {

const char kStart[] = ";!@Install@!UTF-8!";
const char kEnd[] = ";!@InstallEnd@!";

// Gives at most `piece` bytes a read (a pipe, a network share); fails every
// read from failAt on.
class PieceStream : public InStream {
 public:
  PieceStream(const std::string& data, uint32_t piece, uint64_t failAt = ~0ull)
      : data_(data), piece_(piece), failAt_(failAt) {}
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override {
    if (position_ >= failAt_) return false;
    uint64_t left = data_.size() - position_;
    uint32_t n = uint32_t(std::min<uint64_t>({size, piece_, left}));
    memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    *bytesRead = n;
    return true;
  }
  bool Seek(uint64_t position) override {
    position_ = position;
    return position <= data_.size();
  }
  bool GetSize(uint64_t* size) override {
    *size = data_.size();
    return true;
  }

 private:
  const std::string& data_;
  uint32_t piece_;
  uint64_t failAt_;
  uint64_t position_ = 0;
};

struct Scan {
  bool ok;
  std::string block;
};

Scan ScanWith(InStream& stream) {
  ByteString block;
  bool ok = ScanConfigBlock(stream, kStart, kEnd, block);
  return {ok, std::string(block.Ptr(), block.Length())};
}

TEST(ConfigBlockScan, PiecesOfAnySizeGiveTheSameBlockAndLimit) {
  const std::string text = "Title=\"a\"";
  const std::string block = kStart + text + kEnd;
  struct Case {
    const char* name;
    std::string data;
    bool ok;
    std::string block;
  };
  const Case cases[] = {
      {"no block", std::string(9000, 'x'), true, ""},
      {"block across a buffer edge", std::string(4090, 'x') + block, true, text},
      {"zero byte inside", std::string(10, 'x') + kStart + "a" + std::string(1, '\0') + kEnd, false, ""},
      // The bytes that could still begin an end marker are not text yet.
      {"data ends inside the block", std::string(10, 'x') + kStart + text + "0123456789abcd", true, text},
      {"block ending within the limit", std::string(ConfigScanLimit - block.size(), 'x') + block, true, text},
      {"start marker ends the piece past the limit", std::string(1052381, 'x') + block, false, ""},
      {"block after the limit", std::string(ConfigScanLimit + 8192, 'x') + block, true, ""},
  };
  for (const Case& c : cases) {
    for (uint32_t piece : {4096u, 7u, 1u}) {
      if (piece == 1 && c.data.size() > 100000) continue;  // a byte a call is slow, not different
      PieceStream stream(c.data, piece);
      Scan scan = ScanWith(stream);
      EXPECT_EQ(scan.ok, c.ok) << c.name << ", pieces of " << piece;
      if (c.ok) EXPECT_EQ(scan.block, c.block) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(ConfigBlockScan, ReadsFromTheStartAndFailsWithTheMedium) {
  const std::string data = std::string(5000, 'x') + kStart + "A=\"1\"" + kEnd + std::string(5000, 'y');
  MemoryInStream memory(data.data(), data.size());
  ASSERT_TRUE(memory.Seek(6000));
  Scan scan = ScanWith(memory);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.block, "A=\"1\"");

  for (uint64_t failAt : {0ull, 4096ull}) {
    PieceStream failing(data, 4096, failAt);
    EXPECT_FALSE(ScanWith(failing).ok) << "failing from " << failAt;
  }
}

}  // namespace
