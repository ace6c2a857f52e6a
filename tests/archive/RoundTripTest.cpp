// Archives from our writer read back by our reader core: every method, every
// filter, BCJ2 on real x86 code and on the byte patterns at its edges, and every
// header feature the installer relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archive/CoderDictionary.h"
#include "archive/writer/ArchiveWriter.h"
#include "tests/archive/RoundTripReader.h"
#include "tests/archive/WriterTestSupport.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::FilterKind;
using archive_writer::FolderRecord;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;
namespace method_id = archive_writer::method_id;
using namespace writer_test;

// Both 32-bit halves are non-zero, so losing or swapping one of them would show in the comparison.
constexpr uint64_t kTime = 0x01DA3D285848C080ull;

// Takes the chain by value and returns the changed copy, so calls can be nested to add several
// filters, the innermost first.
MethodChain With(MethodChain chain, FilterKind kind, uint32_t value = 0) {
  chain.AddFilter(kind, value);
  return chain;
}

// The statuses are printed as plain numbers, for use in failure messages.
std::string Describe(const ReadResult& r) {
  return "open " + std::to_string(static_cast<int>(r.open)) + ", extract " +
         std::to_string(static_cast<int>(r.extract));
}

// ---------------------------------------------------------------------------
// Methods: each chain on text, x86 code, noise and tiny files, in one solid
// folder, with the coders the folder must be made of.

struct MethodCase {
  // Becomes part of the gtest test name, so it has to be unique in the table and use only letters
  // and digits.
  const char* name;
  MethodChain method;
  // Filters stand in the reverse of the order they were added: ThreeFilters adds Delta, Sparc, Bcj
  // and expects LZMA2, Bcj, Sparc, Delta. With BCJ2 the coders of the two side streams come first,
  // then the main stream's, then BCJ2 itself. Raw side streams have no coder, which leaves two
  // entries.
  std::vector<uint64_t> coders;  // method ids in folder order
};

// gtest finds this overload by argument type and uses it to show the parameter by its name.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

// The end marker changes the stream but not the method id, so the table expects the same single
// coder as for plain LZMA.
MethodChain LzmaWithEndMarker() {
  MethodChain m = MethodChain::Lzma();
  m.lzmaEndMarker = true;
  return m;
}

const MethodCase kMethodCases[] = {
    {"Copy", MethodChain::Copy(), {method_id::kCopy}},
    {"Lzma", MethodChain::Lzma(), {method_id::kLzma}},
    {"LzmaEndMarker", LzmaWithEndMarker(), {method_id::kLzma}},
    {"Lzma2", MethodChain::Lzma2(), {method_id::kLzma2}},
    {"Delta", With(MethodChain::Lzma2(), FilterKind::Delta, 4), {method_id::kLzma2, method_id::kDelta}},
    {"Bcj", With(MethodChain::Lzma2(), FilterKind::Bcj), {method_id::kLzma2, method_id::kBcj}},
    {"Ppc", With(MethodChain::Lzma2(), FilterKind::Ppc), {method_id::kLzma2, method_id::kPpc}},
    {"Ia64", With(MethodChain::Lzma2(), FilterKind::Ia64), {method_id::kLzma2, method_id::kIa64}},
    {"Arm", With(MethodChain::Lzma2(), FilterKind::Arm), {method_id::kLzma2, method_id::kArm}},
    {"Armt", With(MethodChain::Lzma2(), FilterKind::Armt), {method_id::kLzma2, method_id::kArmt}},
    {"Sparc", With(MethodChain::Lzma2(), FilterKind::Sparc), {method_id::kLzma2, method_id::kSparc}},
    // A filter over LZMA needs the known size to flush its last bytes.
    {"BcjOverLzma", With(MethodChain::Lzma(), FilterKind::Bcj), {method_id::kLzma, method_id::kBcj}},
    {"ArmStartOffsetOverLzma", With(MethodChain::Lzma(), FilterKind::Arm, 0x1000),
     {method_id::kLzma, method_id::kArm}},
    // Filters over Copy: the reader has no compressor to hang them on.
    {"BcjOverCopy", With(MethodChain::Copy(), FilterKind::Bcj), {method_id::kCopy, method_id::kBcj}},
    {"DeltaOverCopy", With(MethodChain::Copy(), FilterKind::Delta, 256), {method_id::kCopy, method_id::kDelta}},
    {"ThreeFilters",
     With(With(With(MethodChain::Lzma2(), FilterKind::Delta, 2), FilterKind::Sparc), FilterKind::Bcj),
     {method_id::kLzma2, method_id::kBcj, method_id::kSparc, method_id::kDelta}},
    {"Bcj2", MethodChain::Lzma2().UseBcj2(),
     {method_id::kLzma, method_id::kLzma, method_id::kLzma2, method_id::kBcj2}},
    {"Bcj2OverLzma", MethodChain::Lzma().UseBcj2(),
     {method_id::kLzma, method_id::kLzma, method_id::kLzma, method_id::kBcj2}},
    {"Bcj2RawSideStreams", MethodChain::Lzma().UseBcj2(true), {method_id::kLzma, method_id::kBcj2}},
    {"Bcj2OverCopy", MethodChain::Copy().UseBcj2(), {method_id::kLzma, method_id::kLzma, method_id::kCopy,
                                                     method_id::kBcj2}},
};

