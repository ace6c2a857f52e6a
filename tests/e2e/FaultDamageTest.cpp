// Damaged installers: one installer (stub, config block, 7z archive with two
// folders and a packed header) cut short at 64 evenly spaced offsets, and with
// one byte inverted at 64 evenly spaced places, over everything the builder
// appends to the stub. Each run must end with exit code 1 and one box of the
// message table (answered OK), or with a clean extraction and the package
// started; none may crash or hang, and TMP must be empty afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tests/e2e/FaultKit.h"

namespace e2e {
namespace fault {
namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;

const char kConfig[] = "Title=\"Fault test\"\nRunProgram=\"setup.exe\"\n";

uint64_t ReadLe(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string Text(size_t size, uint32_t seed) {
  std::string s(size, ' ');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = "abcdefgh ijklmnop\r\n"[(x >> 16) % 19];
  }
  return s;
}

// A 7z number: the count of leading one bits of the first byte says how many
// bytes follow. Enough for the few fields read here.
uint64_t ReadNumber(const std::string& s, size_t* at) {
  const unsigned char first = static_cast<unsigned char>(s[(*at)++]);
  unsigned mask = 0x80;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i, mask >>= 1) {
    if ((first & mask) == 0) return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
    value |= static_cast<uint64_t>(static_cast<unsigned char>(s[(*at)++])) << (8 * i);
  }
  return value;
}

// The installer's bytes and where its parts begin.
struct Damageable {
  std::string bytes;
  size_t stubEnd = 0, archiveStart = 0, headerStart = 0;
  size_t packedHeaderStart = 0, packedHeaderEnd = 0;  // the packed copy of the header

  const char* RegionOf(size_t offset) const {
    if (offset < archiveStart) return "config block";
    if (offset < archiveStart + 32) return "signature header";
    if (offset >= packedHeaderStart && offset < packedHeaderEnd) return "packed header";
    if (offset < headerStart) return "packed data";
    return "header locator";
  }
};

Damageable MakeInstaller(const Sandbox& box) {
  Damageable d;
  std::string archive = MakeArchive(box, [](ArchiveWriter& w) {
    // First folder: the package and text, LZMA2. Second: stored data.
    w.AddFileFromPath("setup.exe", ToUtf8(MarkPackagePath()), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, 132000000000000000ull));
    std::string readme = Text(300, 1), notes = Text(200, 2);
    w.AddFile("docs/readme.txt", readme.data(), readme.size(), ItemInfo::With(FILE_ATTRIBUTE_READONLY, 131000000000000000ull));
    w.AddFile("docs/sub/notes.txt", notes.data(), notes.size());
    w.SetMethod(MethodChain::Copy());
    std::string data = Text(256, 3);
    w.AddFile("data.bin", data.data(), data.size());
    w.AddFolder("docs", ItemInfo::With(FILE_ATTRIBUTE_DIRECTORY, 131500000000000000ull));
    w.AddFolder("empty");
  });
  std::string stub;
  if (archive.empty() || !ReadFileBytes(StubPath(), &stub)) return d;
  d.bytes = InstallerLayout::WithConfig(kConfig, archive).Compose();
  d.stubEnd = stub.size();
  d.archiveStart = d.bytes.size() - archive.size();
  const size_t header = 32 + ReadLe(archive, 12, 8);
  d.headerStart = d.archiveStart + header;
  // The header is packed: it says where its packed copy lies (encoded header,
  // pack info, pack position, stream count, sizes).
  size_t at = header;
  if (archive.size() > header + 4 && archive[at] == 0x17 && archive[at + 1] == 0x06) {
    at += 2;
    uint64_t position = ReadNumber(archive, &at);
    ReadNumber(archive, &at);
    if (archive[at++] == 0x09) {
      uint64_t size = ReadNumber(archive, &at);
      d.packedHeaderStart = d.archiveStart + 32 + position;
      d.packedHeaderEnd = d.packedHeaderStart + size;
    }
  }
  return d;
}

enum class Damage { Truncate, Invert };

struct DamagedRun {
  size_t offset = 0;
  bool written = false;
  RunRecord record;
  std::string marks;  // one byte per start of the package
};

// Makes and runs one damaged installer. No test assertions here: this runs on
// two threads, and the checks happen afterwards on the test's own thread.
DamagedRun RunOne(const Sandbox& box, const std::wstring& tempRoot, const Damageable& d, Damage kind,
                  int i) {
  DamagedRun run;
  const size_t appended = d.bytes.size() - d.stubEnd;
  // Truncation: offsets from the stub's end (no config at all) up to just
  // before the last byte. Inversion: the midpoints of 64 equal slices.
  run.offset = kind == Damage::Truncate ? d.stubEnd + appended * i / 64
                                        : d.stubEnd + appended * (2 * i + 1) / 128;
  std::string bytes = d.bytes;
  if (kind == Damage::Truncate)
    bytes.resize(run.offset);
  else
    bytes[run.offset] = static_cast<char>(~bytes[run.offset]);
  const std::wstring exe = box.Work() + L"\\damaged-" + std::to_wstring(i) + L".exe";
  const std::wstring mark = box.Root() + L"\\mark-" + std::to_wstring(i) + L".txt";
  run.written = WriteFileBytes(exe, bytes);
  if (!run.written) return run;
  Scenario scenario;
  scenario.timeoutMs = 30000;
  scenario.environment.push_back({L"FAULT_MARK_FILE", mark});
  scenario.currentFolder = box.Work();
  run.record = RunInstaller(exe, tempRoot, scenario);
  ReadFileBytes(mark, &run.marks);
  return run;
}

