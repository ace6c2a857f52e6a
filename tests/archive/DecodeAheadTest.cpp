// The reader's decode-ahead across folders, natively and under Wine: the same
// items, statuses and bytes in the same order as decoding every folder in place,
// with one, two and several folders decoded at once, every callback on the
// calling thread, what is held within the limit, the dictionaries within the
// budget, a prompt stop, and damage in a later folder failing exactly as
// without threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <lzma.h>

#include "archive/ArchiveReader.h"
#include "archive/DecodeAhead.h"
#include "archive/Lzma2Segments.h"
#include "archive/writer/ArchiveWriter.h"
#include "archive/writer/HeaderWriter.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;

// Compressible but not trivial: words from a small vocabulary with numbers.
std::vector<uint8_t> Payload(size_t size, uint32_t seed) {
  static const char* kWords[] = {"alpha ", "render ", "node ", "19.0 ", "korvane ", "\n", "setup ", "data "};
  std::vector<uint8_t> out;
  out.reserve(size);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* word = kWords[(x >> 16) & 7];
    for (const char* c = word; *c && out.size() < size; c++) out.push_back(static_cast<uint8_t>(*c));
    if ((x >> 8) % 5 == 0 && out.size() < size) out.push_back(static_cast<uint8_t>('0' + (x >> 20) % 10));
  }
  return out;
}

struct Layout {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> folderPackStart;  // file offset of each folder's first pack stream
  std::vector<uint64_t> folderPackSize;   // all pack streams of the folder
};

// The archive as bytes, with where each folder's pack streams lie.
Layout Written(ArchiveWriter& writer) {
  // A name of its own: ctest runs the cases of this program side by side.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("decode-ahead-" + std::to_string(std::random_device()()) + ".7z"))
                         .string();
  EXPECT_TRUE(writer.WriteTo(path)) << writer.LastError();
  Layout layout;
  std::ifstream in(path, std::ios::binary);
  layout.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  std::remove(path.c_str());
  uint64_t at = 32;
  for (const auto& folder : writer.Folders()) {
    uint64_t size = 0;
    for (uint64_t s : folder.packSizes) size += s;
    layout.folderPackStart.push_back(at);
    layout.folderPackSize.push_back(size);
    at += size;
  }
  return layout;
}

// Folders of about 3 MiB (LZMA2, BCJ2 over LZMA2 with its four pack streams,
// Delta over LZMA, Copy), a small one between them, folders and empty files.
Layout MakeArchive(uint32_t bigFolders, bool withSmallFolder = true) {
  WriterOptions options;
  ArchiveWriter writer(options);
  const MethodChain methods[] = {MethodChain::Lzma2(1), MethodChain::Lzma2(1).UseBcj2(),
                                 MethodChain::Lzma(1).AddFilter(archive_writer::FilterKind::Delta, 4),
                                 MethodChain::Copy()};
  uint32_t seed = 1;
  writer.AddFolder("top");
  for (uint32_t f = 0; f < bigFolders; f++) {
    writer.SetMethod(methods[f % 4]);
    writer.StartNewFolder();
    for (int i = 0; i < 3; i++) {
      std::vector<uint8_t> data = Payload((1u << 20) + 4099u * (i + 1), seed++);
      std::string name = "top/f" + std::to_string(f) + "-" + std::to_string(i) + ".bin";
      EXPECT_TRUE(writer.AddFile(name, data.data(), data.size()));
    }
    writer.AddFile("top/empty" + std::to_string(f), "", 0);
    if (withSmallFolder && f == 0) {
      writer.StartNewFolder();
      std::vector<uint8_t> small = Payload(70000, seed++);
      EXPECT_TRUE(writer.AddFile("top/small.txt", small.data(), small.size()));
    }
  }
  return Written(writer);
}

// Folders of zeros that pack to almost nothing, under dictionaries as large as
// the folders: were the dictionary pages a decoder has not touched yet room for
// queued output, the folder ahead would queue most of itself.
Layout MakeZeros(uint32_t folders, uint32_t mib) {
  WriterOptions options;
  ArchiveWriter writer(options);
  MethodChain method = MethodChain::Lzma2(0);
  method.dictSize = mib << 20;
  writer.SetMethod(method);
  std::vector<uint8_t> zeros(size_t(mib) << 20);
  for (uint32_t f = 0; f < folders; f++) {
    if (f > 0) writer.StartNewFolder();
    EXPECT_TRUE(writer.AddFile("zeros" + std::to_string(f), zeros.data(), zeros.size()));
  }
  return Written(writer);
}

struct Seen {
  uint32_t index;
  ItemStatus status;
  std::vector<uint8_t> data;
  bool operator==(const Seen& o) const { return index == o.index && status == o.status && data == o.data; }
};

struct Outcome {
  OpenStatus open = OpenStatus::kReadError;
  ExtractStatus extract = ExtractStatus::kBadArguments;
  std::vector<Seen> items;
  bool allOnCaller = true;
  ExtractStats stats;
  uint64_t bytesRead = 0;  // from the InStream, during the extraction
  uint64_t readEnd = 0;    // the furthest offset read then, past its last byte
  uint64_t readAtWatch = 0;  // what had been read when the watched item began
};

