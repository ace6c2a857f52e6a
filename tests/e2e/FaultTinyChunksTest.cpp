// An installer whose LZMA2 stream is 128 MiB of one-byte chunks: valid, but
// nothing like what the builder writes. Before its first item the reader
// looks at the stream's chunk headers to split it for several decoders; that
// walk must stay short next to decoding and give way to Cancel. The installer
// extracts and starts its package; Cancel, pressed at a few moments of the
// extraction and confirmed, ends the run as any abort does; damage in the
// stream ends as damage anywhere does. The tallies print the times (the
// figures of docs/performance.md come from bench/run-walk-bench.sh).
#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/writer/HeaderWriter.h"
#include "tests/e2e/FaultKit.h"

namespace e2e {
namespace fault {
namespace {

const char kConfig[] = "Title=\"Fault test\"\nRunProgram=\"setup.exe\"\n";
const uint64_t kMethodLzma2 = 0x21;

struct TinyChunkArchive {
  std::string bytes;
  size_t bigStart = 0;  // file offset of big.bin's first chunk
  size_t bigChunks = 0;
};

// One folder holding setup.exe (the mark package) and big.bin, 32 MiB of bytes
// that repeat every 251, every byte a stored chunk of its own: 4 bytes of
// stream per byte.
TinyChunkArchive MakeTinyChunkArchive() {
  TinyChunkArchive out;
  std::string setup;
  if (!ReadFileBytes(MarkPackagePath(), &setup) || setup.empty()) return out;
  std::string big(32u << 20, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(((i % 251) * 7 + 3) & 0xFF);
  std::vector<uint8_t> pack;
  pack.reserve(4 * (setup.size() + big.size()) + 1);
  for (const std::string* part : {&setup, &big}) {
    for (char c : *part) pack.insert(pack.end(), {pack.empty() ? uint8_t(0x01) : uint8_t(0x02), 0, 0, uint8_t(c)});
  }
  pack.push_back(0x00);

  archive_writer::FolderRecord folder;
  archive_writer::CoderRecord lzma2;
  lzma2.methodId = kMethodLzma2;
  lzma2.properties = {0};  // 4 KiB
  folder.coders.push_back(lzma2);
  folder.unpackSizes.push_back(setup.size() + big.size());
  folder.packedInStreams.push_back(0);
  folder.packSizes.push_back(pack.size());
  std::vector<archive_writer::HeaderItem> items;
  for (const auto& [name, part] : {std::pair<const char16_t*, const std::string*>{u"setup.exe", &setup},
                                   {u"big.bin", &big}}) {
    folder.substreamSizes.push_back(part->size());
    folder.substreamCrcs.push_back(lzma_crc32(reinterpret_cast<const uint8_t*>(part->data()), part->size(), 0));
    archive_writer::HeaderItem item;
    item.name = name;
    item.hasStream = true;
    items.push_back(item);
  }
  std::vector<uint8_t> header = archive_writer::BuildHeader(items, {folder}, archive_writer::HeaderLayout());
  std::vector<uint8_t> start = archive_writer::BuildSignatureHeader(pack.size(), header.size(),
                                                                    lzma_crc32(header.data(), header.size(), 0));
  out.bytes.assign(start.begin(), start.end());
  out.bytes.append(pack.begin(), pack.end());
  out.bytes.append(header.begin(), header.end());
  out.bigStart = start.size() + 4 * setup.size();
  out.bigChunks = big.size();
  return out;
}

struct TinyRun {
  RunRecord record;
  std::string marks;  // what the package appended: one byte a start
};

TinyRun RunTiny(const Sandbox& box, const std::string& archive, const std::vector<Answer>& answers) {
  const std::wstring exe = box.Work() + L"\\tiny-chunks.exe";
  const std::wstring mark = box.Root() + L"\\mark-tiny.txt";
  DeleteFileW(mark.c_str());
  TinyRun run;
  if (!WriteFileBytes(exe, InstallerLayout::WithConfig(kConfig, archive).Compose())) return run;
  Scenario scenario;
  scenario.dismissUnmatchedBoxes = answers.empty();
  scenario.answers = answers;
  scenario.environment.push_back({L"FAULT_MARK_FILE", mark});
  scenario.currentFolder = box.Work();
  run.record = RunInstaller(exe, box.Temp(), scenario);
  ReadFileBytes(mark, &run.marks);
  return run;
}

TEST(FaultTinyChunks, OneByteChunksExtractCancelStopsThemAndDamageEndsAsDamage) {
  Sandbox box;
  TinyChunkArchive archive = MakeTinyChunkArchive();
  ASSERT_FALSE(archive.bytes.empty());
  Tally tally("one-byte LZMA2 chunks, " + std::to_string(archive.bytes.size() >> 20) + " MiB");

  TinyRun plain = RunTiny(box, archive.bytes, {});
  {
    SCOPED_TRACE(Narrow(plain.record.Describe()));
    EXPECT_FALSE(plain.record.timedOut);
    EXPECT_EQ(plain.record.exitCode, 0u);
    EXPECT_TRUE(plain.record.MessageBoxes().empty());
    EXPECT_EQ(plain.marks.size(), 1u);
    EXPECT_TRUE(plain.record.leftovers.empty());
    tally.Add("extracted: " + OutcomeLabel(plain.record));
    tally.Note("extracted and started in " + std::to_string(plain.record.elapsedMs) + " ms");
  }

  // Cancel as soon as the dialog shows and a little later, then Yes: the run
  // ends as an abort (exit 1, no error box, the package not started, TMP
  // empty), or, when the extraction was quicker than the click, as a success.
  for (DWORD delay : {0u, 150u, 300u}) {
    SCOPED_TRACE("Cancel after " + std::to_string(delay) + " ms");
    TinyRun r = RunTiny(box, archive.bytes, {Answer::Click(kCancel).OnProgressDialog().After(delay),
                                         Answer::Click(kYes).WhenCaption(kAbortCaption)});
    SCOPED_TRACE(Narrow(r.record.Describe()));
    EXPECT_FALSE(r.record.timedOut);
    EXPECT_TRUE(r.record.leftovers.empty());
    const WindowRecord* question = nullptr;
    for (const WindowRecord* b : r.record.MessageBoxes()) {
      EXPECT_EQ(NotInMessageTable(*b), L"") << Narrow(b->Describe());
      if (b->text == kAbortQuestion) question = b;
    }
    if (r.record.exitCode == 1) {
      ASSERT_NE(question, nullptr) << "exit code 1 without an abort";
      EXPECT_EQ(r.record.MessageBoxes().size(), 1u) << "an error box after the abort";
      EXPECT_TRUE(r.marks.empty());
      tally.Add("aborted: exit 1, no error box");
      tally.Note("Cancel after " + std::to_string(delay) + " ms: Yes to exit " +
                 std::to_string(r.record.elapsedMs - question->lastSeenMs) + " ms");
    } else {
      EXPECT_EQ(r.record.exitCode, 0u);
      EXPECT_EQ(r.marks.size(), 1u);
      tally.Add("finished before the abort: exit 0");
    }
  }

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const size_t middle = archive.bigStart + 4 * (archive.bigChunks / 2);
  const Case cases[] = {
      {"an invalid chunk header in the middle", [&](std::string& a) { a[middle] = 0x03; }},
      {"a byte of big.bin changed", [&](std::string& a) { a[middle + 3] = ~a[middle + 3]; }},
      {"a chunk size running past the stream", [&](std::string& a) { a[middle + 1] = '\xFF'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = archive.bytes;
    c.damage(damaged);
    TinyRun r = RunTiny(box, damaged, {});
    SCOPED_TRACE(Narrow(r.record.Describe()));
    EXPECT_FALSE(r.record.timedOut);
    EXPECT_EQ(r.record.exitCode, 1u);
    EXPECT_TRUE(r.marks.empty()) << "the package ran, yet the run failed";
    EXPECT_TRUE(r.record.leftovers.empty());
    auto boxes = r.record.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text, kDamagedText);
    tally.Add(std::string(c.name) + ": " + OutcomeLabel(r.record));
  }
  tally.Print();
}

}  // namespace
}  // namespace fault
}  // namespace e2e
