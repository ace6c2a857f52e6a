// Large LZMA2 folders written as segments compressed apart and joined into one
// stream, and files stored in an order that compresses better: the joined
// stream read by our reader and by liblzma alone, where its dictionary resets
// lie, the same bytes on any thread count, and the rules that place cuts and
// items.
#include <gtest/gtest.h>
#include <lzma.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "archive/CoderDictionary.h"
#include "archive/writer/ArchiveWriter.h"
#include "archive/writer/SolidOrder.h"
#include "archive/writer/X86Filter.h"
#include "tests/archive/RoundTripReader.h"
#include "tests/archive/WriterTestSupport.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ByteSink;
using archive_writer::FilterKind;
using archive_writer::FolderRecord;
using archive_writer::MethodChain;
using archive_writer::OrderItem;
using archive_writer::WriterOptions;
using namespace writer_test;

// ---------------------------------------------------------------------------
// Pure rules.

struct CutCase {
  const char* name;
  // One entry per input in both lists. Group 0 means an input stands alone, and neighbours with
  // the same other number are copies of one file. The expected ends count from the start of the
  // joined data, so the last one is the total size.
  std::vector<uint64_t> sizes, groups;
  uint64_t segment;
  std::vector<uint64_t> ends;
};

TEST(SegmentEnds, CutBetweenFilesAndKeepCopiesTogether) {
  // Inputs are placed as units, and a run of copies is one unit. In the fourth row the pair takes
  // 20 of 22, but after the first 5 it would reach 25, so the cut falls at 5 and the pair stays
  // whole. In the fifth row the unit is 30 and fits no segment, so it is cut at 25 like a single
  // large file.
  const CutCase cases[] = {
      {"files fill segments, the one that does not fit begins the next", {10, 10, 10}, {0, 0, 0}, 25, {20, 30}},
      {"a file larger than a segment is cut where segments fill", {60}, {0}, 25, {25, 50, 60}},
      {"a file that ends a segment exactly", {25, 5}, {0, 0}, 25, {25, 30}},
      {"identical files that fit together move on together", {5, 10, 10}, {0, 7, 7}, 22, {5, 25}},
      {"identical files larger than a segment are cut", {10, 10, 10}, {7, 7, 7}, 25, {25, 30}},
      {"different groups are separate units", {10, 10, 10}, {7, 8, 8}, 25, {10, 30}},
      {"empty inputs cut nothing", {0, 30, 0}, {0, 0, 0}, 25, {25, 30}},
  };
  for (const CutCase& c : cases)
    EXPECT_EQ(archive_writer::SegmentEnds(c.sizes, c.groups, c.segment), c.ends) << c.name;
}

// The result lists input indices in stored order. Kind "b4d5a9000" sorts before "t", which puts 4
// first. Items 3 and 2 share the non-zero number 5 and stay adjacent, although md would sort
// between their extensions. B.TXT lands after b.txt and not before A.md, so case does not count in
// the extension.
TEST(SimilarityOrder, KindThenExtensionThenNameWithCopiesAfterTheFirst) {
  std::vector<OrderItem> items = {
      {u"docs/b.txt", "t", 0},     {u"docs/A.md", "t", 0},          {u"x/a.txt", "t", 5},
      {u"y/copy.dat", "t", 5},     {u"bin/tool.exe", "b4d5a9000", 0}, {u"other/B.TXT", "t", 0},
  };
  // The copy sorts first of its group (extension dat), so the original follows it.
  EXPECT_EQ(archive_writer::SimilarityOrder(items), (std::vector<size_t>{4, 3, 2, 1, 0, 5}));

  // The size passed for the text leaves out the literal's closing zero byte, which is no part of
  // the sample.
  const uint8_t text[] = "hello\n\tworld\r\n";
  const uint8_t elf[] = {0x7f, 'E', 'L', 'F', 2, 1};
  EXPECT_EQ(archive_writer::ContentKind(text, sizeof text - 1), "t");
  // A binary kind is "b" and the first four bytes in hex, here 7f 45 4c 46. The bytes 2 and 1
  // after them do not enter, so files that differ only later share a kind.
  EXPECT_EQ(archive_writer::ContentKind(elf, sizeof elf), "b7f454c46");
}