// Counts what is read; once armed (after the open, which reads the header at
// the end), the medium fails from `failAt` on and the data seems to end at `endAt`.
class CountingStream : public InStream {
 public:
  explicit CountingStream(const std::vector<uint8_t>& bytes)
      : memory_(bytes.data(), bytes.size()), position_(0), caller_(std::this_thread::get_id()) {}
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override {
    if (std::this_thread::get_id() != caller_) wrongThread = true;
    *bytesRead = 0;
    // A read returns what lies before the failing or missing part; the next
    // read fails or finds the end.
    if (position_ >= failAt) return false;
    if (position_ >= endAt) return true;
    uint64_t limit = failAt < endAt ? failAt : endAt;
    if (position_ + size > limit) size = static_cast<uint32_t>(limit - position_);
    bool ok = memory_.Read(buffer, size, bytesRead);
    position_ += *bytesRead;
    if (*bytesRead > 0 && position_ > readEnd) readEnd = position_;
    read += *bytesRead;
    reads++;
    return ok;
  }
  bool Seek(uint64_t position) override {
    if (std::this_thread::get_id() != caller_) wrongThread = true;
    position_ = position;
    return memory_.Seek(position);
  }
  bool GetSize(uint64_t* size) override { return memory_.GetSize(size); }
  uint64_t read = 0;
  uint64_t reads = 0;  // calls
  uint64_t readEnd = 0;
  bool wrongThread = false;
  uint64_t failAt = UINT64_MAX;
  uint64_t endAt = UINT64_MAX;

 private:
  MemoryInStream memory_;
  uint64_t position_;
  std::thread::id caller_;
};

class Recorder : public ExtractCallback, public ItemSink {
 public:
  Recorder(Outcome* run, const CountingStream& stream)
      : run_(run), stream_(stream), caller_(std::this_thread::get_id()) {}
  int32_t SetTotal(uint64_t) override { return Check(); }
  int32_t SetCompleted(uint64_t) override {
    if (++completedCalls == stopAtCompleted) return 1;
    return Check();
  }
  int32_t BeginItem(uint32_t index, ExtractMode, ItemSink** sink) override {
    run_->items.push_back(Seen{index, ItemStatus::kOther, {}});
    *sink = this;
    if (index == watchItem) run_->readAtWatch = stream_.read;
    if (stopAtBegin != UINT32_MAX && index == stopAtBegin) return 1;
    return Check();
  }
  int32_t EndItem(uint32_t, ItemStatus status) override {
    run_->items.back().status = status;
    return Check();
  }
  int32_t Write(const uint8_t* data, size_t size) override {
    run_->items.back().data.insert(run_->items.back().data.end(), data, data + size);
    if (slowSink) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (run_->items.back().index < slowItemsBefore) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Check();
  }
  uint32_t stopAtBegin = UINT32_MAX;
  uint32_t stopAtCompleted = 0;  // the n-th call of SetCompleted stops (0: none does)
  uint32_t completedCalls = 0;
  bool slowSink = false;
  uint32_t slowItemsBefore = 0;
  uint32_t watchItem = UINT32_MAX;

 private:
  int32_t Check() {
    if (std::this_thread::get_id() != caller_) run_->allOnCaller = false;
    return 0;
  }
  Outcome* run_;
  const CountingStream& stream_;
  std::thread::id caller_;
};

struct Options {
  uint64_t ahead = kDefaultDecodeAhead;
  uint32_t folders = 4;  // decoded at once: 3 ahead of the one being read
  uint64_t budget = 1u << 30;
  std::vector<uint32_t> indices;  // empty: all
  uint32_t stopAtBegin = UINT32_MAX;
  uint32_t stopAtCompleted = 0;
  bool slowSink = false;
  uint32_t slowItemsBefore = 0;  // their writes take 100 ms each (time for the folders ahead, also under TSan)
  uint32_t watchItem = UINT32_MAX;
  uint64_t failReadsAt = UINT64_MAX;
  uint64_t dataEndsAt = UINT64_MAX;
};

Outcome Extract(const std::vector<uint8_t>& bytes, const Options& options) {
  Outcome run;
  CountingStream stream(bytes);
  ArchiveReader reader;
  reader.SetDecodeAhead(options.ahead);
  reader.SetDecodeAheadFolders(options.folders);
  reader.SetDecodeAheadBudget(options.budget);
  run.open = reader.Open(&stream, nullptr);
  if (run.open != OpenStatus::kOk) return run;
  Recorder recorder(&run, stream);
  recorder.stopAtBegin = options.stopAtBegin;
  recorder.stopAtCompleted = options.stopAtCompleted;
  recorder.slowSink = options.slowSink;
  recorder.slowItemsBefore = options.slowItemsBefore;
  recorder.watchItem = options.watchItem;
  stream.read = 0;
  stream.readEnd = 0;
  stream.failAt = options.failReadsAt;
  stream.endAt = options.dataEndsAt;
  if (options.indices.empty()) {
    run.extract = reader.ExtractItems(nullptr, kAllItems, false, &recorder);
  } else {
    run.extract = reader.ExtractItems(options.indices.data(), static_cast<uint32_t>(options.indices.size()), false,
                                      &recorder);
  }
  run.bytesRead = stream.read;
  run.readEnd = stream.readEnd;
  run.stats = reader.LastExtractStats();
  EXPECT_FALSE(stream.wrongThread) << "the archive stream was read on a thread of the library";
  return run;
}