void Check(const Damageable& d, const DamagedRun& run) {
  const RunRecord& r = run.record;
  SCOPED_TRACE(std::string(d.RegionOf(run.offset)) + " +" + std::to_string(run.offset - d.stubEnd) +
               "\n" + Narrow(r.Describe()));
  ASSERT_TRUE(run.written);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.leftovers.empty());
  EXPECT_LE(r.TempFoldersSeen().size(), 1u);
  auto boxes = r.MessageBoxes();
  if (r.exitCode == 0) {
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(run.marks.size(), 1u) << "exit code 0 but the package did not run once";
  } else {
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(run.marks.empty()) << "the package ran, yet the run failed";
    EXPECT_EQ(boxes.size(), 1u) << "a failed run must say why, once";
    for (const WindowRecord* b : boxes) {
      // A start marker destroyed: the stub runs on its built-in settings and asks
      // the shell to open the built-in package, which this archive lacks; the
      // shell then shows its own box (the stub adds none).
      if (IsShellFileNotFoundBox(*b) && d.RegionOf(run.offset) == std::string("config block")) continue;
      EXPECT_EQ(NotInMessageTable(*b), L"") << Narrow(b->Describe());
    }
  }
}

// Runs the 64 damaged installers of one kind, two at a time (each run mostly
// waits for Wine and for its box to be answered), then checks them in order.
void RunDamaged(Damage kind, const char* title) {
  Sandbox box;
  const Damageable d = MakeInstaller(box);
  ASSERT_FALSE(d.bytes.empty());
  ASSERT_LT(d.stubEnd, d.archiveStart);
  ASSERT_LT(d.packedHeaderStart, d.packedHeaderEnd) << "the archive's header is not packed";
  std::vector<DamagedRun> runs(64);
  std::atomic<int> next(0);
  // Each worker gives its installers a TMP of its own, so that each run's
  // record of TMP shows only that run's folder.
  auto worker = [&](const std::wstring& tempRoot) {
    for (int i; (i = next++) < 64;) runs[i] = RunOne(box, tempRoot, d, kind, i);
  };
  std::thread second(worker, box.Root() + L"\\tmp2");
  worker(box.Temp());
  second.join();

  Tally tally(title);
  tally.Note("appended bytes: " + std::to_string(d.bytes.size() - d.stubEnd) + " (config block " +
             std::to_string(d.archiveStart - d.stubEnd) + ", archive " +
             std::to_string(d.bytes.size() - d.archiveStart) + ": packed header at +" +
             std::to_string(d.packedHeaderStart - d.archiveStart) + ".." +
             std::to_string(d.packedHeaderEnd - d.archiveStart) + ", header locator at +" +
             std::to_string(d.headerStart - d.archiveStart) + ")");
  DWORD slowest = 0;
  for (const DamagedRun& run : runs) {
    Check(d, run);
    tally.Add(std::string(d.RegionOf(run.offset)) + ": " + OutcomeLabel(run.record));
    slowest = std::max(slowest, run.record.elapsedMs);
  }
  tally.Note("slowest run " + std::to_string(slowest) + " ms");
  tally.Print();
}

TEST(FaultDamage, TruncatedAt64OffsetsEveryRunFailsCleanlyOrSucceeds) {
  RunDamaged(Damage::Truncate, "truncated installer");
}

TEST(FaultDamage, ByteInvertedAt64PlacesEveryRunFailsCleanlyOrSucceeds) {
  RunDamaged(Damage::Invert, "inverted byte");
}

// Where each dictionary reset starts in an LZMA2 stream at stream[at...]:
// the chunk headers walked without decoding (control byte, sizes).
std::vector<size_t> SegmentStarts(const std::string& stream, size_t at) {
  std::vector<size_t> starts;
  while (at + 3 <= stream.size()) {
    const unsigned c = static_cast<unsigned char>(stream[at]);
    if (c == 0) break;
    const size_t b1 = static_cast<unsigned char>(stream[at + 1]), b2 = static_cast<unsigned char>(stream[at + 2]);
    if (c == 1 || (c >= 0x80 && ((c >> 5) & 3) == 3)) starts.push_back(at);
    if (c < 0x80) {
      at += 3 + ((b1 << 8) | b2) + 1;
    } else {
      if (at + 5 > stream.size()) break;
      const size_t packed = ((static_cast<size_t>(static_cast<unsigned char>(stream[at + 3])) << 8) |
                             static_cast<unsigned char>(stream[at + 4])) + 1;
      at += 5 + (c >= 0xC0 ? 1 : 0) + packed;
    }
  }
  return starts;
}