// Our x86 converter against liblzma's, whatever the pieces it is fed in: the
// reader undoes it with liblzma's over the joined stream.
class Collect : public ByteSink {
 public:
  // Joins the pieces in arrival order, so the comparison does not depend on how the filter splits
  // its output.
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// Gets the filtered bytes out of liblzma by a detour: its raw encoder does not accept the x86
// filter as the last of a chain, so the data goes through x86 and LZMA2, and then only LZMA2 is
// undone. The filter keeps the length, so the output is as long as the input.
std::vector<uint8_t> LiblzmaX86(const std::vector<uint8_t>& in, uint32_t start) {
  lzma_options_lzma lzma{};
  lzma_lzma_preset(&lzma, 0);
  lzma_options_bcj bcj{};
  bcj.start_offset = start;
  lzma_filter encode[3] = {{LZMA_FILTER_X86, &bcj}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The bound leaves room for data that LZMA2 can only store, where the packed form is larger than
  // the input.
  std::vector<uint8_t> packed(lzma_block_buffer_bound(in.size()));
  size_t packedSize = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(encode, nullptr, in.data(), in.size(), packed.data(), &packedSize, packed.size()),
            LZMA_OK);
  lzma_filter decode[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> out(in.size());
  size_t inPos = 0, outPos = 0;
  EXPECT_EQ(lzma_raw_buffer_decode(decode, nullptr, packed.data(), &inPos, packedSize, out.data(), &outPos, out.size()),
            LZMA_OK);
  return out;
}

TEST(X86Filter, MatchesLiblzmaInAnyPieces) {
  // Real code, then runs of E8/E9 next to 00/FF bytes, where the converter's
  // memory of recent opcodes decides.
  std::vector<uint8_t> data = CodePayload(200000);
  const uint8_t pattern[] = {0xE8, 0x00, 0xE8, 0xFF, 0xFF, 0xE9, 0xE8, 0x10, 0x00, 0x00, 0x00, 0xFF, 0xE8};
  // The pattern has 13 bytes and 7 shares no factor with 13, so each run of 13 steps visits every
  // byte once, and i / 13 shifts the next run by one. Index 0 takes byte 0, index 1 takes byte 7,
  // and index 13 takes byte 1 (92 % 13). The opcodes thus meet changing neighbours.
  for (int i = 0; i < 3000; ++i) data.push_back(pattern[(i * 7 + i / 13) % sizeof pattern]);
  // The filter adds the position in the stream to each branch operand it converts, so another
  // start offset gives other bytes. Both sides must be given the same one.
  for (uint32_t start : {0u, 0x1000u}) {
    std::vector<uint8_t> want = LiblzmaX86(data, start);
    // Pieces of 1 and 3 bytes are shorter than a five-byte call or jump, so an opcode and its
    // operand arrive in separate writes. The last size feeds everything at once.
    for (size_t piece : {size_t(1), size_t(3), size_t(4093), data.size()}) {
      Collect got;
      archive_writer::X86Filter filter(start, &got);
      for (size_t at = 0; at < data.size(); at += piece)
        ASSERT_TRUE(filter.Write(data.data() + at, std::min(piece, data.size() - at)));
      // Finish precedes the comparison, so that bytes still waiting for the rest of an instruction
      // count as output too.
      ASSERT_TRUE(filter.Finish());
      EXPECT_TRUE(got.bytes == want) << "pieces of " << piece << ", start " << start;
    }
  }
}

// ---------------------------------------------------------------------------
// Whole archives.

struct File {
  std::string name;
  std::vector<uint8_t> data;
};

// Text, x86 code, noise (stored chunks) and two copies of one file, in a folder
// cut into segments far smaller than it.
std::vector<File> Files() {
  std::vector<File> files;
  // A different seed for each text keeps them from being identical, so they do not form a group of
  // copies.
  for (int i = 0; i < 6; ++i) files.push_back({"doc/t" + std::to_string(i) + ".txt", TextPayload(70000 + 9000 * i, i + 1)});
  files.push_back({"bin/code.bin", CodePayload(260000)});
  files.push_back({"data/noise.bin", NoisePayload(150000, 3)});
  files.push_back({"data/copy1.dat", TextPayload(90000, 77)});
  // Same size and seed as copy1, so the same bytes under another folder. The pair is 180,000
  // bytes, more than one segment of the test below, so even copies kept together are cut.
  files.push_back({"zz/copy2.dat", TextPayload(90000, 77)});
  files.push_back({"tiny.txt", {'x'}});
  return files;
}

// The uncompressed offsets at which the chunks of a raw LZMA2 stream reset the
// dictionary; false if the chunk headers do not walk to exactly one end byte at
// the stream's end.
bool DictionaryResets(const uint8_t* p, size_t size, std::vector<uint64_t>* resets) {
  uint64_t unpacked = 0;
  size_t at = 0;
  while (at < size) {
    uint8_t control = p[at];
    // The end byte must be the last byte. Anything after it would mean that several finished
    // streams were put side by side instead of being joined.
    if (control == 0x00) return at + 1 == size;
    // Control 1 and 2 are stored chunks, and only 1 resets the dictionary. Their size follows in
    // two big-endian bytes, less one, so 00 00 means one byte.
    if (control == 1 || control == 2) {
      if (at + 3 > size) return false;
      if (control == 1) resets->push_back(unpacked);
      uint64_t n = ((p[at + 1] << 8) | p[at + 2]) + 1;
      unpacked += n;
      at += 3 + n;
    } else if (control >= 0x80) {
      if (at + 5 > size) return false;
      // Bits 5 and 6 of an LZMA chunk's control byte give the reset level, and only level 3
      // includes the dictionary.
      if (((control >> 5) & 3) == 3) resets->push_back(unpacked);
      // The low five control bits are the top of the unpacked size, again stored less one: E1 FF
      // FF gives 65536 + 65280 + 255 + 1 = 131072 bytes.
      unpacked += (uint64_t(control & 0x1F) << 16) + (p[at + 1] << 8) + p[at + 2] + 1;
      // The header is five bytes, followed by a properties byte only at reset levels 2 and 3. The
      // packed size is stored less one as well, hence the + 1.
      at += 5 + ((p[at + 3] << 8) | p[at + 4]) + 1 + (((control >> 5) & 3) >= 2 ? 1 : 0);
    } else {
      return false;
    }
  }
  // Reached when the chunks run out, or one points past the end, before an end byte was seen.
  return false;
}

std::vector<uint8_t> RawDecode(const std::vector<uint8_t>& packed, uint8_t props, bool x86, uint64_t size) {
  lzma_options_lzma lzma{};
  lzma.dict_size = uint32_t(Lzma2DictionarySize(props));
  lzma_options_bcj bcj{};
  lzma_filter chain[3] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  // liblzma takes the chain in encoding order for decoding too, so x86 stands before LZMA2
  // although it is undone last.
  if (x86) {
    chain[0] = {LZMA_FILTER_X86, &bcj};
    chain[1] = {LZMA_FILTER_LZMA2, &lzma};
  }
  std::vector<uint8_t> out(size);
  size_t inPos = 0, outPos = 0;
  lzma_ret ret = lzma_raw_buffer_decode(chain, nullptr, packed.data(), &inPos, packed.size(), out.data(), &outPos,
                                        out.size());
  EXPECT_EQ(ret, LZMA_OK);
  // The decoder must use up the whole input, end byte included. Stopping earlier would mean that
  // the stream ends before its last segment.
  EXPECT_EQ(inPos, packed.size());
  out.resize(outPos);
  return out;
}

struct SegmentCase {
  const char* name;
  MethodChain method;
  bool x86;
  uint64_t segment;  // 0: none
  uint64_t piece;    // 0: none
  size_t minSegments;
};

// Pieces coded apart keep one window: they add no reset, and a segment's
// pieces together need the segment's dictionary.
TEST(Segments, OneStreamEveryReaderDecodesWithAResetAtEveryCut) {
  const uint64_t kSegment = 128 << 10;
  const SegmentCase cases[] = {
      {"Lzma2", MethodChain::Lzma2(1), false, kSegment, 0, 8},
      {"BcjLzma2", MethodChain::Lzma2(1).AddFilter(FilterKind::Bcj), true, kSegment, 0, 8},
      {"Lzma2 segments in pieces", MethodChain::Lzma2(1), false, kSegment, 50000, 8},
      {"BcjLzma2 one window in pieces", MethodChain::Lzma2(1).AddFilter(FilterKind::Bcj), true, 0, 100000, 1},
  };
  ScratchDir dir;
  std::vector<File> files = Files();
  for (const File& f : files) {
    std::filesystem::create_directories(std::filesystem::path(dir / f.name).parent_path());
    ASSERT_TRUE(WriteFileBytes(dir / f.name, f.data));
  }
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> first;
    for (unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(threads);
      WriterOptions options;
      options.method = c.method;
      options.segmentSize = c.segment;
      options.pieceSize = c.piece;
      options.similarityOrder = true;
      options.fitDictionaries = true;
      options.threads = threads;
      ArchiveWriter writer(options);
      ASSERT_TRUE(writer.AddFolder("doc"));
      for (size_t i = 0; i < files.size(); ++i) {
        if (i % 2) ASSERT_TRUE(writer.AddFile(files[i].name, files[i].data.data(), files[i].data.size()));
        else ASSERT_TRUE(writer.AddFileFromPath(files[i].name, dir / files[i].name));
      }
      const std::string out = dir / ("a" + std::to_string(threads) + ".7z");
      ASSERT_TRUE(writer.WriteTo(out)) << writer.LastError();
      std::vector<uint8_t> archive = ReadFileBytes(out);
      if (first.empty()) first = archive;
      EXPECT_TRUE(archive == first) << "differs from the single-thread archive";
      if (threads > 1) continue;

      ReadResult r = ReadArchive(out);
      ASSERT_EQ(r.open, OpenStatus::kOk);
      ASSERT_EQ(r.extract, ExtractStatus::kOk);
      ASSERT_EQ(r.items.size(), files.size() + 1);
      std::map<std::u16string, const ReadItem*> byName;
      for (const ReadItem& item : r.items) byName[item.name] = &item;
      std::vector<uint64_t> sizes, groups;
      std::map<std::vector<uint8_t>, uint64_t> groupOf;
      std::vector<uint8_t> joined;
      for (const ReadItem& item : r.items) {
        if (!item.info.hasStream) continue;
        sizes.push_back(item.data.size());
        groups.push_back(groupOf.emplace(item.data, groupOf.size() + 1).first->second);
        joined.insert(joined.end(), item.data.begin(), item.data.end());
      }
      for (const File& f : files) {
        std::u16string name(f.name.begin(), f.name.end());
        ASSERT_TRUE(byName.count(name)) << f.name;
        EXPECT_TRUE(byName[name]->data == f.data) << f.name;
      }
      // Groups of size one are no groups: renumber so only copies share one.
      std::map<uint64_t, int> count;
      for (uint64_t g : groups) ++count[g];
      for (uint64_t& g : groups) g = count[g] > 1 ? g : 0;

      ASSERT_EQ(writer.Folders().size(), 1u);
      const FolderRecord& folder = writer.Folders()[0];
      std::vector<uint8_t> packed(archive.begin() + 32, archive.begin() + 32 + folder.packSizes[0]);
      std::vector<uint64_t> resets;
      ASSERT_TRUE(DictionaryResets(packed.data(), packed.size(), &resets)) << "not one LZMA2 stream";
      std::vector<uint64_t> starts = {0};
      if (c.segment) {
        std::vector<uint64_t> ends = archive_writer::SegmentEnds(sizes, groups, c.segment);
        starts.insert(starts.end(), ends.begin(), ends.end() - 1);
      }
      EXPECT_EQ(resets, starts);
      EXPECT_GE(starts.size(), c.minSegments);
      EXPECT_EQ(folder.segments, starts.size());
      // The dictionary a segment's decoder needs, not the preset's 1 MiB.
      uint8_t props = folder.coders[0].properties.at(0);
      EXPECT_EQ(Lzma2DictionarySize(props), c.segment ? kSegment : 1u << 20);
      EXPECT_TRUE(RawDecode(packed, props, c.x86, joined.size() + 1) == joined) << "liblzma alone";
    }
  }
}

TEST(Segments, AFailingInputFailsTheWriteAndLeavesNothing) {
  for (unsigned threads : {1u, 3u}) {
    ScratchDir dir;
    WriterOptions options;
    options.method = MethodChain::Lzma2(0);
    options.segmentSize = 50000;
    options.threads = threads;
    ArchiveWriter writer(options);
    for (int i = 0; i < 8; ++i) {
      std::string name = "f" + std::to_string(i);
      ASSERT_TRUE(WriteFileBytes(dir / name, TextPayload(60000, i + 1)));
      ASSERT_TRUE(writer.AddFileFromPath(name, dir / name));
    }
    // The file shrinks after AddFileFromPath took it at 60,000 bytes, so the failure shows up only
    // while WriteTo reads it, with compression already under way.
    ASSERT_TRUE(WriteFileBytes(dir / "f5", TextPayload(100)));
    EXPECT_FALSE(writer.WriteTo(dir / "a.7z"));
    EXPECT_NE(writer.LastError().find("f5 became shorter"), std::string::npos) << writer.LastError();
    size_t left = 0;
    // A directory entry's path is not empty, so this counts every entry: the eight inputs and
    // nothing else.
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) left += !e.path().empty();
    EXPECT_EQ(left, 8u) << "an archive or a scratch file was left";
  }
}