TEST(DecodeAhead, DeliversWhatDecodingInPlaceDeliversOnTheCallingThread) {
  Layout layout = MakeArchive(5);
  Options inPlace;
  inPlace.ahead = 0;
  Outcome reference = Extract(layout.bytes, inPlace);
  ASSERT_EQ(reference.extract, ExtractStatus::kOk);
  EXPECT_EQ(reference.stats.threadsStarted, 0u);
  for (const Seen& seen : reference.items) EXPECT_EQ(seen.status, ItemStatus::kOk) << seen.index;

  struct Case {
    const char* name;
    Options options;
    uint32_t minThreads;  // folders on threads at once, at least
    uint32_t maxThreads;
  } cases[] = {
      {"all items, four at once", Options(), 3, 4},
      {"all items, two at once", [] { Options o; o.folders = 2; return o; }(), 2, 2},
      {"all items, one at a time", [] { Options o; o.folders = 1; return o; }(), 1, 1},
      {"a budget for one dictionary", [] { Options o; o.budget = 1; return o; }(), 1, 1},
      {"a slow sink", [] { Options o; o.slowSink = true; o.ahead = 2u << 20; return o; }(), 1, 4},
      {"a selection skipping items and a whole folder",
       [] { Options o; o.indices = {0, 2, 3, 9, 10, 14, 15, 16}; return o; }(), 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Extract(layout.bytes, c.options);
    ASSERT_EQ(run.extract, ExtractStatus::kOk);
    EXPECT_TRUE(run.allOnCaller);
    EXPECT_GE(run.stats.peakThreads, c.minThreads);
    EXPECT_LE(run.stats.peakThreads, c.maxThreads);
    if (c.options.indices.empty()) {
      EXPECT_TRUE(run.items == reference.items);
    } else {
      ASSERT_EQ(run.items.size(), c.options.indices.size());
      for (size_t i = 0; i < run.items.size(); i++) {
        EXPECT_TRUE(run.items[i] == reference.items[c.options.indices[i]]) << "item " << run.items[i].index;
      }
    }
  }
}

// One folder alone is decoded only a few chunks ahead of the caller, so that
// checking and writing overlap decoding without holding more memory.
TEST(DecodeAhead, OneFolderAloneRunsOnlyAFewChunksAhead) {
  Layout layout = MakeArchive(1, false);
  ASSERT_EQ(layout.folderPackStart.size(), 1u);
  Options inPlace;
  inPlace.ahead = 0;
  Outcome reference = Extract(layout.bytes, inPlace);
  Outcome run = Extract(layout.bytes, Options());
  ASSERT_EQ(run.extract, ExtractStatus::kOk);
  EXPECT_TRUE(run.items == reference.items);
  EXPECT_TRUE(run.allOnCaller);
  EXPECT_EQ(run.stats.threadsStarted, 1u);
  // Its queue and one feed ring of at most 1 MiB.
  EXPECT_GT(run.stats.peakHeld, 0u);
  EXPECT_LE(run.stats.peakHeld, DecodeAhead::kCurrentQueue + (1u << 20));
}

TEST(DecodeAhead, WhatItHoldsStaysWithinTheLimit) {
  Layout mixed = MakeArchive(4);
  Layout many = MakeArchive(8);
  struct Case {
    const char* name;
    const Layout& layout;
    uint64_t limit;
    uint32_t folders;
  } cases[] = {
      {"mixed folders, 8 MiB, two at once", mixed, 8u << 20, 2},
      {"mixed folders, 12 MiB, four at once", mixed, 12u << 20, 4},
      {"eight folders sharing 6 MiB, eight at once", many, 6u << 20, 8},
  };
  Layout zeros = MakeZeros(3, 8);
  Case zeroCase = {"zeros under large dictionaries, 4 MiB, two at once", zeros, 4u << 20, 2};
  std::vector<const Case*> all = {&cases[0], &cases[1], &cases[2], &zeroCase};
  for (const Case* c : all) {
    SCOPED_TRACE(c->name);
    Options options;
    options.ahead = c->limit;
    options.folders = c->folders;
    options.slowSink = true;  // the folders ahead run into the limit
    Outcome run = Extract(c->layout.bytes, options);
    ASSERT_EQ(run.extract, ExtractStatus::kOk);
    EXPECT_GT(run.stats.threadsStarted, 1u);
    EXPECT_LE(run.stats.peakHeld, c->limit);
    EXPECT_GT(run.stats.peakHeld, c->limit / 2);
  }
  // Limits the folders ahead fill at once, down to one the feed rings alone
  // pass: the folder being read still goes on to the end, with the bytes of
  // decoding in place.
  Options inPlace;
  inPlace.ahead = 0;
  Outcome reference = Extract(many.bytes, inPlace);
  for (uint64_t limit : {uint64_t(1), uint64_t(2) << 20, uint64_t(3) << 20}) {
    SCOPED_TRACE(limit);
    Options tight;
    tight.ahead = limit;
    tight.folders = 8;
    Outcome run = Extract(many.bytes, tight);
    ASSERT_EQ(run.extract, ExtractStatus::kOk);
    EXPECT_TRUE(run.items == reference.items);
  }
}

// A folder ahead that has decoded all of it frees its decoder and its place,
// and the next folder starts: with two at once and room to queue whole
// folders, folders 2 and 3 (after the small one, decoded in place) are read
// whole while the first folder's items are still being written.
TEST(DecodeAhead, AFolderDecodedAheadGivesItsPlaceToTheNext) {
  Layout layout = MakeArchive(5);
  Options inPlace;
  inPlace.ahead = 0;
  Outcome reference = Extract(layout.bytes, inPlace);
  Options options;
  options.folders = 2;
  options.ahead = 64u << 20;
  options.slowItemsBefore = 4;  // the items of folder 0
  options.watchItem = 5;        // the small folder's item, right after them
  Outcome run = Extract(layout.bytes, options);
  ASSERT_EQ(run.extract, ExtractStatus::kOk);
  EXPECT_TRUE(run.items == reference.items);
  EXPECT_TRUE(run.allOnCaller);
  EXPECT_EQ(run.stats.peakThreads, 2u);
  EXPECT_EQ(run.stats.threadsStarted, 5u);
  EXPECT_GE(run.readAtWatch, layout.folderPackStart[4] - 32) << "read " << run.readAtWatch;
  EXPECT_LE(run.stats.peakHeld, options.ahead);
}

TEST(DecodeAhead, StopStopsTheThreadsAndReadsNoFurther) {
  Layout layout = MakeArchive(5);
  Outcome full = Extract(layout.bytes, Options());
  ASSERT_EQ(full.extract, ExtractStatus::kOk);
  // Items: 0 "top", 1-3 the first folder, 4 empty, 5 the small folder, 6-8 the
  // second big folder (file order 2). Stopping as item 6 begins: folder 2 is
  // being read and the ones after it run ahead, as many as may; with two at
  // once folder 4 (Copy, 3 MiB) and later are never read (with a limit too
  // small to hold folder 3 whole, which would free its place for folder 4).
  // The destructor's joins return (a thread that missed the stop would hang
  // here), and nothing is read once the stop is answered.
  ASSERT_GT(full.items.at(6).data.size(), 1u << 20);
  for (uint32_t folders : {2u, 4u}) {
    SCOPED_TRACE(folders);
    Options options;
    options.stopAtBegin = 6;
    options.watchItem = 6;  // what had been read when the stop came
    options.folders = folders;
    if (folders == 2) options.ahead = 3u << 20;
    Outcome run = Extract(layout.bytes, options);
    EXPECT_EQ(run.extract, ExtractStatus::kStopped);
    EXPECT_TRUE(run.allOnCaller);
    // Several ran (as many as kept up with the caller, which may be fewer
    // than allowed).
    EXPECT_GE(run.stats.peakThreads, 2u);
    EXPECT_LE(run.stats.peakThreads, folders);
    EXPECT_EQ(run.bytesRead, run.readAtWatch);
    // Where the reads went, not how much was read: how much depends on how
    // far the folders ahead got (with a slow caller folder 3's whole pack
    // stream is in its ring), and a split folder's first bytes are read
    // twice, by the walk of its chunk headers and by its feeding.
    if (folders == 2) {
      EXPECT_LE(run.readEnd, layout.folderPackStart[4]) << "read up to " << run.readEnd;
    }
  }
}

// Damage in a later folder, found while that folder runs ahead: the items get
// the statuses and bytes they get when every folder is decoded in place.
TEST(DecodeAhead, DamageInALaterFolderFailsAsInPlace) {
  Layout layout = MakeArchive(5);
  ASSERT_EQ(layout.folderPackStart.size(), 6u);  // 5 big + the small one
  struct Case {
    const char* name;
    uint32_t folder;  // in file order
    int kind;         // 0: bytes changed, 1: reads fail, 2: cut short
  } cases[] = {
      {"changed bytes in the third folder (BCJ2)", 3, 0},
      {"changed bytes in the last folder", 5, 0},
      {"reads fail inside the fourth folder", 4, 1},
      {"archive cut inside the third folder", 3, 2},
  };
  for (uint32_t folders : {2u, 4u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + std::string(", at once ") + std::to_string(folders));
      std::vector<uint8_t> bytes = layout.bytes;
      uint64_t middle = layout.folderPackStart[c.folder] + layout.folderPackSize[c.folder] / 2;
      Options inPlace;
      inPlace.ahead = 0;
      Options ahead;
      ahead.folders = folders;
      if (c.kind == 0) {
        for (int i = 0; i < 64; i++) bytes[middle + i] ^= 0x5A;
      } else if (c.kind == 1) {
        inPlace.failReadsAt = ahead.failReadsAt = middle;
      } else {
        inPlace.dataEndsAt = ahead.dataEndsAt = middle;
      }
      Outcome reference = Extract(bytes, inPlace);
      Outcome run = Extract(bytes, ahead);
      ASSERT_EQ(reference.open, OpenStatus::kOk);
      ASSERT_EQ(run.open, OpenStatus::kOk);
      EXPECT_EQ(run.extract, reference.extract);
      EXPECT_TRUE(run.allOnCaller);
      ASSERT_EQ(run.items.size(), reference.items.size());
      size_t failed = 0;
      for (size_t i = 0; i < run.items.size(); i++) {
        EXPECT_EQ(run.items[i].index, reference.items[i].index);
        EXPECT_EQ(run.items[i].status, reference.items[i].status) << "item " << run.items[i].index;
        if (reference.items[i].status == ItemStatus::kOk) {
          EXPECT_TRUE(run.items[i].data == reference.items[i].data) << "item " << run.items[i].index;
        } else {
          failed++;
        }
      }
      EXPECT_GT(failed, 0u);
      EXPECT_GT(run.stats.threadsStarted, 0u);
    }
  }
}