// A payload written as segments (one LZMA2 stream of 1 MiB pieces, each begun
// with a dictionary reset), which the stub splits and decodes on several
// threads. Damage in a later segment must end as damage anywhere does: exit
// code 1, one box of the message table, the package not started, TMP empty.
// The undamaged installer extracts and starts the package once.
TEST(FaultDamage, DamageInALaterSegmentEndsAsAnyDamage) {
  Sandbox box;
  archive_writer::WriterOptions options;
  options.segmentSize = 1 << 20;
  options.threads = 2;
  std::string archive = MakeArchive(box, [](ArchiveWriter& w) {
    w.AddFileFromPath("setup.exe", ToUtf8(MarkPackagePath()));
    std::string text = Text(5 << 20, 7);
    w.AddFile("data/big.txt", text.data(), text.size());
  }, options);
  ASSERT_FALSE(archive.empty());
  const std::vector<size_t> starts = SegmentStarts(archive, 32);
  ASSERT_GE(starts.size(), 4u) << "the payload was not written as segments";

  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool fails;
  };
  const size_t last = starts.back(), third = starts[2], second = starts[1];
  const Case cases[] = {
      {"undamaged", [](std::string&) {}, false},
      {"a byte inverted inside the last segment", [&](std::string& a) { a[last + 200] = ~a[last + 200]; }, true},
      {"an invalid chunk header at the third segment", [&](std::string& a) { a[third] = 0x03; }, true},
      {"a chunk size at the second segment that runs past its chunk",
       [&](std::string& a) { a[second + 3] = '\xFF', a[second + 4] = '\xFF'; }, true},
  };
  Tally tally("damaged segment");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = archive;
    c.damage(damaged);
    const std::wstring exe = box.Work() + L"\\segments.exe";
    const std::wstring mark = box.Root() + L"\\mark-segments.txt";
    DeleteFileW(mark.c_str());
    ASSERT_TRUE(WriteFileBytes(exe, InstallerLayout::WithConfig(kConfig, damaged).Compose()));
    Scenario scenario;
    scenario.timeoutMs = 60000;
    scenario.environment.push_back({L"FAULT_MARK_FILE", mark});
    scenario.currentFolder = box.Work();
    RunRecord r = RunInstaller(exe, box.Temp(), scenario);
    SCOPED_TRACE(Narrow(r.Describe()));
    std::string marks;
    ReadFileBytes(mark, &marks);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.leftovers.empty());
    auto boxes = r.MessageBoxes();
    if (!c.fails) {
      EXPECT_EQ(r.exitCode, 0u);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(marks.size(), 1u);
    } else {
      EXPECT_EQ(r.exitCode, 1u);
      EXPECT_TRUE(marks.empty()) << "the package ran, yet the run failed";
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(NotInMessageTable(*boxes[0]), L"") << Narrow(boxes[0]->Describe());
    }
    tally.Add(std::string(c.name) + ": " + OutcomeLabel(r));
  }
  tally.Note(std::to_string(starts.size()) + " segments in " + std::to_string(archive.size()) + " bytes");
  tally.Print();
}

// Header bombs (made by fuzz/make-header-bombs.py and kept in the fuzz corpus):
// archives of about 10 KB whose packed header unpacks to 64 MiB declaring
// millions of folders, pack streams or items. The stub must report damage at
// once, as for any other broken archive, without first allocating gigabytes.
TEST(FaultDamage, HeaderBombsFailAtOnceWithTheDamageMessage) {
  Sandbox box;
  Tally tally("header bomb");
  for (const std::wstring kind : {L"folders", L"pack-streams", L"items"}) {
    SCOPED_TRACE(Narrow(kind));
    std::string archive;
    ASSERT_TRUE(ReadFileBytes(std::wstring(HEADER_BOMB_FOLDER) + L"/header-bomb-" + kind + L".7z", &archive));
    const std::wstring exe = box.Work() + L"\\bomb-" + kind + L".exe";
    ASSERT_TRUE(WriteFileBytes(exe, InstallerLayout::WithConfig(kConfig, archive).Compose()));
    Scenario scenario;
    scenario.timeoutMs = 60000;
    scenario.currentFolder = box.Work();
    RunRecord r = RunInstaller(exe, box.Temp(), scenario);
    SCOPED_TRACE(Narrow(r.Describe()));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(r.leftovers.empty());
    auto boxes = r.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text, L"Failed to open, extract all files before executing.");
    tally.Add(Narrow(kind) + ": " + OutcomeLabel(r));
    tally.Note(Narrow(kind) + ": archive " + std::to_string(archive.size()) + " bytes, " +
               std::to_string(r.elapsedMs) + " ms");
  }
  tally.Print();
}

}  // namespace
}  // namespace fault
}  // namespace e2e
