// Archives from our writer, read by two independent 7z readers (bsdtar and
// py7zr): every method and header layout they support must come back byte for
// byte. This checks the writer against readers that share no code with ours.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "archive/writer/ArchiveWriter.h"
#include "tests/archive/WriterTestSupport.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::FilterKind;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;
using namespace writer_test;

constexpr uint64_t kTime = 0x01DA3D285848C080ull;  // 2024-01-02 03:04:05 UTC
constexpr int64_t kUnixTime = 1704164645;

struct Sample {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Sample> Samples() {
  return {
      {"docs/readme.txt", TextPayload(150000)},
      {"bin/app", CodePayload(300000)},
      {"data/noise.bin", NoisePayload(70000)},
      {"small.txt", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"empty.txt", {}},
      // Names outside the Basic Multilingual Plane are left to the round-trip
      // tests: this py7zr decodes UTF-16 names one unit at a time.
      {u8"Ünïcødé/名前 ü.txt", TextPayload(999, 7)},
  };
}

void AddSamples(ArchiveWriter* writer, const std::vector<Sample>& samples) {
  ASSERT_TRUE(writer->AddFolder("docs", ItemInfo::With(0x10, kTime)));
  for (const Sample& s : samples) {
    // bin/app carries a POSIX mode (0x8000 and rwxr-xr-x in the high half).
    uint32_t attributes = s.name == "bin/app" ? 0x81ED8020 : 0x20;
    ASSERT_TRUE(writer->AddFile(s.name, s.data.data(), s.data.size(), ItemInfo::With(attributes, kTime)));
  }
  ASSERT_TRUE(writer->AddFolder("empty dir", ItemInfo::With(0x10, kTime)));
}

enum Reader { kBsdtar = 1, kPy7zr = 2, kBoth = 3 };

bool Extract(Reader reader, const std::string& archive, const std::string& dest, std::string* output) {
  std::filesystem::create_directories(dest);
  std::string command;
  if (reader == kBsdtar)
    command = "bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(dest);
  else
    command = "/usr/bin/python3 -c 'import sys, py7zr; py7zr.SevenZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
              ShellQuote(archive) + " " + ShellQuote(dest);
  return RunCommand(command, output) == 0;
}

void ExpectExtractedTree(const std::string& dest, const std::vector<Sample>& samples, const char* who) {
  for (const Sample& s : samples) {
    bool ok = false;
    std::vector<uint8_t> got = ReadFileBytes(dest + "/" + s.name, &ok);
    EXPECT_TRUE(ok) << who << ": missing " << s.name;
    EXPECT_TRUE(got == s.data) << who << ": content of " << s.name << " differs (" << got.size() << " bytes, expected "
                               << s.data.size() << ")";
  }
  EXPECT_TRUE(std::filesystem::is_directory(dest + "/empty dir")) << who;
  struct stat st;
  ASSERT_EQ(stat((dest + "/small.txt").c_str(), &st), 0) << who;
  EXPECT_EQ(st.st_mtime, kUnixTime) << who << ": modification time";
  ASSERT_EQ(stat((dest + "/bin/app").c_str(), &st), 0) << who;
  EXPECT_TRUE(st.st_mode & S_IXUSR) << who << ": mode from the attributes' high half";
}

struct Case {
  const char* name;
  MethodChain method;
  Reader readers;  // the readers that implement this method
  void (*tweak)(WriterOptions*);
};

void NoTweak(WriterOptions*) {}

MethodChain Filtered(MethodChain chain, FilterKind kind, uint32_t value = 0) {
  chain.AddFilter(kind, value);
  return chain;
}

const Case kCases[] = {
    {"Copy", MethodChain::Copy(), kBoth, NoTweak},
    {"Lzma", MethodChain::Lzma(), kBoth, NoTweak},
    {"LzmaEndMarker", [] { auto m = MethodChain::Lzma(); m.lzmaEndMarker = true; return m; }(), kBoth, NoTweak},
    {"Lzma2", MethodChain::Lzma2(), kBoth, NoTweak},
    {"Lzma2Fast", MethodChain::Lzma2(0), kBoth, NoTweak},
    {"DeltaLzma2", Filtered(MethodChain::Lzma2(), FilterKind::Delta, 4), kBoth, NoTweak},
    {"BcjLzma2", Filtered(MethodChain::Lzma2(), FilterKind::Bcj), kBoth, NoTweak},
    {"BcjLzma", Filtered(MethodChain::Lzma(), FilterKind::Bcj), kBoth, NoTweak},
    {"PpcLzma2", Filtered(MethodChain::Lzma2(), FilterKind::Ppc), kBoth, NoTweak},
    {"Ia64Lzma2", Filtered(MethodChain::Lzma2(), FilterKind::Ia64), kBoth, NoTweak},
    {"ArmLzma2", Filtered(MethodChain::Lzma2(), FilterKind::Arm), kBoth, NoTweak},
    {"ArmtLzma2", Filtered(MethodChain::Lzma2(), FilterKind::Armt), kBoth, NoTweak},
    {"SparcLzma2", Filtered(MethodChain::Lzma2(), FilterKind::Sparc), kBoth, NoTweak},
    {"BcjCopy", Filtered(MethodChain::Copy(), FilterKind::Bcj), kBoth, NoTweak},
    // bsdtar runs one filter at most. Delta over Copy has no independent reader
    // here (py7zr hands it to liblzma alone); the round-trip tests cover it.
    {"DeltaBcjLzma2", Filtered(Filtered(MethodChain::Lzma2(), FilterKind::Delta, 1), FilterKind::Bcj), kPy7zr,
     NoTweak},
    // py7zr has no BCJ2 decoder: bsdtar alone checks our BCJ2 encoder.
    {"Bcj2Lzma2", MethodChain::Lzma2().UseBcj2(), kBsdtar, NoTweak},
    {"Bcj2LzmaRawSides", MethodChain::Lzma().UseBcj2(true), kBsdtar, NoTweak},
    {"Bcj2Copy", MethodChain::Copy().UseBcj2(), kBsdtar, NoTweak},
    {"NonSolidPlainHeader", MethodChain::Lzma2(), kBoth,
     [](WriterOptions* o) {
       o->solidBlockSize = 0;
       o->encodeHeader = false;
     }},
    // This py7zr gives an empty-stream item the next substream when it sits in
    // a solid folder after the first one; bsdtar maps the items as written.
    {"SolidBlocksPackCrcs", MethodChain::Lzma2(), kBsdtar,
     [](WriterOptions* o) {
       o->solidBlockSize = 160000;
       o->packCrcs = true;
     }},
    // This py7zr checks every substream of a folder against the folder's CRC.
    {"SolidBlocksFolderCrcs", MethodChain::Lzma2(), kBsdtar,
     [](WriterOptions* o) {
       o->solidBlockSize = 160000;
       o->folderCrcs = true;
     }},
    {"NonSolidFolderCrcs", MethodChain::Lzma(), kBoth,
     [](WriterOptions* o) {
       o->solidBlockSize = 0;
       o->folderCrcs = true;
     }},
    {"EmptyFilesAsStreamsPadding", MethodChain::Lzma(), kBoth,
     [](WriterOptions* o) {
       o->emptyFilesAsStreams = true;
       o->dummyPadding = 15;
     }},
    {"HeaderLzma", MethodChain::Copy(), kBoth, [](WriterOptions* o) { o->headerMethod = MethodChain::Lzma(); }},
    // One LZMA2 stream joined from segments compressed apart, each begun with a
    // dictionary reset (the noise as stored chunks), in the reordered item list.
    {"SegmentsReordered", MethodChain::Lzma2(), kBoth,
     [](WriterOptions* o) {
       o->segmentSize = 40000;
       o->threads = 3;
       o->similarityOrder = true;
       o->fitDictionaries = true;
     }},
    // The x86 converter runs over the joined stream, across segment ends.
    {"SegmentsBcj", Filtered(MethodChain::Lzma2(), FilterKind::Bcj), kBoth,
     [](WriterOptions* o) {
       o->segmentSize = 65537;
       o->threads = 2;
     }},
    // One window over pieces coded apart, each after the window before it.
    {"PiecesOneWindow", MethodChain::Lzma2(), kBoth,
     [](WriterOptions* o) {
       o->pieceSize = 30000;
       o->threads = 3;
       o->fitDictionaries = true;
     }},
    {"SegmentsInPiecesBcj", Filtered(MethodChain::Lzma2(), FilterKind::Bcj), kBoth,
     [](WriterOptions* o) {
       o->segmentSize = 70000;
       o->pieceSize = 30000;
       o->threads = 2;
     }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriterInterop : public testing::TestWithParam<Case> {};

TEST_P(WriterInterop, IndependentReadersExtractEveryByte) {
  const Case& c = GetParam();
  ScratchDir dir;
  ASSERT_FALSE(dir.Path().empty());
  WriterOptions options;
  options.method = c.method;
  c.tweak(&options);
  ArchiveWriter writer(options);
  std::vector<Sample> samples = Samples();
  AddSamples(&writer, samples);
  std::string archive = dir / "a.7z";
  ASSERT_TRUE(writer.WriteTo(archive)) << writer.LastError();
  for (Reader reader : {kBsdtar, kPy7zr}) {
    if (!(c.readers & reader)) continue;
    const char* who = reader == kBsdtar ? "bsdtar" : "py7zr";
    std::string dest = dir / who;
    std::string output;
    ASSERT_TRUE(Extract(reader, archive, dest, &output)) << who << " failed:\n" << output;
    ExpectExtractedTree(dest, samples, who);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, WriterInterop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