// The system may refuse a thread after others have started: the write fails
// with that reason and the started threads are stopped, not left to end the process.
TEST(Segments, AThreadTheSystemRefusesFailsTheWrite) {
  ScratchDir dir;
  WriterOptions options;
  options.method = MethodChain::Lzma2(0);
  options.segmentSize = 50000;
  options.threads = 4;
  int started = 0;
  options.startThread = [&started](std::function<void()> work) {
    // The first two calls start real threads and the third throws the error that std::thread
    // itself gives when the system has none left. The final count of 3 shows that no further start
    // was tried.
    if (++started == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(work));
  };
  ArchiveWriter writer(options);
  for (int i = 0; i < 6; ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(WriteFileBytes(dir / name, TextPayload(60000, i + 1)));
    ASSERT_TRUE(writer.AddFileFromPath(name, dir / name));
  }
  EXPECT_FALSE(writer.WriteTo(dir / "a.7z"));
  EXPECT_NE(writer.LastError().find("cannot start a compressing thread"), std::string::npos) << writer.LastError();
  EXPECT_EQ(started, 3);
}

// Copies that lie further apart than the dictionary cost their full size;
// stored next to each other they cost a few bytes.
TEST(Segments, CopiesStoredTogetherCostAFewBytes) {
  std::vector<uint8_t> noise = NoisePayload(40000, 5);
  uint64_t sizes[2] = {0, 0};
  for (bool ordered : {false, true}) {
    ScratchDir dir;
    WriterOptions options;
    options.method = MethodChain::Lzma2(1);
    // In the order added, 100,000 bytes of text lie between two noise copies, out of reach of a
    // 65,536-byte dictionary. Side by side, a copy lies only 40,000 bytes back and is found.
    options.method.dictSize = 64 << 10;
    options.similarityOrder = ordered;
    ArchiveWriter writer(options);
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> text = TextPayload(100000, i + 1);
      ASSERT_TRUE(writer.AddFile("t" + std::to_string(i) + ".txt", text.data(), text.size()));
      ASSERT_TRUE(writer.AddFile("n" + std::to_string(i) + ".bin", noise.data(), noise.size()));
    }
    ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();
    sizes[ordered] = std::filesystem::file_size(dir / "a.7z");
    ReadResult r = ReadArchive(dir / "a.7z");
    ASSERT_EQ(r.extract, ExtractStatus::kOk);
    for (const ReadItem& item : r.items) {
      if (item.name[0] == u'n') EXPECT_TRUE(item.data == noise);
    }
  }
  // Four of the five copies should shrink to almost nothing. Asking for 38,000 of the 40,000 bytes
  // of each leaves room for the matches and for text that packs differently in the other order.
  EXPECT_LT(sizes[1] + 4 * 38000, sizes[0]) << sizes[1] << " ordered, " << sizes[0] << " as added";
}

}  // namespace

