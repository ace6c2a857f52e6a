// The payload archive: which files go behind the BCJ filter, and the compression
// settings the command line gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/builder/BuildFixture.h"
#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/cli/CommandOptions.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/list/InstallerVerify.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/PayloadScan.h"

namespace {

// Runs table-driven checks on the builder's payload side, from single functions up to whole
// installers. One test packs a folder of made-up files and reads the counts in the archive
// summary; two feed argument lists to ParseCommandLine and compare the Invocation or the first
// error; one calls the block-size bound directly. The last builds installers through the fixture
// and reads them back. It keeps changing the fixture's options_ and writes to the same output
// path, so the bytes of one build must be read before the next.
constexpr uint64_t kMiB = 1 << 20, kGiB = 1ull << 30;

TEST(BuilderPayload, PutsOnlyX86CodeBehindTheBcjFilter) {
  struct Case {
    const char* name;
    std::string content;
    bool code;
  };
  // A PE file needs both a fitting extension, in any letter case, and an x86 machine value:
  // image.bin has the machine but not the name, notes.exe the name but no header. ELF files are
  // judged by content alone, so plain "node" counts. Their rows put 7 identification bytes and 11
  // zeros before the machine byte, which lands at offset 18, and 45 zeros fill the header to 64
  // bytes. The literal is split after \x7f because the E of ELF would otherwise be read as another
  // hex digit.
  const Case cases[] = {
      {"node.exe", builder_test::MinimalPe(512, 0x8664), true},
      {"legacy.DLL", builder_test::MinimalPe(512, 0x014C), true},
      {"driver.sys", builder_test::MinimalPe(512, 0x8664), true},
      {"arm64.exe", builder_test::MinimalPe(512, 0xAA64), false},
      {"notes.exe", "just text, no header at all", false},
      {"image.bin", builder_test::MinimalPe(512, 0x8664), false},
      {"libnode.so", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(11, '\0') + "\x3e" + std::string(45, '\0'),
       true},
      {"node", std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(11, '\0') + "\x03" + std::string(45, '\0'), true},
      {"arm-node", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(11, '\0') + "\xb7" + std::string(45, '\0'),
       false},
      {"big-endian", std::string("\x7f" "ELF\x02\x02\x01", 7) + std::string(11, '\0') + "\x3e" + std::string(45, '\0'),
       false},
  };
  builder_test::ScratchFolder scratch;
  // Each file is judged alone as it is written; the same ten files then form the payload packed
  // below.
  for (const Case& c : cases) {
    builder_test::WriteFile(scratch / c.name, c.content);
    EXPECT_EQ(builder::IsX86Executable(scratch / c.name), c.code) << c.name;
  }
  // Five code files share one BCJ unit; the rest share one plain unit.
  std::vector<builder::PayloadItem> items;
  builder::Diagnostics d;
  ASSERT_TRUE(builder::ScanPayload(scratch.Path(), &items, &d)) << d.FirstError();
  builder::ArchiveSummary summary;
  // The archive goes beside the scratch folder, not into it, so it never lies in the tree that was
  // scanned.
  ASSERT_TRUE(builder::WritePayloadArchive(items, scratch.Path().parent_path() / (scratch.Path().filename().string() + ".7z"),
                                           builder::CompressionSettings(), &d, &summary)) << d.FirstError();
  // Being outside the scratch folder, the archive has to be removed separately.
  std::filesystem::remove(scratch.Path().parent_path() / (scratch.Path().filename().string() + ".7z"));
  EXPECT_EQ(summary.files, 10u);
  EXPECT_EQ(summary.codeFiles, 5u);
  EXPECT_EQ(summary.compressionUnits, 2u);
  EXPECT_EQ(summary.bcjUnits, 1u);
}

TEST(BuilderCompressionOptions, ValuesAndTheirLimits) {
  struct Case {
    std::vector<std::string> args;
    const char* errorHas;  // null: accepted with the values below
    uint32_t level;
    uint64_t blockSize;
    unsigned threads;
    // Most rows stop before these two fields, and so expect kChosenSegments and kBalanced when
    // they name neither option.
    uint64_t segmentSize = builder::kChosenSegments;
    builder::Optimize optimize = builder::Optimize::kBalanced;
  };
  // Rows sit on both sides of each limit: 64K and 4g pass as block sizes while 63K and 5G fail,
  // and 1048575 is one byte short of the smallest segment. 99999999999999G is past what 64 bits
  // hold, so it must be refused as out of range and not wrap to a small number. The first row
  // spells the default block size out as 4 GiB, where later rows use the constant. In refused rows
  // the numbers are fillers that are not compared.
  const Case cases[] = {
      {{}, nullptr, builder::kDefaultLevel, 4 * kGiB, 0},
      {{"--optimize", "size"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0,
       builder::kChosenSegments, builder::Optimize::kSize},
      {{"--optimize=speed"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0,
       builder::kChosenSegments, builder::Optimize::kSpeed},
      {{"--optimize", "fast"}, "--optimize takes size, balanced or speed, not \"fast\"", 0, 0, 0},
      {{"--optimize", "balanced", "--segment-size", "16M"}, "--optimize and --segment-size do not go together", 0, 0,
       0},
      {{"--level", "9", "--block-size", "64K", "--threads", "3"}, nullptr, 9, 64 << 10, 3},
      {{"--level=0", "--block-size=4g", "--threads=0"}, nullptr, 0, 4 * kGiB, 0},
      {{"--block-size", "100000"}, nullptr, builder::kDefaultLevel, 100000, 0},
      {{"--block-size", "48m"}, nullptr, builder::kDefaultLevel, 48 * kMiB, 0},
      // Segments: 0 for none, else at least the 1 MiB the stub's reader splits at.
      {{"--segment-size", "0"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0, 0},
      {{"--segment-size=1M"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0, kMiB},
      {{"--segment-size", "64M"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0, 64 * kMiB},
      {{"--segment-size", "4g"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0, 4 * kGiB},
      {{"--segment-size", "3000000"}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0, 3000000},
      {{"--level", "10"}, "--level: a level is 0 to 9, not \"10\"", 0, 0, 0},
      {{"--level", "-1"}, "a level is 0 to 9", 0, 0, 0},
      {{"--level", ""}, "a level is 0 to 9", 0, 0, 0},
      {{"--block-size", "63K"}, "--block-size: a block size is 64K to 4G, not 63K", 0, 0, 0},
      {{"--block-size", "5G"}, "a block size is 64K to 4G", 0, 0, 0},
      {{"--block-size", "99999999999999G"}, "a block size is 64K to 4G", 0, 0, 0},
      {{"--block-size", "M"}, "a block size is a number of bytes", 0, 0, 0},
      {{"--segment-size", "512K"}, "--segment-size: a segment size is 0 (no segments) or 1M to 4G, not 512K", 0, 0, 0},
      {{"--segment-size", "1048575"}, "a segment size is 0 (no segments) or 1M to 4G, not 1048575", 0, 0, 0},
      {{"--segment-size", "4097M"}, "a segment size is 0 (no segments) or 1M to 4G", 0, 0, 0},
      {{"--segment-size", "x"},
       "--segment-size: a segment size is a number of bytes, optionally with K, M, G or T (also as KiB or KB, any "
       "letter case), not \"x\"", 0, 0, 0},
      {{"--segment-size", ""}, "a segment size is a number of bytes, optionally with K, M, G or T", 0, 0, 0},
      {{"--threads", "257"}, "--threads: threads are 1 to 256", 0, 0, 0},
      {{"--threads", "two"}, "threads are 1 to 256", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A complete command, so a refusal can only come from the options a row adds; the empty row
    // shows that it parses as it stands.
    std::vector<std::string> args = {"build", "--stub", "s.exe", "--payload", "p", "--out", "o.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    builder::Invocation inv;
    builder::Diagnostics d;
    bool ok = builder::ParseCommandLine(args, &inv, &d);
    const std::string& error = d.FirstError();
    std::string line = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    // An accepted row must parse before its values mean anything, hence the ASSERT. A refused row
    // needs only part of the message, so some rows check the option's name in front and others
    // just the rule.
    if (!c.errorHas) {
      ASSERT_TRUE(ok) << line << ": " << error;
      EXPECT_EQ(inv.build.compression.level, c.level) << line;
      EXPECT_EQ(inv.build.compression.blockSize, c.blockSize) << line;
      EXPECT_EQ(inv.build.compression.threads, c.threads) << line;
      EXPECT_EQ(inv.build.compression.segmentSize, c.segmentSize) << line;
      EXPECT_EQ(inv.build.compression.optimize, c.optimize) << line;
    } else {
      EXPECT_FALSE(ok) << line;
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << line << ": " << error;
    }
  }
}

// Every size option reads its value the same way: what one takes, all take,
// and what one refuses, all refuse, naming the text.
TEST(BuilderCompressionOptions, OneGrammarForEverySize) {
  struct Form {
    const char* text;
    // Zero can stand for a refusal because no form in the table is worth zero bytes. A plain "0"
    // must stay out of it, since --segment-size accepts that.
    uint64_t bytes;  // 0: refused
  };
  // The accepted sizes, 4 MiB and 2 GiB, lie within the limits of both block and segment sizes, so
  // a refusal is about spelling and not range. KB counts 1024 like K and KiB: 4096KB is 4194304
  // bytes. A leading zero is still decimal, and 0x400000 is refused although it would be 4 MiB in
  // hexadecimal.
  const Form forms[] = {
      {"4194304", 4 * kMiB}, {"4194304B", 4 * kMiB}, {"4096K", 4 * kMiB}, {"4096kib", 4 * kMiB},
      {"4096KB", 4 * kMiB},  {"4M", 4 * kMiB},       {"4m", 4 * kMiB},    {"4MiB", 4 * kMiB},
      {"4mb", 4 * kMiB},     {"4MIB", 4 * kMiB},     {"04M", 4 * kMiB},   {"2G", 2 * kGiB},
      {"2GiB", 2 * kGiB},    {"2gb", 2 * kGiB},      {"4 M", 0},          {"4.5M", 0},
      {"M", 0},              {"-4M", 0},             {"+4M", 0},          {"4MiBs", 0},
      {"4iB", 0},            {"4Mi", 0},             {"4MM", 0},          {"0x400000", 0},
      {" 4M", 0},            {"4M ", 0},
  };
  struct Option {
    const char* name;
    // Fetches the option's own field, so one loop can check all three; lambdas without captures
    // convert to this plain pointer.
    uint64_t (*read)(const builder::Invocation&);
  };
  const Option options[] = {
      {"--block-size", [](const builder::Invocation& inv) { return inv.build.compression.blockSize; }},
      {"--segment-size", [](const builder::Invocation& inv) { return inv.build.compression.segmentSize; }},
      {"--memory", [](const builder::Invocation& inv) { return inv.build.compression.memory.bytes; }},
  };
  for (const Option& option : options) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(option.name) + " " + form.text);
      builder::Invocation inv;
      builder::Diagnostics d;
      // The value is an argument of its own, so the spaces in " 4M" and "4M " reach the parser
      // intact.
      bool ok = builder::ParseCommandLine(
          {"build", "--payload", "p", "--out", "o.exe", option.name, form.text}, &inv, &d);
      ASSERT_EQ(ok, form.bytes != 0) << d.FirstError();
      if (ok) {
        EXPECT_EQ(option.read(inv), form.bytes);
      } else {
        // The quotes are part of the search: without them "M" would match nearly any message with
        // that letter, and "4M " could not be told from "4M" followed by more words.
        EXPECT_NE(d.FirstError().find(std::string("\"") + form.text + "\""), std::string::npos) << d.FirstError();
      }
    }
  }
}

// The memory bound: no block holds more than the block size unless one file
// does, nor more than all the files; folders hold no data.
TEST(BuilderPayload, TheLargestBlockTheItemsCanMake) {
  auto file = [](uint64_t size) {
    builder::PayloadItem item;
    item.size = size;
    return item;
  };
  // A folder with a size it should not have: if it were counted, the second case could not come
  // out as 30.
  builder::PayloadItem folder;
  folder.isFolder = true;
  folder.size = 1000;
  struct Case {
    const char* name;
    std::vector<builder::PayloadItem> items;
    uint64_t blockSize, largest;
  };
  // The result is a ceiling, not a packing: two files of 40 make 80 and a third would pass 100,
  // yet the answer is 100. With 10 and 20 the total of 30 is lower than the block size and wins; a
  // file of 300 raises the answer above it.
  const Case cases[] = {
      {"full blocks", {file(40), file(40), file(40)}, 100, 100},
      {"less than a block", {file(10), file(20), folder}, 100, 30},
      {"a larger file alone", {file(10), file(300), file(50)}, 100, 300},
  };
  for (const Case& c : cases) EXPECT_EQ(builder::LargestBlockBytes(c.items, c.blockSize), c.largest) << c.name;
}

using builder_test::BuilderBuild;
using builder_test::ReadFile;

// Five different files of 500 KiB of text drawn from a few hundred words
// (about a third of their size packed) fill one plain block of 2.4 MiB. The
// segment size decides how many units the stub decodes at once and, against
// level 1's own 1 MiB, the dictionary; the payload's files are written in
// less time than one thread decodes 2.4 MiB but more than it decodes a
// quarter of it, so the chosen layout cuts the block into segments of a
// quarter rounded up to 1 MiB, as 1M does, and every case reads back through
// the stub's reader to the payload's bytes.
TEST_F(BuilderBuild, TheSegmentSizeDecidesTheUnitsAndTheDictionary) {
  // A fixed seed gives the same text on every run, and carrying it on from file to file makes the
  // five differ. The unsigned arithmetic wraps at 32 bits by definition.
  uint32_t seed = 1;
  for (int f = 0; f < 5; ++f) {
    std::string text;
    while (text.size() < (500 << 10)) {
      seed = seed * 1103515245u + 12345u;
      // One of 400 words, then a space, or a full stop and line break about one time in nine.
      text += "node" + std::to_string((seed >> 16) % 400) + ((seed >> 8) % 9 ? " " : ".\n");
    }
    // The last word may overshoot, so the text is cut to exactly 512000 bytes; the unit counts
    // below depend on that.
    text.resize(500 << 10);
    builder_test::WriteFile(scratch_ / ("payload/data/part" + std::to_string(f) + ".txt"), text);
  }
  options_.compression.level = 1;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  // Kept in memory because every later build writes to the same path.
  const std::string byDefault = ReadFile(options_.out);

  struct Case {
    const char* name;
    uint64_t segmentSize;
    size_t units;  // the plain block's segments, and the BCJ block
    uint64_t dictionary;
    bool sameAsDefault;
  };
  // Segments hold whole files here: two make 1024000 bytes and fit 1 MiB, a third would not, so
  // five files give three segments, and the BCJ block makes four units. At 2 MiB four files fit,
  // giving two segments and three units. From 16M on, the 2.4 MiB stream stays whole, and 3 MiB is
  // the smallest LZMA2 dictionary size that covers it.
  const Case cases[] = {
      {"0: one stream with the level's dictionary", 0, 2, 1 * kMiB, false},
      {"1M: two files a segment", kMiB, 4, 1 * kMiB, true},
      {"2M: four files, then the rest", 2 * kMiB, 3, 2 * kMiB, false},
      {"16M: one stream, the dictionary fitted to it", 16 * kMiB, 2, 3 * kMiB, false},
      {"64M: the same below one segment", 64 * kMiB, 2, 3 * kMiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options_.compression.segmentSize = c.segmentSize;
    builder::BuildReport report;
    ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
    EXPECT_EQ(report.archive.compressionUnits, c.units);
    uint64_t offset = 0;
    std::vector<builder::ListedItem> items;
    std::vector<builder::ListedBlock> blocks;
    builder::Diagnostics d;
    ASSERT_TRUE(builder::ReadInstallerItems(options_.out, &offset, &items, &d, &blocks)) << d.FirstError();
    // Segments raise the unit count but not the number of listed blocks, which stays at two in
    // every case.
    ASSERT_EQ(blocks.size(), 2u);
    // Picked by method, so the test does not depend on the blocks' order; if neither is plain
    // LZMA2, the next check reports it.
    const builder::ListedBlock& plain = blocks[0].method == "LZMA2" ? blocks[0] : blocks[1];
    EXPECT_EQ(plain.method, "LZMA2");
    EXPECT_EQ(plain.dictionary, c.dictionary);
    // Compared as a bool so that a failure does not print two whole installers.
    EXPECT_EQ(ReadFile(options_.out) == byDefault, c.sameAsDefault);
    builder::VerifyFindings findings = builder::VerifyInstaller(options_.out, options_.payload);
    // The message is evaluated only when the check fails, so front() is not called on the empty
    // list of a matching installer.
    EXPECT_TRUE(findings.Ok()) << findings.differences.front();
  }

  // Set by a library caller, a segment size the option refuses is refused too.
  options_.compression.segmentSize = 512 << 10;
  EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes));
  // This wording differs from the command line's, which shows that the build makes a check of its
  // own.
  EXPECT_NE(error.find("the segment size must be 0 (no segments) or at least 1 MiB"), std::string::npos) << error;
}

}  // namespace