// One folder whose LZMA2 stream is made of segments, each encoded on its own
// by liblzma's raw encoder and joined with the end byte kept only after the
// last, under BCJ when asked; its output is cut into `files` items.
struct Segmented {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> segmentStarts;  // file offsets
};

std::vector<uint8_t> WrapLzma2Stream(const std::vector<uint8_t>& pack, const std::vector<uint8_t>& data, bool bcj,
                                     uint32_t files);

Segmented MakeSegmented(std::vector<uint8_t> data, const std::vector<size_t>& segmentSizes, bool bcj,
                        uint32_t files) {
  std::vector<uint8_t> filtered = data;
  if (bcj) lzma_bcj_x86_encode(0, filtered.data(), filtered.size());
  Segmented out;
  std::vector<uint8_t> pack;
  size_t at = 0;
  for (size_t i = 0; at < filtered.size(); i++) {
    size_t size = std::min(segmentSizes[i % segmentSizes.size()], filtered.size() - at);
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    options.dict_size = 1u << 20;
    lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> encoded(size + size / 8 + 4096);
    size_t written = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(chain, nullptr, filtered.data() + at, size, encoded.data(), &written,
                                     encoded.size()),
              LZMA_OK);
    EXPECT_EQ(encoded[written - 1], 0x00);
    at += size;
    if (at < filtered.size()) written--;  // the end byte only after the last
    out.segmentStarts.push_back(32 + pack.size());
    pack.insert(pack.end(), encoded.begin(), encoded.begin() + written);
  }
  out.bytes = WrapLzma2Stream(pack, data, bcj, files);
  return out;
}

