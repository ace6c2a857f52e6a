// Archives from our own writer in every shape it can make (methods, filters over
// Copy, BCJ2 in both forms, solid and not, header variants, deletion markers),
// read back byte for byte; and a large solid folder read with bounded memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

#include "ReaderTestSupport.h"
#include "archive/writer/ArchiveWriter.h"

using namespace reader_test;
using archive_writer::ArchiveWriter;
using archive_writer::FilterKind;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;

namespace {

// The same instant as in the small hand-made archive, in 100 ns steps since 1601.
const uint64_t kTime = 0x01DA3D285848C080ull;

struct Entry {
  std::string name;
  std::vector<uint8_t> data;
};

// Called once to write and again to compare, so each call has to give the same bytes. The text and
// noise come from fixed seeds, and the code is read from the running executable, which stays the
// same within a process.
std::vector<Entry> Payloads() {
  return {
      {"bin/setup.exe", CodePayload(300000)},
      {"data/text.txt", TextPayload(200000)},
      {"noise.bin", NoisePayload(50000)},
      {"small.txt", TextPayload(10, 3)},
      {"empty.txt", {}},
  };
}

// Writes the payloads plus a folder, two deletion markers and a name outside the
// basic plane; returns the archive's bytes.
std::vector<uint8_t> Write(const WriterOptions& options, const MethodChain& method) {
  ScratchDir scratch;
  ArchiveWriter writer(options);
  writer.SetMethod(method);
  // The folder gets kTime and the files kTime + 1, so an item that picked up its neighbour's time
  // would show.
  EXPECT_TRUE(writer.AddFolder("data", ItemInfo::With(0x10, kTime)));
  for (const Entry& e : Payloads()) {
    EXPECT_TRUE(writer.AddFile(e.name, e.data.data(), e.data.size(), ItemInfo::With(0x21, kTime + 1)));
  }
  // This name needs a surrogate pair in UTF-16, and the default ItemInfo sets neither time nor
  // attributes; ExpectAll checks both after reading back.
  EXPECT_TRUE(writer.AddFile(u"\U0001F600.txt", "x", 1, ItemInfo()));
  EXPECT_TRUE(writer.AddAnti("old.txt", false));
  EXPECT_TRUE(writer.AddAnti("olddir", true));
  std::string path = scratch / "out.7z";
  EXPECT_TRUE(writer.WriteTo(path)) << writer.LastError();
  // The bytes are read into the result before the scratch folder is removed at the end of this
  // function.
  return ReadFile(path);
}

// A failed ASSERT leaves only this helper, so the calling loop goes on with its next case; what
// tells the cases apart in the output.
void ExpectAll(const Outcome& out, const std::string& what) {
  ASSERT_EQ(OpenStatus::kOk, out.open) << what;
  ASSERT_EQ(ExtractStatus::kOk, out.extract) << what;
  for (const Entry& e : Payloads()) {
    const Extracted* item = out.Find(e.name);
    ASSERT_NE(nullptr, item) << what << ": " << e.name;
    EXPECT_EQ(ItemStatus::kOk, item->status) << what << ": " << e.name;
    EXPECT_TRUE(item->data == e.data) << what << ": " << e.name << " differs";
    EXPECT_EQ(0x21u, item->attributes) << what;
    EXPECT_EQ(kTime + 1, item->modified) << what;
  }
  const Extracted* folder = out.Find("data");
  ASSERT_NE(nullptr, folder) << what;
  EXPECT_TRUE(folder->isFolder && !folder->isDeletion) << what;
  // The UTF-8 form of U+1F600, because Extracted names are UTF-8 while the writer was given
  // UTF-16.
  const Extracted* emoji = out.Find("\xF0\x9F\x98\x80.txt");
  ASSERT_NE(nullptr, emoji) << what;
  EXPECT_EQ(std::vector<uint8_t>{'x'}, emoji->data) << what;
  EXPECT_FALSE(emoji->attributesDefined || emoji->modifiedDefined) << what;
  const Extracted* oldFile = out.Find("old.txt");
  const Extracted* oldDir = out.Find("olddir");
  ASSERT_TRUE(oldFile && oldDir) << what;
  EXPECT_TRUE(oldFile->isDeletion && !oldFile->isFolder) << what;
  EXPECT_TRUE(oldDir->isDeletion && oldDir->isFolder) << what;
  // Progress has to end exactly at the announced total, whatever the folder layout.
  EXPECT_EQ(out.total, out.completed) << what;
}

}  // namespace