// x86 code behind BCJ is coded with BCJ2 too, and the smaller folder is kept:
// for code whose calls reach a few targets, and for text where BCJ2 only adds
// streams. The same bytes on any thread count, and every byte reads back.
TEST(Bcj2Trial, TheSmallerOfBcjAndBcj2IsKept) {
  std::vector<uint8_t> code;
  uint32_t seed = 7;
  while (code.size() < 300000) {
    seed = seed * 1103515245u + 12345u;
    // Short runs of ordinary bytes, then a call to one of 64 functions.
    for (int k = 0; k < 3 + int(seed >> 28); ++k) code.push_back(uint8_t(0x40 + (seed >> (k % 24)) % 16));
    uint32_t target = 0x1000 * ((seed >> 8) % 64);
    uint32_t rel = target - uint32_t(code.size() + 5);
    code.push_back(0xE8);
    for (int b = 0; b < 4; ++b) code.push_back(uint8_t(rel >> (8 * b)));
  }
  std::vector<uint8_t> text = TextPayload(300000, 3);
  for (const std::vector<uint8_t>* data : {&code, &text}) {
    SCOPED_TRACE(data == &code ? "code" : "text");
    ScratchDir dir;
    auto packed = [&](bool tryBcj2, bool bcj2, unsigned threads, FolderRecord* folder) {
      WriterOptions options;
      options.method = bcj2 ? MethodChain::Lzma2(1).UseBcj2() : MethodChain::Lzma2(1).AddFilter(FilterKind::Bcj);
      options.tryBcj2 = tryBcj2;
      options.threads = threads;
      ArchiveWriter writer(options);
      EXPECT_TRUE(writer.AddFile("setup.exe", data->data(), data->size()));
      std::string out = dir / ("a" + std::to_string(tryBcj2) + std::to_string(bcj2) + std::to_string(threads) + ".7z");
      EXPECT_TRUE(writer.WriteTo(out)) << writer.LastError();
      ReadResult r = ReadArchive(out);
      EXPECT_EQ(r.extract, ExtractStatus::kOk);
      EXPECT_TRUE(r.items.size() == 1 && r.items[0].data == *data);
      *folder = writer.Folders().at(0);
      uint64_t sum = 0;
      for (uint64_t s : folder->packSizes) sum += s;
      return std::make_pair(sum, ReadFileBytes(out));
    };
    FolderRecord bcjFolder, bcj2Folder, one, two;
    uint64_t bcj = packed(false, false, 1, &bcjFolder).first, bcj2 = packed(false, true, 1, &bcj2Folder).first;
    auto onThread = packed(true, false, 1, &one), onThreads = packed(true, false, 3, &two);
    EXPECT_EQ(onThread.first, std::min(bcj, bcj2));
    EXPECT_EQ(one.coders.size(), bcj2 < bcj ? 4u : 2u);
    EXPECT_TRUE(onThread.second == onThreads.second) << "differs from the single-thread archive";
    if (data == &code) EXPECT_LT(bcj2, bcj);
    else EXPECT_GT(bcj2, bcj);
  }
}