// An archive of one folder: the LZMA2 stream `pack` (under BCJ when asked),
// whose output `data` is cut into `files` items.
std::vector<uint8_t> WrapLzma2Stream(const std::vector<uint8_t>& pack, const std::vector<uint8_t>& data, bool bcj,
                                     uint32_t files) {
  archive_writer::FolderRecord folder;
  archive_writer::CoderRecord lzma2;
  lzma2.methodId = kMethodLzma2;
  lzma2.properties = {22};  // 8 MiB: more than any unit needs
  folder.coders.push_back(lzma2);
  folder.unpackSizes.push_back(data.size());
  if (bcj) {
    archive_writer::CoderRecord x86;
    x86.methodId = kMethodBcj;
    folder.coders.push_back(x86);
    folder.unpackSizes.push_back(data.size());
    folder.bindPairs.push_back({1, 0});
  }
  folder.packedInStreams.push_back(0);
  folder.packSizes.push_back(pack.size());
  folder.crc = lzma_crc32(data.data(), data.size(), 0);
  std::vector<archive_writer::HeaderItem> items;
  for (uint32_t f = 0; f < files; f++) {
    size_t begin = data.size() * f / files, end = data.size() * (f + 1) / files;
    folder.substreamSizes.push_back(end - begin);
    folder.substreamCrcs.push_back(lzma_crc32(data.data() + begin, end - begin, 0));
    archive_writer::HeaderItem item;
    item.name = u"f" + std::u16string(1, char16_t(u'a' + f));
    item.hasStream = true;
    items.push_back(item);
  }
  std::vector<uint8_t> header = archive_writer::BuildHeader(items, {folder}, archive_writer::HeaderLayout());
  std::vector<uint8_t> bytes = archive_writer::BuildSignatureHeader(pack.size(), header.size(),
                                                                    lzma_crc32(header.data(), header.size(), 0));
  bytes.insert(bytes.end(), pack.begin(), pack.end());
  bytes.insert(bytes.end(), header.begin(), header.end());
  return bytes;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Text with x86 calls and jumps among it, for BCJ to convert.
std::vector<uint8_t> CodeLike(size_t size, uint32_t seed) {
  std::vector<uint8_t> out = Payload(size, seed);
  std::mt19937 random(seed);
  for (size_t i = 0; i + 5 < size; i += 7 + random() % 40) {
    out[i] = (random() & 1) ? 0xE8 : 0xE9;
    uint32_t target = random() % (1u << 22);
    memcpy(&out[i + 1], &target, 4);
  }
  return out;
}

// A big single stream written in segments is decoded by several units at
// once, with the bytes and statuses of decoding it in place.
TEST(DecodeAheadSegments, ASegmentedStreamDecodesInUnitsAsInPlace) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<size_t> segments;
    bool bcj;
    uint32_t minUnits;  // on threads
  } cases[] = {
      {"text in 1 MiB segments", Payload(9u << 20, 3), {1u << 20}, false, 8},
      {"thousands of tiny segments, grouped", Payload(5u << 20, 4), {2000, 777}, false, 4},
      {"stored chunks of random data", Noise(6u << 20, 5), {700000}, false, 4},
      {"segments of mixed sizes and a short tail", Payload((7u << 20) + 12345, 6), {3u << 20, 1u << 20, 1234567},
       false, 3},
      {"BCJ after segmented LZMA2", CodeLike(8u << 20, 7), {1u << 20, 1500000}, true, 5},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segmented archive = MakeSegmented(c.data, c.segments, c.bcj, 5);
    Options inPlace;
    inPlace.ahead = 0;
    Outcome reference = Extract(archive.bytes, inPlace);
    ASSERT_EQ(reference.extract, ExtractStatus::kOk);
    std::vector<uint8_t> joined;
    for (const Seen& seen : reference.items) {
      EXPECT_EQ(seen.status, ItemStatus::kOk);
      joined.insert(joined.end(), seen.data.begin(), seen.data.end());
    }
    EXPECT_TRUE(joined == c.data);
    for (uint32_t folders : {2u, 4u}) {
      Options options;
      options.folders = folders;
      options.ahead = 6u << 20;
      Outcome run = Extract(archive.bytes, options);
      ASSERT_EQ(run.extract, ExtractStatus::kOk);
      EXPECT_TRUE(run.items == reference.items);
      EXPECT_TRUE(run.allOnCaller);
      EXPECT_EQ(run.stats.foldersSplit, 1u);
      EXPECT_GE(run.stats.threadsStarted, c.minUnits);
      // Whether a finished unit's dictionary is handed on depends on when the
      // next unit starts (under load all may run at once); DictionaryCacheTest
      // shows the hand-on itself. Here: never more than once a unit.
      EXPECT_LE(run.stats.dictionariesReused, run.stats.threadsStarted);
      // Several at once, but only as many as keep up with the caller: stored
      // chunks decode about as fast as it takes them.
      EXPECT_GE(run.stats.peakThreads, 2u);
      EXPECT_LE(run.stats.peakThreads, folders);
      EXPECT_LE(run.stats.peakHeld, options.ahead);
    }
  }
}