class RoundTripMethod : public testing::TestWithParam<MethodCase> {};

TEST_P(RoundTripMethod, ReaderGetsEveryByteBack) {
  const MethodCase& c = GetParam();
  ScratchDir dir;
  WriterOptions options;
  options.method = c.method;
  ArchiveWriter writer(options);
  // The five files total 735538 bytes. The odd length of the third puts the one-byte file at
  // offset 670001 and the last file at 670002, so item boundaries don't fall on the alignment the
  // filters work with.
  const std::vector<std::vector<uint8_t>> payloads = {TextPayload(200000), CodePayload(400000),
                                                      NoisePayload(70001), {'x'}, TextPayload(65536, 3)};
  for (size_t i = 0; i < payloads.size(); ++i)
    ASSERT_TRUE(writer.AddFile("f" + std::to_string(i), payloads[i].data(), payloads[i].size()));
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();

  // The count is asserted before Folders()[0] is used, and it also shows that all five files share
  // one folder.
  ASSERT_EQ(writer.Folders().size(), 1u);
  std::vector<uint64_t> coders;
  // The writer's own record is checked as well as the data, since a chain that silently dropped
  // its filter would still read back correctly.
  for (const auto& coder : writer.Folders()[0].coders) coders.push_back(coder.methodId);
  EXPECT_EQ(coders, c.coders);

  ReadResult r = ReadArchive(dir / "a.7z");
  ASSERT_EQ(r.open, OpenStatus::kOk) << Describe(r);
  ASSERT_EQ(r.extract, ExtractStatus::kOk) << Describe(r);
  // Guards the indexing of r.items in the loop below.
  ASSERT_EQ(r.items.size(), payloads.size());
  for (size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(r.items[i].status, ItemStatus::kOk) << "item " << i;
    EXPECT_TRUE(r.items[i].data == payloads[i]) << "item " << i << ": " << r.items[i].data.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTripMethod, testing::ValuesIn(kMethodCases),
                         [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

// BCJ2 must find real work in x86 code: calls and jumps converted into the side
// streams, and the main stream shorter by exactly the converted operands.
TEST(RoundTripBcj2, ConvertsBranchesOfRealCode) {
  ScratchDir dir;
  WriterOptions options;
  options.method = MethodChain::Lzma2().UseBcj2();
  ArchiveWriter writer(options);
  std::vector<uint8_t> code = CodePayload(1 << 20);
  ASSERT_TRUE(writer.AddFile("app", code.data(), code.size()));
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();
  const FolderRecord& f = writer.Folders()[0];
  // The sizes follow the coder order, so the two side streams come before the main stream and the
  // restored output is last.
  ASSERT_EQ(f.unpackSizes.size(), 4u);  // jump, call, main, output
  uint64_t jump = f.unpackSizes[0], call = f.unpackSizes[1], main = f.unpackSizes[2];
  // With the multiple-of-four checks below, these bounds mean at least 251 converted calls (1004
  // bytes) and 26 converted jumps (104 bytes).
  EXPECT_GT(call, 1000u);
  EXPECT_GT(jump, 100u);
  // Each converted branch puts one four-byte operand into a side stream.
  EXPECT_EQ(call % 4, 0u);
  EXPECT_EQ(jump % 4, 0u);
  // Operands move and nothing is added: a converted five-byte call leaves its opcode byte in the
  // main stream and four bytes in the call stream.
  EXPECT_EQ(main + call + jump, code.size());
  ReadResult r = ReadArchive(dir / "a.7z");
  ASSERT_EQ(r.extract, ExtractStatus::kOk) << Describe(r);
  EXPECT_EQ(r.items[0].status, ItemStatus::kOk);
  EXPECT_TRUE(r.items[0].data == code);
}

// Byte patterns at the edges of the BCJ2 state machine: candidates at the very
// end, operands cut short, runs of opcodes, conditional jumps, and dense random
// opcodes that drive the range coder through carries. Our reader and bsdtar
// must both get each back.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  // Only the low eight bits of each value are kept, so the lists should stay within 0 to 255.
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Instructions drawn at random: filler bytes, then calls, jumps and conditional
// jumps with near targets (converted) or far ones (left alone), often back to back.
std::vector<uint8_t> DenseBranches(size_t size, uint32_t seed) {
  // The 16 extra bytes keep the buffer from being empty, so the modulo below never divides by
  // zero, even for size 0.
  std::vector<uint8_t> noise = NoisePayload(size + 16, seed);
  std::vector<uint8_t> out;
  size_t k = 0;
  while (out.size() < size) {
    // Each round uses three noise bytes, one to pick the instruction and two for its distance,
    // which is therefore at most 0xFFFF before the far and backward cases change it. The same size
    // and seed repeat the same choices as long as NoisePayload repeats its bytes.
    uint8_t pick = noise[k++ % noise.size()];
    uint32_t rel = static_cast<uint32_t>(noise[k % noise.size()]) << 8 | noise[(k + 1) % noise.size()];
    k += 2;
    switch (pick % 6) {
      // Filler is a multiple of 6 and so is never an opcode byte: 0xE8 leaves 4, 0xE9 leaves 5 and
      // 0x0F leaves 3. Opcode values can still turn up inside operands.
      case 0: out.push_back(pick); break;
      case 1: out.push_back(0xE8); break;
      case 2: out.push_back(0xE9); break;
      // The second byte covers 0x80 to 0x8F. A pick of 0x75, for instance, is 117, leaves 3 and
      // gives 0x87.
      case 3: out.push_back(0x0F); out.push_back(static_cast<uint8_t>(0x80 | (pick >> 4))); break;
      // With the top byte set to 0x7F the distance is close to 2 GiB, far beyond the payload.
      case 4: out.push_back(0xE8); rel = 0x7F000000 | rel; break;  // far: stays
      // Unsigned negation gives the two's complement distance: 0x0010 becomes 0xFFFFFFF0, stored
      // as F0 FF FF FF. Near the start of the data such a branch can point before offset 0.
      case 5: out.push_back(0xE8); rel = 0u - rel; break;          // backwards
    }
    // Filler has no operand; everything else gets four bytes, lowest first, as x86 stores them.
    if (pick % 6 != 0)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(rel >> (8 * b)));
  }
  // The last instruction may overshoot by up to five bytes, so the cut can leave an opcode with
  // only part of its operand.
  out.resize(size);
  return out;
}

struct Bcj2Case {
  const char* name;
  std::vector<uint8_t> data;
  bool converts;  // some branch must go to the call or jump stream
};

void PrintTo(const Bcj2Case& c, std::ostream* os) { *os << c.name; }

class RoundTripBcj2Edge : public testing::TestWithParam<Bcj2Case> {};

TEST_P(RoundTripBcj2Edge, BothReadersGetTheBytesBack) {
  const Bcj2Case& c = GetParam();
  ScratchDir dir;
  WriterOptions options;
  // With Copy the main stream is stored as it is, so these cases exercise BCJ2 and its side
  // streams without a compressor on the main stream.
  options.method = MethodChain::Copy().UseBcj2();
  options.emptyFilesAsStreams = true;  // even an empty payload becomes a BCJ2 folder
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFile("x", c.data.data(), c.data.size()));
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();
  // Without emptyFilesAsStreams the empty case would have no folder to look at here.
  ASSERT_EQ(writer.Folders().size(), 1u);
  const FolderRecord& f = writer.Folders()[0];
  // Checked both ways: a case marked false must leave the jump and call streams empty, so a writer
  // that converts too eagerly fails even if the data reads back.
  EXPECT_EQ(f.unpackSizes[0] > 0 || f.unpackSizes[1] > 0, c.converts);

  ReadResult r = ReadArchive(dir / "a.7z");
  // Extraction can only be kOk if the open succeeded, because ReadArchive otherwise returns the
  // kBadArguments default. One check covers both.
  ASSERT_EQ(r.extract, ExtractStatus::kOk) << Describe(r);
  EXPECT_EQ(r.items[0].status, ItemStatus::kOk);
  EXPECT_TRUE(r.items[0].data == c.data) << "ours: " << r.items[0].data.size() << " bytes";

  std::string output;
  // bsdtar unpacks beside the archive; the item is called "x", so it can't overwrite a.7z.
  ASSERT_EQ(RunCommand("bsdtar -xf " + ShellQuote(dir / "a.7z") + " -C " + ShellQuote(dir.Path()), &output), 0)
      << output;
  EXPECT_TRUE(ReadFileBytes(dir / "x") == c.data) << "bsdtar";
}

// Targets are counted from the end of the instruction. In ConvertedCallAtEnd the call ends at
// offset 6 with distance -6, and in ConvertedJumpAtStart the jump ends at 5 with distance -5, so
// both aim at offset 0. The first conditional jump ends at 6 with distance 2 and aims at 8, where
// the second one starts. In OperandIsOpcode the final 0F 85 begins at offset 9, inside what would
// be the operand of the E9 at offset 5, and aims at offset 10. The last case is 1048579 bytes,
// three more than 1 MiB.
const Bcj2Case kBcj2Cases[] = {
    {"Empty", {}, false},
    {"OnlyCallOpcode", Bytes({0xE8}), false},
    {"CallOpcodeLast", Bytes({0x90, 0x90, 0xE8}), false},
    {"OperandCutShort", Bytes({0xE8, 0x01, 0x00, 0x00}), false},
    {"ConvertedCallAtEnd", Bytes({0x90, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF}), true},
    {"ConvertedJumpAtStart", Bytes({0xE9, 0xFB, 0xFF, 0xFF, 0xFF, 0x90}), true},
    {"ConditionalJumps", Bytes({0x0F, 0x84, 0x02, 0x00, 0x00, 0x00, 0x90, 0x90, 0x0F, 0x8F, 0xF0, 0xFF, 0xFF, 0xFF}),
     true},
    {"OpcodeRun", std::vector<uint8_t>(1000, 0xE8), false},
    {"OperandIsOpcode",
     Bytes({0xE8, 0xE8, 0xE8, 0x00, 0x00, 0xE9, 0x0F, 0x80, 0x0F, 0x0F, 0x85, 0xFB, 0xFF, 0xFF, 0xFF}), true},
    {"DenseBranches", DenseBranches(300000, 5), true},
    {"DenseBranchesAcrossChunks", DenseBranches((1 << 20) + 3, 9), true},
};

INSTANTIATE_TEST_SUITE_P(Patterns, RoundTripBcj2Edge, testing::ValuesIn(kBcj2Cases),
                         [](const testing::TestParamInfo<Bcj2Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Header features, under every header layout the writer offers.

struct Expected {
  std::u16string name;
  std::vector<uint8_t> data;
  // hasStream is the value for the default layout; the test adjusts it when empty files are stored
  // as streams. isAnti corresponds to the reader's isDeletion.
  bool hasStream, isFolder, isAnti;
  bool hasAttributes;
  // Compared only when hasAttributes is set; the same goes for modified and hasModified.
  uint32_t attributes;
  bool hasModified;
  uint64_t modified;
};

// Queues nine items that mix files, folders and deletion entries, with and without attributes and
// times, and returns what the reader should report in the same order. The list covers a value of
// 0x81A48020, which has the top bit set, a time of 1, names outside ASCII including a surrogate
// pair, and a backslash that must come back unchanged.
std::vector<Expected> BuildFeatureArchive(ArchiveWriter* w) {
  std::vector<Expected> e = {
      {u"dir", {}, false, true, false, true, 0x10, true, kTime},
      {u"dir/a.txt", TextPayload(30000), true, false, false, true, 0x81A48020, true, kTime + 10000000},
      {u"dir/empty", {}, false, false, false, true, 0x21, false, 0},
      {u"gone.txt", {}, false, false, true, false, 0, false, 0},
      {u"gone dir", {}, false, true, true, false, 0, true, kTime},
      {u"\u540d\u524d/\U0001F600 \u00fc.txt", TextPayload(777, 2), true, false, false, false, 0, true, 1},
      {u"bin\\app.exe", CodePayload(200000), true, false, false, true, 0x20, true, kTime},
      {u"c.bin", NoisePayload(5000), true, false, false, true, 0x01, true, kTime},
      {u"empty dir", {}, false, true, false, false, 0, true, kTime},
  };
  auto info = [](const Expected& x) {
    // Copies the flags along with the values, so an item without attributes or time is passed on
    // as undefined and not as zero.
    ItemInfo i;
    i.hasAttributes = x.hasAttributes;
    i.attributes = x.attributes;
    i.hasModified = x.hasModified;
    i.modified = x.modified;
    return i;
  };
  for (size_t k = 0; k < e.size(); ++k) {
    const Expected& x = e[k];
    // The positions refer to the list above: 6 is "bin\app.exe" and 7 is "c.bin". Inserting an
    // item before them moves the method changes to other files.
    if (k == 6) w->SetMethod(MethodChain::Lzma2().UseBcj2());  // a second folder
    // Going back to plain LZMA2 and starting a folder keeps c.bin apart from the BCJ2 data, which
    // gives the three folders the test expects at least.
    if (k == 7) {
      w->SetMethod(MethodChain::Lzma2());
      w->StartNewFolder();
    }
    if (x.isAnti)
      w->AddAnti(x.name, x.isFolder, info(x));
    else if (x.isFolder)
      w->AddFolder(x.name, info(x));
    else
      w->AddFile(x.name, x.data.data(), x.data.size(), info(x));
  }
  // The list is moved or built in place on return, so the payload buffers whose addresses went to
  // AddFile stay where they are for as long as the caller keeps the result.
  return e;
}

struct LayoutCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*tweak)(WriterOptions*);
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Each entry changes only the options it names and leaves the rest at their defaults. The items
// are the same for all layouts, so a failure in one of them points to that layout.
const LayoutCase kLayouts[] = {
    {"SolidEncodedHeader", [](WriterOptions*) {}},
    {"NonSolidPlainHeader",
     [](WriterOptions* o) {
       o->solidBlockSize = 0;
       o->encodeHeader = false;
     }},
    {"FolderAndPackCrcs",
     [](WriterOptions* o) {
       o->folderCrcs = true;
       o->packCrcs = true;
     }},
    {"EmptyFilesAsStreamsWithPadding",
     [](WriterOptions* o) {
       o->emptyFilesAsStreams = true;
       o->dummyPadding = 15;
     }},
    {"SmallSolidBlocks", [](WriterOptions* o) { o->solidBlockSize = 1000; }},
    {"HeaderWithFilterOverLzma", [](WriterOptions* o) { o->headerMethod = With(MethodChain::Lzma(), FilterKind::Delta, 1); }},
    {"StoredHeaderFolder", [](WriterOptions* o) { o->headerMethod = MethodChain::Copy(); }},
};

class RoundTripHeader : public testing::TestWithParam<LayoutCase> {};

TEST_P(RoundTripHeader, ItemsComeBackWithEveryProperty) {
  ScratchDir dir;
  WriterOptions options;
  // The options are changed before the writer is constructed from them.
  GetParam().tweak(&options);
  ArchiveWriter writer(options);
  std::vector<Expected> expected = BuildFeatureArchive(&writer);
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();
  // Only a lower bound, because layouts with small or no solid blocks split the files further.
  EXPECT_GE(writer.Folders().size(), 3u);

  ReadResult r = ReadArchive(dir / "a.7z");
  ASSERT_EQ(r.open, OpenStatus::kOk) << Describe(r);
  ASSERT_EQ(r.extract, ExtractStatus::kOk) << Describe(r);
  // Items are compared by position, so this also requires the reader to keep the order in which
  // they were added.
  ASSERT_EQ(r.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& x = expected[i];
    const ReadItem& got = r.items[i];
    // Adds the item number to any failure in this round of the loop.
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_TRUE(got.name == x.name);
    // Folders, empty files and deletion entries must get their EndItem call too, not just items
    // with data.
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.status, ItemStatus::kOk);
    EXPECT_TRUE(got.data == x.data) << got.data.size() << " bytes";
    // In that layout "dir/empty" gets a stream of zero length, while folders and deletion entries
    // still have none.
    bool emptyAsStream = options.emptyFilesAsStreams && !x.isFolder && !x.isAnti;
    EXPECT_EQ(got.info.hasStream, x.hasStream || emptyAsStream);
    EXPECT_EQ(got.info.isFolder, x.isFolder);
    EXPECT_EQ(got.info.isDeletion, x.isAnti);
    EXPECT_EQ(got.info.attributesDefined, x.hasAttributes);
    // An undefined value is not compared, since only the flag carries meaning then.
    if (x.hasAttributes) {
      EXPECT_EQ(got.info.attributes, x.attributes);
    }
    EXPECT_EQ(got.info.modifiedDefined, x.hasModified);
    if (x.hasModified) {
      EXPECT_EQ(got.info.modified, x.modified);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTripHeader, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(RoundTripHeader, ArchiveWithoutItemsOpensEmpty) {
  ScratchDir dir;
  ArchiveWriter writer;
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "a.7z");
  // An archive with no items is just the 32-byte start header: 6 bytes of signature, 2 of version,
  // 4 of CRC, then the offset, size and CRC fields in the last 20.
  ASSERT_EQ(bytes.size(), 32u);
  // The start-header CRC of three zero fields.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), Bytes({0x8D, 0x9B, 0xD5, 0x0F}));
  ReadResult r = ReadArchive(dir / "a.7z");
  EXPECT_EQ(r.open, OpenStatus::kOk);
  EXPECT_TRUE(r.items.empty());
}

// ---------------------------------------------------------------------------
// Payloads streamed from disk.

TEST(RoundTripStreaming, PayloadFromPathIsReadInChunks) {
  ScratchDir dir;
  // The text fills the first 3145728 bytes and the code follows, 4045728 in all, so BCJ2 meets
  // long stretches without branches as well as real code.
  std::vector<uint8_t> big = TextPayload(3 << 20, 4);
  std::vector<uint8_t> code = CodePayload(900000);
  big.insert(big.end(), code.begin(), code.end());
  ASSERT_TRUE(WriteFileBytes(dir / "payload", big));
  WriterOptions options;
  options.method = MethodChain::Lzma2(1).UseBcj2();
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFileFromPath("payload.bin", dir / "payload", ItemInfo::With(0x20, kTime)));
  ASSERT_TRUE(writer.WriteTo(dir / "a.7z")) << writer.LastError();
  ReadResult r = ReadArchive(dir / "a.7z");
  ASSERT_EQ(r.extract, ExtractStatus::kOk) << Describe(r);
  EXPECT_TRUE(r.items[0].data == big);
  // The BCJ2 scratch files beside the archive are gone.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++entries;
  }
  // What remains is the payload and the archive.
  EXPECT_EQ(entries, 2u);
}

TEST(RoundTripStreaming, SourceThatChangedSizeFailsAndLeavesNoArchive) {
  ScratchDir dir;
  // One size below and one above the original 2000 bytes, so both a source that shrank and one
  // that grew are covered.
  for (size_t newSize : {size_t{1000}, size_t{3000}}) {
    ASSERT_TRUE(WriteFileBytes(dir / "payload", TextPayload(2000)));
    ArchiveWriter writer;
    ASSERT_TRUE(writer.AddFileFromPath("p", dir / "payload"));
    // The change falls between adding the file and writing the archive, so the size seen by
    // AddFileFromPath no longer holds when the data is read.
    ASSERT_TRUE(WriteFileBytes(dir / "payload", TextPayload(newSize)));
    EXPECT_FALSE(writer.WriteTo(dir / "a.7z"));
    // The item is called "p", so finding "payload" shows that the message names the source file.
    EXPECT_NE(writer.LastError().find("payload"), std::string::npos) << writer.LastError();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.7z"));
  }
}

// ---------------------------------------------------------------------------
// Folders encoded on several threads.

size_t EntriesIn(const std::string& dir) {
  // Counts the direct entries of the folder, of whatever kind, without going into subfolders.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  return entries;
}

// Returns the dictionary of the first LZMA2 coder, or 0 if there is none. In a BCJ2 folder the
// side streams use LZMA and are passed over, so the result is that of the main stream.
uint64_t Lzma2Dictionary(const FolderRecord& folder) {
  for (const auto& coder : folder.coders)
    if (coder.methodId == method_id::kLzma2) {
      // at() throws if the coder has no property byte, which fails the test instead of reading
      // past the end.
      return Lzma2DictionarySize(coder.properties.at(0));
    }
  return 0;
}

TEST(ParallelFolders, SameBytesWhateverTheThreadCountAndEveryByteBack) {
  ScratchDir dir;
  // Blocks of 256 KiB: many small files packed together, a file larger than a
  // block alone, an empty file, a method change (BCJ, then BCJ2 with its scratch
  // streams) and data given in memory and by path.
  struct File {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<File> files;
  // Sizes run from 50000 to 127000 bytes. The first four add up to 242000 and the fifth would make
  // it 320000, past the 262144-byte block, so the files have to spread over several folders.
  for (int i = 0; i < 12; ++i) files.push_back({"text" + std::to_string(i), TextPayload(50000 + 7000 * i, i + 1)});
  files.push_back({"noise", NoisePayload(300000, 9)});
  files.push_back({"large", TextPayload(1500000, 42)});
  files.push_back({"empty", {}});
  files.push_back({"tail", TextPayload(1000, 3)});
  std::vector<uint8_t> code = CodePayload(400000);
  // Every file is written out, even those later added from memory, so the entry count below
  // doesn't depend on how a file is added.
  for (const File& f : files) ASSERT_TRUE(WriteFileBytes(dir / f.name, f.data));

  std::vector<std::vector<uint8_t>> archives;
  // One thread comes first because its archive is the reference for the others.
  for (unsigned threads : {1u, 2u, 4u, 9u}) {
    SCOPED_TRACE(threads);
    WriterOptions options;
    options.method = MethodChain::Lzma2(1);
    options.solidBlockSize = 256 << 10;
    options.fitDictionaries = true;
    options.threads = threads;
    // seen and total are declared before the writer, so they outlive the callback that refers to
    // them.
    std::vector<uint64_t> seen;
    uint64_t total = 0;
    options.progress = [&](uint64_t done, uint64_t all) {
      seen.push_back(done);
      total = all;
    };
    ArchiveWriter writer(options);
    for (size_t i = 0; i < files.size(); ++i) {
      // Positions 0, 3, 6 and so on are given in memory and the others by path, which mixes both
      // kinds within a block.
      if (i % 3 == 0) ASSERT_TRUE(writer.AddFile(files[i].name, files[i].data.data(), files[i].data.size()));
      else ASSERT_TRUE(writer.AddFileFromPath(files[i].name, dir / files[i].name));
    }
    writer.SetMethod(With(MethodChain::Lzma2(1), FilterKind::Bcj));
    ASSERT_TRUE(writer.AddFile("code.dll", code.data(), code.size()));
    writer.SetMethod(MethodChain::Lzma2(1).UseBcj2());
    ASSERT_TRUE(writer.AddFile("code2.exe", code.data(), code.size()));
    const std::string out = dir / ("a" + std::to_string(threads) + ".7z");
    ASSERT_TRUE(writer.WriteTo(out)) << writer.LastError();
    // 16 payload files, the archives of earlier rounds and the one just written: 17 in the first
    // round, 20 in the last.
    EXPECT_EQ(EntriesIn(dir.Path()), files.size() + archives.size() + 1) << "a scratch file was left";

    bool ok = false;
    archives.push_back(ReadFileBytes(out, &ok));
    ASSERT_TRUE(ok);
    // In the first round this compares the archive with itself; the check starts to count with two
    // threads.
    EXPECT_TRUE(archives.back() == archives.front()) << "differs from the single-thread archive";
    ASSERT_FALSE(seen.empty());
    // Progress must never step back, even when folders finish on different threads, and must end
    // exactly at the total.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), total);

    ASSERT_GE(writer.Folders().size(), 8u);
    for (const FolderRecord& folder : writer.Folders()) {
      uint64_t size = 0;
      // The substream sizes add up to the folder's unpacked size, which for BCJ2 is the size
      // before the split into streams.
      for (uint64_t s : folder.substreamSizes) size += s;
      // The smallest stated size (steps of at most 1.5) that holds the folder,
      // within preset 1's 1 MiB.
      uint64_t dict = Lzma2Dictionary(folder);
      uint64_t want = std::min<uint64_t>(size, 1 << 20);
      EXPECT_GE(dict, want);
      // For a folder of 242000 bytes, 196608 is too small and 262144 fits, below the bound of
      // 363000. The 1500000-byte file is capped at 1048576, which is then matched exactly. 4096 is
      // the smallest size there is, so a 1000-byte folder may have it although it exceeds 1500.
      EXPECT_TRUE(dict == 4096 || dict < want * 3 / 2 || dict == want) << size << " " << dict;
      // A folder may pass the block size only if it holds a single file, as with the 300000 bytes
      // of noise.
      EXPECT_TRUE(folder.substreamSizes.size() == 1 || size <= (256u << 10)) << "a block past its size";
    }
    // The other archives have just been compared byte for byte with this one, so reading one back
    // is enough.
    if (threads > 1) continue;
    ReadResult r = ReadArchive(out);
    ASSERT_EQ(r.extract, ExtractStatus::kOk) << Describe(r);
    // The two extra items are code.dll and code2.exe, which follow the 16 files at positions 16
    // and 17.
    ASSERT_EQ(r.items.size(), files.size() + 2);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(r.items[i].data == files[i].data) << files[i].name;
    EXPECT_TRUE(r.items[files.size()].data == code);
    EXPECT_TRUE(r.items[files.size() + 1].data == code);
  }
}

TEST(ParallelFolders, AFailingFolderFailsTheWriteAndLeavesNothing) {
  ScratchDir dir;
  WriterOptions options;
  options.method = MethodChain::Lzma2(1);
  // Two files of 60000 bytes don't fit in 65536, so each gets its own folder and the failing one
  // has neighbours that can be encoded at the same time.
  options.solidBlockSize = 64 << 10;
  options.threads = 3;
  ArchiveWriter writer(options);
  for (int i = 0; i < 10; ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(WriteFileBytes(dir / name, TextPayload(60000, i + 1)));
    ASSERT_TRUE(writer.AddFileFromPath(name, dir / name));
  }
  // f6 was added with 60000 bytes and now has 100, so the fault only shows once its folder is
  // being read.
  ASSERT_TRUE(WriteFileBytes(dir / "f6", TextPayload(100)));
  EXPECT_FALSE(writer.WriteTo(dir / "a.7z"));
  EXPECT_NE(writer.LastError().find("f6 became shorter"), std::string::npos) << writer.LastError();
  // Just the ten source files may remain, whatever the other threads had already produced.
  EXPECT_EQ(EntriesIn(dir.Path()), 10u) << "an archive or a scratch file was left";
}

// ---------------------------------------------------------------------------
// Bad requests get a clear error instead of a broken archive.

TEST(WriterErrors, RejectsWhatCannotBeWritten) {
  ScratchDir dir;
  const uint8_t data[4] = {1, 2, 3, 4};
  {
    ArchiveWriter writer;
    // 0xC3 opens a two-byte UTF-8 sequence, but the bracket after it is not a continuation byte.
    EXPECT_FALSE(writer.AddFile(std::string("bad\xC3(name"), data, 4));
    // These three bytes would encode U+D800, a lone surrogate, which UTF-8 doesn't allow.
    EXPECT_FALSE(writer.AddFolder(std::string("\xED\xA0\x80surrogate")));
    // The explicit length of 3 keeps the NUL in the string; without it the name would end after
    // "a".
    EXPECT_FALSE(writer.AddAnti(std::u16string(u"a\0b", 3), false));
    EXPECT_FALSE(writer.AddFileFromPath("missing", dir / "does-not-exist"));
    EXPECT_FALSE(writer.LastError().empty());
  }
  // These chains are refused only by WriteTo, as AddFile still succeeds. Several sit just past a
  // limit that the round trips above use: distance 256 and three filters work there, while 257 and
  // four fail here.
  struct Bad {
    const char* name;
    MethodChain method;
  } cases[] = {
      {"delta distance 0", With(MethodChain::Lzma2(), FilterKind::Delta, 0)},
      {"delta distance 257", With(MethodChain::Lzma2(), FilterKind::Delta, 257)},
      {"four filters", With(With(With(With(MethodChain::Lzma2(), FilterKind::Bcj), FilterKind::Bcj), FilterKind::Bcj),
                            FilterKind::Bcj)},
      {"filter under BCJ2", With(MethodChain::Lzma2().UseBcj2(), FilterKind::Delta, 1)},
      {"unaligned ARM start offset", With(MethodChain::Lzma2(), FilterKind::Arm, 2)},
      {"preset 10", MethodChain::Lzma2(10)},
  };
  for (const Bad& c : cases) {
    // A new writer for each case, so an error text from the case before can't satisfy the check.
    ArchiveWriter writer;
    writer.SetMethod(c.method);
    ASSERT_TRUE(writer.AddFile("f", data, 4));
    EXPECT_FALSE(writer.WriteTo(dir / "a.7z")) << c.name;
    EXPECT_FALSE(writer.LastError().empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.7z")) << c.name;
  }
  ArchiveWriter writer;
  // The writer doesn't create the missing parent folder; it reports failure.
  EXPECT_FALSE(writer.WriteTo(dir / "no such folder/a.7z"));
}

}  // namespace