TEST(ReaderRoundTrip, EveryShapeOurWriterMakes) {
  struct Case {
    const char* what;
    // Changes the defaults in place: it receives fresh options and an LZMA2 chain, and a case that
    // sets only options keeps that chain. A solidBlockSize of 0 is what makes an archive
    // non-solid.
    std::function<void(WriterOptions&, MethodChain&)> set;
  } cases[] = {
      {"LZMA2 solid, packed header", [](WriterOptions&, MethodChain& m) { m = MethodChain::Lzma2(); }},
      {"LZMA2 non-solid, plain header",
       [](WriterOptions& o, MethodChain&) { o.solidBlockSize = 0, o.encodeHeader = false; }},
      {"LZMA without end marker", [](WriterOptions&, MethodChain& m) { m = MethodChain::Lzma(); }},
      {"LZMA with end marker, header in LZMA",
       [](WriterOptions& o, MethodChain& m) {
         m = MethodChain::Lzma();
         m.lzmaEndMarker = true;
         o.headerMethod = m;
       }},
      {"Copy non-solid, folder and pack CRCs",
       [](WriterOptions& o, MethodChain& m) {
         m = MethodChain::Copy();
         o.solidBlockSize = 0, o.folderCrcs = true, o.packCrcs = true;
       }},
      {"BCJ2 with packed call and jump streams", [](WriterOptions&, MethodChain& m) { m.UseBcj2(); }},
      {"BCJ2 with raw side streams, non-solid",
       [](WriterOptions& o, MethodChain& m) {
         m.UseBcj2(true);
         o.solidBlockSize = 0;
       }},
      {"BCJ2 over Copy", [](WriterOptions&, MethodChain& m) { m = MethodChain::Copy().UseBcj2(true); }},
      {"BCJ over Copy", [](WriterOptions&, MethodChain& m) { m = MethodChain::Copy().AddFilter(FilterKind::Bcj); }},
      {"Delta and BCJ over Copy, header in Copy",
       [](WriterOptions& o, MethodChain& m) {
         m = MethodChain::Copy().AddFilter(FilterKind::Delta, 4).AddFilter(FilterKind::Bcj);
         o.headerMethod = MethodChain::Copy();
       }},
      {"three filters over LZMA",
       [](WriterOptions&, MethodChain& m) {
         m = MethodChain::Lzma().AddFilter(FilterKind::Delta, 2).AddFilter(FilterKind::Bcj).AddFilter(FilterKind::Sparc);
       }},
      {"branch filters with start offsets",
       [](WriterOptions& o, MethodChain& m) {
         m = MethodChain::Lzma2().AddFilter(FilterKind::Arm, 0x1000).AddFilter(FilterKind::Ppc, 0x2000);
       }},
      {"IA64 and ARMT", [](WriterOptions&, MethodChain& m) {
         m = MethodChain::Lzma2().AddFilter(FilterKind::Ia64).AddFilter(FilterKind::Armt);
       }},
      {"empty files as substreams, padding before names",
       [](WriterOptions& o, MethodChain&) { o.emptyFilesAsStreams = true, o.dummyPadding = 15; }},
      {"small solid blocks", [](WriterOptions& o, MethodChain&) { o.solidBlockSize = 100000; }},
  };
  for (const Case& c : cases) {
    // New options for each case, so settings such as emptyFilesAsStreams do not leak into the next
    // one.
    WriterOptions options;
    MethodChain method = MethodChain::Lzma2();
    c.set(options, method);
    ExpectAll(ExtractAll(Write(options, method)), c.what);
  }
}

TEST(ReaderRoundTrip, SelectedItemsOfASolidFolder) {
  std::vector<uint8_t> archive = Write(WriterOptions(), MethodChain::Lzma2());
  MemoryInStream stream(archive.data(), archive.size());
  ArchiveReader reader;
  ASSERT_EQ(OpenStatus::kOk, reader.Open(&stream, nullptr));
  // Items: data, bin/setup.exe, data/text.txt, noise.bin, ...
  struct Picker : ExtractCallback {
    // Records the order of the BeginItem calls, which shows that the items decoded only to reach
    // the picked ones are not reported.
    std::vector<uint32_t> seen;
    int32_t SetTotal(uint64_t) override { return 0; }
    int32_t SetCompleted(uint64_t) override { return 0; }
    // Leaves the sink alone, as this run only checks the items and does not want their data.
    int32_t BeginItem(uint32_t index, ExtractMode, ItemSink**) override {
      seen.push_back(index);
      return 0;
    }
    // A nonzero return asks for a stop, so an item that is not OK turns up in the result of
    // ExtractItems.
    int32_t EndItem(uint32_t, ItemStatus status) override { return status == ItemStatus::kOk ? 0 : 99; }
  } picker;
  // Items 3 and 4 are noise.bin and small.txt. In a solid folder their data lies behind the 500000
  // bytes of the two files before them, which have to be decoded and dropped.
  const uint32_t picked[] = {3, 4};
  EXPECT_EQ(ExtractStatus::kOk, reader.ExtractItems(picked, 2, true, &picker));
  EXPECT_EQ((std::vector<uint32_t>{3, 4}), picker.seen);
  // Indices have to ascend and lie within the archive; the archive holds nine items, so 1000 is
  // far outside.
  const uint32_t unordered[] = {4, 3};
  EXPECT_EQ(ExtractStatus::kBadArguments, reader.ExtractItems(unordered, 2, true, &picker));
  const uint32_t outside[] = {1000};
  EXPECT_EQ(ExtractStatus::kBadArguments, reader.ExtractItems(outside, 1, true, &picker));
}