// Damage in a later segment fails as decoding in place fails: the same
// statuses, the same bytes for the items before it. A stream whose headers do
// not walk cleanly is not split at all.
TEST(DecodeAheadSegments, DamageInALaterSegmentFailsAsInPlace) {
  std::vector<uint8_t> data = Payload(8u << 20, 9);
  Segmented archive = MakeSegmented(data, {1u << 20}, false, 16);
  ASSERT_EQ(archive.segmentStarts.size(), 8u);
  const uint64_t late = archive.segmentStarts[6];
  struct Case {
    const char* name;
    int kind;  // 0: a byte changed (to value, or flipped), 1: cut short, 2: the dictionary reset dropped
    uint64_t at;
    uint8_t value;
    bool split;
  } cases[] = {
      {"a flipped byte inside a late segment", 0, late + 3000, 0, true},
      {"a late segment's properties out of range", 0, late + 5, 0xFF, true},
      {"an invalid chunk header", 0, late, 0x05, false},
      {"a chunk size that overruns the stream", 0, archive.segmentStarts[7] + 3, 0xFF, false},
      {"a late segment without its dictionary reset: not a split point", 2, late, 0, true},
      {"the data cut short in a late segment", 1, late + 3000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = archive.bytes;
    Options inPlace;
    inPlace.ahead = 0;
    Options ahead;
    ahead.folders = 4;
    if (c.kind == 0) {
      bytes[c.at] = c.value != 0 ? c.value : bytes[c.at] ^ 0x5A;
    } else if (c.kind == 2) {
      ASSERT_GE(bytes[c.at], 0xE0);
      bytes[c.at] &= ~0x20;  // state reset and properties remain
    } else {
      inPlace.dataEndsAt = ahead.dataEndsAt = c.at;
    }
    Outcome reference = Extract(bytes, inPlace);
    Outcome run = Extract(bytes, ahead);
    ASSERT_EQ(run.open, OpenStatus::kOk);
    EXPECT_EQ(run.extract, reference.extract);
    EXPECT_EQ(run.stats.foldersSplit, c.split ? 1u : 0u);
    ASSERT_EQ(run.items.size(), reference.items.size());
    size_t failed = 0;
    for (size_t i = 0; i < run.items.size(); i++) {
      EXPECT_EQ(run.items[i].status, reference.items[i].status) << "item " << i;
      if (reference.items[i].status == ItemStatus::kOk) {
        EXPECT_TRUE(run.items[i].data == reference.items[i].data) << "item " << i;
      } else {
        failed++;
      }
    }
    // Only the items from the damage on fail.
    if (c.kind != 2) {
      EXPECT_GT(failed, 0u);
    }
    EXPECT_LT(failed, run.items.size() / 2);
  }
}

struct Chunk {
  uint8_t control;  // 0x01/0x02 stored; from 0x80 LZMA (its size bits added here)
  uint32_t unpacked;
  uint32_t packed;  // LZMA only
  uint32_t repeat = 1;
};

// An LZMA2 stream of these chunk headers, for the walk: it never decodes, so
// the chunks' contents are zeros. `out`: what the chunks hold.
std::vector<uint8_t> ChunkStream(const std::vector<Chunk>& chunks, uint64_t* out) {
  std::vector<uint8_t> stream;
  *out = 0;
  for (const Chunk& chunk : chunks) {
    for (uint32_t r = 0; r < chunk.repeat; r++) {
      uint32_t u = chunk.unpacked - 1;
      if (chunk.control < 0x80) {
        stream.insert(stream.end(), {chunk.control, uint8_t(u >> 8), uint8_t(u)});
        stream.resize(stream.size() + chunk.unpacked);
      } else {
        uint32_t p = chunk.packed - 1;
        stream.insert(stream.end(), {uint8_t(chunk.control | (u >> 16)), uint8_t(u >> 8), uint8_t(u), uint8_t(p >> 8),
                                     uint8_t(p)});
        if (chunk.control >= 0xC0) stream.push_back(0x5D);
        stream.resize(stream.size() + chunk.packed);
      }
      *out += chunk.unpacked;
    }
  }
  stream.push_back(0x00);
  return stream;
}

// Where the header walk splits a stream, on chunk headers alone.
TEST(DecodeAheadSegments, TheWalkSplitsOnlyWhereAFreshDecoderCanStart) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<uint64_t> unitSizes;  // empty: not split
    int64_t sizeDelta;                // declared size minus what the chunks hold
  } cases[] = {
      {"resets with properties", {{0xE0, 5000, 900}, {0x80, 3000, 500}, {0xE0, 4000, 700}, {0xE0, 100, 20}},
       {8000, 4100}, 0},  // the short tail joins the unit before it
      {"stored segments of random data", {{0x01, 4000, 0}, {0x02, 4000, 0}, {0x01, 2000, 0}}, {8000, 2000}, 0},
      {"a stored reset before an LZMA chunk with properties", {{0xE0, 5000, 900}, {0x01, 100, 0}, {0xC0, 900, 300}},
       {5000, 1000}, 0},
      {"a stored reset before an LZMA chunk without them", {{0xE0, 5000, 900}, {0x01, 100, 0}, {0xA0, 900, 300}},
       {}, 0},
      {"state resets only", {{0xE0, 5000, 900}, {0xC0, 100, 20}, {0xA0, 900, 300}}, {}, 0},
      {"a first chunk without a dictionary reset", {{0xC0, 5000, 900}, {0xE0, 100, 20}}, {}, 0},
      {"a first LZMA chunk without properties", {{0x01, 50, 0}, {0xA0, 5000, 900}, {0xE0, 100, 20}}, {}, 0},
      {"chunks holding less than declared", {{0xE0, 5000, 900}, {0xE0, 100, 20}}, {}, 1},
      {"chunks holding more than declared", {{0xE0, 5000, 900}, {0xE0, 100, 20}}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t out = 0;
    std::vector<uint8_t> stream = ChunkStream(c.chunks, &out);
    MemoryInStream in(stream.data(), stream.size());
    Lzma2Plan plan;
    bool split = plan.Walk(&in, 0, stream.size(), out + c.sizeDelta, 1u << 20, 1000);
    EXPECT_EQ(split, !c.unitSizes.empty());
    if (!split) continue;
    ASSERT_EQ(plan.Count(), c.unitSizes.size());
    uint64_t pack = 0;
    for (uint32_t i = 0; i < plan.Count(); i++) {
      EXPECT_EQ(plan[i].unpackSize, c.unitSizes[i]) << "unit " << i;
      EXPECT_EQ(plan[i].packOffset, pack) << "unit " << i;
      EXPECT_EQ(plan[i].last, i + 1 == plan.Count());
      EXPECT_GE(plan[i].dictionary, 4096u);
      pack += plan[i].packSize;
    }
    EXPECT_EQ(pack, stream.size());
  }
}

