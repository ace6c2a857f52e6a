// The reader's decode-ahead across folders, natively and under Wine: the same
// items, statuses and bytes in the same order as decoding every folder in place,
// with one, two and several folders decoded at once, every callback on the
// calling thread, what is held within the limit, the dictionaries within the
// budget, a prompt stop, and damage in a later folder failing exactly as
// without threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/DecodeAhead.h"
#include "archive/writer/ArchiveWriter.h"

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
    read += *bytesRead;
    return ok;
  }
  bool Seek(uint64_t position) override {
    if (std::this_thread::get_id() != caller_) wrongThread = true;
    position_ = position;
    return memory_.Seek(position);
  }
  bool GetSize(uint64_t* size) override { return memory_.GetSize(size); }
  uint64_t read = 0;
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
  int32_t SetCompleted(uint64_t) override { return Check(); }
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
  recorder.slowSink = options.slowSink;
  recorder.slowItemsBefore = options.slowItemsBefore;
  recorder.watchItem = options.watchItem;
  stream.read = 0;
  stream.failAt = options.failReadsAt;
  stream.endAt = options.dataEndsAt;
  if (options.indices.empty()) {
    run.extract = reader.ExtractItems(nullptr, kAllItems, false, &recorder);
  } else {
    run.extract = reader.ExtractItems(options.indices.data(), static_cast<uint32_t>(options.indices.size()), false,
                                      &recorder);
  }
  run.bytesRead = stream.read;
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
  // here).
  ASSERT_GT(full.items.at(6).data.size(), 1u << 20);
  for (uint32_t folders : {2u, 4u}) {
    SCOPED_TRACE(folders);
    Options options;
    options.stopAtBegin = 6;
    options.folders = folders;
    if (folders == 2) options.ahead = 3u << 20;
    Outcome run = Extract(layout.bytes, options);
    EXPECT_EQ(run.extract, ExtractStatus::kStopped);
    EXPECT_TRUE(run.allOnCaller);
    EXPECT_EQ(run.stats.peakThreads, folders);
    if (folders == 2) {
      EXPECT_LE(run.bytesRead, layout.folderPackStart[4]) << "read " << run.bytesRead << " of " << full.bytesRead;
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

}  // namespace