namespace {

// Reads the archive from disk piece by piece, so the memory test does not count a copy of it held
// in memory. It owns the FILE and closes it in the destructor.
class FileStream : public InStream {
 public:
  explicit FileStream(const std::string& path) : file_(fopen(path.c_str(), "rb")) {}
  ~FileStream() override { fclose(file_); }
  // Reaching the end is no error: *got is then smaller than size, or 0, and the result is still
  // true. Only a real read error gives false.
  bool Read(void* buffer, uint32_t size, uint32_t* got) override {
    *got = static_cast<uint32_t>(fread(buffer, 1, size, file_));
    return !ferror(file_);
  }
  bool Seek(uint64_t position) override { return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0; }
  // Leaves the position at the end of the file, so a Seek has to come before the next Read.
  bool GetSize(uint64_t* size) override {
    fseeko(file_, 0, SEEK_END);
    *size = static_cast<uint64_t>(ftello(file_));
    return true;
  }

 private:
  FILE* file_;
};

// Acts as callback and sink in one and counts bytes without keeping them, so the measured memory
// is the reader's. It starts with kOther so that a run which never ends an item cannot look
// successful.
struct CountingSink : ItemSink, ExtractCallback {
  uint64_t bytes = 0;
  uint32_t crc = 0;
  ItemStatus status = ItemStatus::kOther;
  int32_t Write(const uint8_t* data, size_t size) override {
    bytes += size;
    return 0;
  }
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  // Hands out itself for each item, so bytes adds up over the whole run.
  int32_t BeginItem(uint32_t, ExtractMode, ItemSink** sink) override {
    *sink = this;
    return 0;
  }
  // Overwrites the earlier value; after a run it holds the status of the last item.
  int32_t EndItem(uint32_t, ItemStatus s) override {
    status = s;
    return 0;
  }
};

// Linux reports ru_maxrss in kilobytes. It is a peak for the whole process and never falls, so a
// difference of two calls shows only growth beyond the earlier peak.
long PeakKilobytes() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

TEST(ReaderRoundTrip, LargeSolidFolderStreamsInBoundedMemory) {
  ScratchDir scratch;
  const size_t kChunk = 1 << 20, kChunks = 96;
  {
    // The block closes the file, which flushes it before the writer reads it, and frees the text
    // buffer early.
    FILE* file = fopen((scratch / "big.txt").c_str(), "wb");
    std::vector<uint8_t> text = TextPayload(kChunk);
    for (size_t i = 0; i < kChunks; i++) {
      // Marks chunk i by storing i at offset i. Earlier marks stay, so neighbouring chunks are
      // nearly equal and the file compresses well.
      text[i] = static_cast<uint8_t>(i);
      fwrite(text.data(), 1, text.size(), file);
    }
    fclose(file);
  }
  WriterOptions options;
  options.method = MethodChain::Lzma2(1);
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFileFromPath("big.txt", scratch / "big.txt"));
  ASSERT_TRUE(writer.AddFile("after.txt", "tail", 4));
  ASSERT_TRUE(writer.WriteTo(scratch / "big.7z")) << writer.LastError();
  remove((scratch / "big.txt").c_str());

  // Taken after the archive is written, so the writer's memory is already part of the starting
  // value.
  long before = PeakKilobytes();
  // Declared after scratch and therefore destroyed first, closing the file before its folder is
  // removed.
  FileStream stream(scratch / "big.7z");
  ArchiveReader reader;
  ASSERT_EQ(OpenStatus::kOk, reader.Open(&stream, nullptr));
  CountingSink sink;
  ASSERT_EQ(ExtractStatus::kOk, reader.ExtractItems(nullptr, kAllItems, false, &sink));
  EXPECT_EQ(ItemStatus::kOk, sink.status);
  // 96 chunks of 1 MiB plus the 4 bytes of "tail" make 100663300. The growth allowed below is 24
  // MiB, a quarter of the folder, so holding it whole would fail.
  EXPECT_EQ(kChunk * kChunks + 4, sink.bytes);
  // The 96 MiB folder went through fixed buffers and a small dictionary.
  EXPECT_LT(PeakKilobytes() - before, 24 * 1024);
}