// What the walk costs: its reads by the chunks it meets (many headers a read
// while they are small, one header a read when they are large), and where it
// gives up so that one decoder decodes the stream: chunks too small on
// average for segments to pay, or more of them than it looks at.
TEST(DecodeAheadSegments, TheWalksWorkIsBoundedByTheChunksItMeets) {
  const uint32_t many = Lzma2Plan::kMaxChunks + 1;
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    bool split;
    uint64_t maxReads;
    uint64_t maxBytes;  // read; 0: not checked
  } cases[] = {
      {"large LZMA chunks, each a segment", {{0xE0, 60000, 60000, 64}}, true, 64, Lzma2Plan::kReadAhead + 64 * 6},
      {"LZMA chunks of 300 bytes, each a segment", {{0xE0, 300, 40, 5000}}, true, 4, 0},
      {"stored chunks of 1 KiB, each a segment", {{0x01, 1024, 0, 3000}}, true, 48, 0},
      {"a few one-byte chunks among large ones", {{0xE0, 5000, 900, 4}, {0x01, 1, 0, 100}, {0xE0, 5000, 900, 2}},
       true, 1, 0},
      {"one-byte stored chunks without resets", {{0x01, 1, 0, 1}, {0x02, 1, 0, 100000}}, false, 1, 0},
      {"one-byte stored chunks, each a reset", {{0x01, 1, 0, 8192}}, false, 1, 0},
      {"one-byte chunks after large ones, once their average falls", {{0xE0, 60000, 900, 40}, {0x01, 1, 0, 20000}},
       false, 2, 0},
      {"LZMA chunks claiming 2 MiB each, more than the walk looks at", {{0xE0, 2u << 20, 1, many}}, false,
       uint64_t(many) * 7 / (Lzma2Plan::kReadAhead - 6) + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t out = 0;
    std::vector<uint8_t> stream = ChunkStream(c.chunks, &out);
    CountingStream in(stream);
    Lzma2Plan plan;
    EXPECT_EQ(plan.Walk(&in, 0, stream.size(), out, 1u << 20, 1000), c.split);
    EXPECT_LE(in.reads, c.maxReads);
    EXPECT_EQ(plan.Reads(), in.reads);
    if (c.maxBytes) {
      EXPECT_LE(in.read, c.maxBytes);
    }
  }
}

// Asked before each read, the walk stops at the first non-zero answer: no read
// after it, no plan.
TEST(DecodeAheadSegments, TheWalkAsksBeforeEachReadAndStopsAtOnce) {
  class StopAt : public WalkBreak {
   public:
    explicit StopAt(uint32_t at) : at_(at) {}
    int32_t Check() override { return ++calls == at_ ? 7 : 0; }
    uint32_t calls = 0;

   private:
    uint32_t at_;
  };
  uint64_t out = 0;
  std::vector<uint8_t> stream = ChunkStream({{0x01, 1024, 0, 3000}}, &out);
  for (uint32_t at : {0u, 1u, 3u}) {
    SCOPED_TRACE(at);
    CountingStream in(stream);
    StopAt check(at);
    Lzma2Plan plan;
    bool split = plan.Walk(&in, 0, stream.size(), out, 1u << 20, 1000, &check);
    EXPECT_EQ(split, at == 0);
    if (at == 0) {
      EXPECT_EQ(check.calls, in.reads);
    } else {
      EXPECT_EQ(check.calls, at);
      EXPECT_EQ(in.reads, at - 1);
    }
  }
}

// A stream of one-byte stored chunks, each a dictionary reset (a segment a
// byte): the reader decodes it on one decoder, with the right bytes; and a
// stop asked for at the first question (the user's Cancel) ends the
// extraction during the walk, before any item begins.
TEST(DecodeAheadSegments, OneByteChunksAreDecodedWholeAndTheirWalkStopsOnCancel) {
  std::vector<uint8_t> data = Noise(3u << 20, 11);
  std::vector<uint8_t> pack;
  pack.reserve(4 * data.size() + 1);
  for (uint8_t byte : data) pack.insert(pack.end(), {0x01, 0x00, 0x00, byte});
  pack.push_back(0x00);
  std::vector<uint8_t> archive = WrapLzma2Stream(pack, data, false, 3);

  Outcome run = Extract(archive, Options());
  ASSERT_EQ(run.extract, ExtractStatus::kOk);
  EXPECT_EQ(run.stats.foldersSplit, 0u);
  std::vector<uint8_t> joined;
  for (const Seen& seen : run.items) {
    EXPECT_EQ(seen.status, ItemStatus::kOk);
    joined.insert(joined.end(), seen.data.begin(), seen.data.end());
  }
  EXPECT_TRUE(joined == data);

  Options cancel;
  cancel.stopAtCompleted = 1;
  Outcome stopped = Extract(archive, cancel);
  EXPECT_EQ(stopped.extract, ExtractStatus::kStopped);
  EXPECT_TRUE(stopped.items.empty()) << "item " << stopped.items[0].index << " began before the stop";
  // The walk's first read and the first feed of the decoder started for the
  // folder meanwhile, not the stream's headers.
  EXPECT_LT(stopped.bytesRead, pack.size() / 4);
}

}  // namespace
