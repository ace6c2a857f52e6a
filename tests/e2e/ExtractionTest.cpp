// The extraction end to end: installers built from the real stub and archives
// made here with the project's 7z writer, run under Wine and watched by the
// bench. The package is a snapshot program that records the extracted tree
// (names, data, times, attributes) before the installer removes it.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/writer/ArchiveWriter.h"
#include "tests/e2e/Bench.h"

namespace e2e {
namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;

const std::wstring kExtracting = L"Extracting";
const std::wstring kCaption7 = L"Veltrane Korvane\" Extraction Failed";
const std::wstring kText8 = L"Failed to open, extract all files before executing.";

std::string Narrow(const std::wstring& s) { return ToUtf8(s); }

std::wstring SnapshotPath() { return FromUtf8(E2E_SNAPSHOT_PATH); }

// Builds an archive with the writer into the sandbox and returns its bytes.
std::string MakeArchive(const Sandbox& box, const std::function<void(ArchiveWriter&)>& fill,
                        WriterOptions options = WriterOptions()) {
  ArchiveWriter writer(options);
  fill(writer);
  std::string path = ToUtf8(box.Root()) + "\\made.7z";
  std::string bytes;
  if (!writer.WriteTo(path)) {
    ADD_FAILURE() << writer.LastError();
    return bytes;
  }
  ReadFileBytes(FromUtf8(path), &bytes);
  DeleteFileW(FromUtf8(path).c_str());
  return bytes;
}

bool AddSnapshot(ArchiveWriter& w) {
  return w.AddFileFromPath("setup.exe", ToUtf8(SnapshotPath()), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, 0));
}

// Pseudo-random but compressible bytes: slow enough to decode that the dialog
// has time to show progress.
std::string Payload(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + ((x >> 16) % 16));
  }
  return s;
}

struct Entry {
  uint32_t attributes = 0;
  uint64_t modified = 0, size = 0, hash = 0;
};
typedef std::map<std::wstring, Entry> Snapshot;

bool ReadSnapshot(const std::wstring& path, Snapshot* out) {
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) return false;
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Entry e;
    unsigned long long m = 0, s = 0, h = 0;
    unsigned long a = 0;
    sscanf(line.c_str() + tab + 1, "%lx\t%llu\t%llu\t%llx", &a, &m, &s, &h);
    e.attributes = a; e.modified = m; e.size = s; e.hash = h;
    (*out)[FromUtf8(line.substr(0, tab))] = e;
  }
  return true;
}

uint64_t Fnv(const std::string& data) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : data) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Runs an installer made of the stub, the config text and the archive.
struct Outcome {
  RunRecord record;
  Snapshot snapshot;
  bool snapshotTaken = false;
};

Outcome RunInstallerWith(Sandbox& box, const std::string& config, const std::string& archive,
                         Scenario scenario = Scenario(), const std::wstring& name = L"installer.exe") {
  Outcome o;
  std::wstring exe = box.WriteInstaller(name, InstallerLayout::WithConfig(config, archive));
  EXPECT_FALSE(exe.empty());
  std::wstring report = box.Root() + L"\\snapshot.txt";
  scenario.environment.push_back({L"E2E_SNAPSHOT_OUT", report});
  o.record = box.Run(exe, scenario);
  o.snapshotTaken = ReadSnapshot(report, &o.snapshot);
  return o;
}

// Message boxes the user could see. The bench also records dialogs that were
// created but never shown: a progress dialog whose worker was already done
// ends before it is shown.
std::vector<const WindowRecord*> ShownBoxes(const RunRecord& r) {
  std::vector<const WindowRecord*> boxes;
  for (const WindowRecord* b : r.MessageBoxes())
    if (b->everVisible) boxes.push_back(b);
  return boxes;
}

void ExpectCleanEnd(const RunRecord& r, DWORD exitCode) {
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, exitCode);
  EXPECT_EQ(r.TempFoldersSeen().size(), 1u);
  EXPECT_TRUE(r.leftovers.empty());
}

// Percent of a caption "N% Extracting"; -1 for anything else.
int PercentOf(const std::wstring& caption) {
  size_t p = caption.find(L"% ");
  if (p == std::wstring::npos || p == 0 || caption.substr(p + 2) != kExtracting) return -1;
  for (size_t i = 0; i < p; ++i)
    if (caption[i] < L'0' || caption[i] > L'9') return -1;
  return std::stoi(caption.substr(0, p));
}

const uint64_t T1 = 132000000000000000ull, T2 = 131500000000000000ull, T3 = 131000000000000000ull;

void FillTree(ArchiveWriter& w) {
  ASSERT_TRUE(AddSnapshot(w));
  w.AddFile("docs/readme.txt", "read me\r\n", 9, ItemInfo::With(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, T1));
  std::string deep = Payload(100000, 7);
  w.AddFile("docs\\sub/deep.bin", deep.data(), deep.size(), ItemInfo::With(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, T2));
  w.AddFile("empty.txt", "", 0, ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T3));
  // Folders after their contents, so their times are the last written.
  w.AddFolder("docs/sub", ItemInfo::With(FILE_ATTRIBUTE_DIRECTORY, T3));
  w.AddFolder("docs", ItemInfo::With(FILE_ATTRIBUTE_DIRECTORY, T2));
  w.AddFolder("emptydir", ItemInfo::With(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, T1));
}

void ExpectTree(const Snapshot& s) {
  auto at = [&](const wchar_t* name) -> Entry {
    auto it = s.find(name);
    EXPECT_NE(it, s.end()) << Narrow(name);
    return it == s.end() ? Entry() : it->second;
  };
  EXPECT_EQ(s.size(), 7u);
  Entry readme = at(L"docs\\readme.txt");
  EXPECT_EQ(readme.hash, Fnv("read me\r\n"));
  EXPECT_EQ(readme.modified, T1);
  EXPECT_EQ(readme.attributes, uint32_t(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  Entry deep = at(L"docs\\sub\\deep.bin");
  EXPECT_EQ(deep.size, 100000u);
  EXPECT_EQ(deep.hash, Fnv(Payload(100000, 7)));
  EXPECT_EQ(deep.modified, T2);
  EXPECT_EQ(deep.attributes, uint32_t(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  Entry empty = at(L"empty.txt");
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.modified, T3);
  EXPECT_EQ(at(L"docs\\").modified, T2);
  EXPECT_EQ(at(L"docs\\sub\\").modified, T3);
  Entry emptyDir = at(L"emptydir\\");
  EXPECT_EQ(emptyDir.modified, T1);
  EXPECT_EQ(emptyDir.attributes, uint32_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(at(L"setup.exe").attributes, uint32_t(FILE_ATTRIBUTE_ARCHIVE));
}

// Runs an installer of the archive `fill` makes with the progress dialog shown
// (worker thread) and off (main thread); each clean end's outcome goes to check.
void RunBothWays(void (*fill)(ArchiveWriter&), const std::function<void(const Outcome&, bool progress)>& check) {
  for (bool progress : {true, false}) {
    SCOPED_TRACE(progress ? "progress shown" : "progress off");
    Sandbox box;
    std::string archive = MakeArchive(box, fill);
    Outcome o = RunInstallerWith(box, progress ? "Title=\"E2E\"\n" : "Progress=\"no\"\n", archive);
    SCOPED_TRACE(Narrow(o.record.Describe()));
    ExpectCleanEnd(o.record, 0);
    ASSERT_TRUE(o.snapshotTaken);
    check(o, progress);
  }
}

TEST(ExtractionE2E, WritesTheTreeWithTimesAndAttributes) {
  RunBothWays(FillTree, [](const Outcome& o, bool progress) {
    ExpectTree(o.snapshot);
    // With progress on, a small archive is often done before the dialog shows,
    // which then closes at once; with progress off there is no window at all.
    if (!progress) {
      EXPECT_TRUE(o.record.windows.empty());
    }
    EXPECT_TRUE(ShownBoxes(o.record).empty());
  });
}

// Several solid blocks of a few MiB, each a different coder chain: the reader
// decodes the next block on a thread of its own while the worker writes the
// current one. Every byte must land in its file, with the progress dialog up
// (worker thread) and without it (main thread).
void FillBlocks(ArchiveWriter& w) {
  ASSERT_TRUE(AddSnapshot(w));
  const MethodChain methods[] = {MethodChain::Lzma2(1), MethodChain::Lzma2(1).UseBcj2(), MethodChain::Copy(),
                                 MethodChain::Lzma(1)};
  for (int b = 0; b < 4; ++b) {
    w.SetMethod(methods[b]);
    w.StartNewFolder();
    for (int f = 0; f < 2; ++f) {
      std::string data = Payload((3u << 20) / 2 + 1000 * f, 100 + b * 2 + f);
      w.AddFile("blocks/b" + std::to_string(b) + "/f" + std::to_string(f) + ".bin", data.data(), data.size(),
                ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T1));
    }
  }
}

TEST(ExtractionE2E, SeveralBlocksLandWholeWithDecodeAhead) {
  RunBothWays(FillBlocks, [](const Outcome& o, bool) {
    EXPECT_TRUE(ShownBoxes(o.record).empty());
    for (int b = 0; b < 4; ++b) {
      for (int f = 0; f < 2; ++f) {
        std::wstring name = L"blocks\\b" + std::to_wstring(b) + L"\\f" + std::to_wstring(f) + L".bin";
        auto it = o.snapshot.find(name);
        ASSERT_NE(it, o.snapshot.end()) << Narrow(name);
        std::string data = Payload((3u << 20) / 2 + 1000 * f, 100 + b * 2 + f);
        EXPECT_EQ(it->second.size, data.size()) << Narrow(name);
        EXPECT_EQ(it->second.hash, Fnv(data)) << Narrow(name);
        EXPECT_EQ(it->second.modified, T1) << Narrow(name);
      }
    }
  });
}

// Many small stored files: quick to make here, and slow enough to extract (each
// file is created, stamped and closed) that the dialog's ticks can be seen. Two
// folders of 1.2 MiB: the reader decodes both on threads of its own, so Cancel
// and the question also meet a folder decoded ahead.
void FillLarge(ArchiveWriter& w) {
  ASSERT_TRUE(AddSnapshot(w));
  w.SetMethod(MethodChain::Copy());
  for (uint32_t i = 0; i < E2E_LARGE_FILES; ++i) {
    if (i == E2E_LARGE_FILES / 2) w.StartNewFolder();
    std::string data = Payload(4096, i);
    w.AddFile("many/f" + std::to_string(i) + ".bin", data.data(), data.size(), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T1));
  }
}

WriterOptions SlowOptions() { return WriterOptions(); }

TEST(ExtractionE2E, CaptionShowsTheTitleThenRisingPercentages) {
  Sandbox box;
  std::string archive = MakeArchive(box, FillLarge, SlowOptions());
  Scenario scenario;
  scenario.timeoutMs = 120000;  // the machine may be busy; a hang still fails
  Outcome o = RunInstallerWith(box, "Title=\"E2E\"\n", archive, scenario);
  SCOPED_TRACE(Narrow(o.record.Describe()));
  ExpectCleanEnd(o.record, 0);
  const WindowRecord* dialog = o.record.ProgressDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_FALSE(dialog->captions.empty());
  // The title alone stands until the first tick, 100 ms after the dialog
  // started; the bench may see the window only later (then every caption is a
  // percentage). The in-process dialog test pins the title-first order down.
  size_t first = dialog->captions.front() == kExtracting ? 1 : 0;
  int last = -1, distinct = 0;
  for (size_t i = first; i < dialog->captions.size(); ++i) {
    int percent = PercentOf(dialog->captions[i]);
    EXPECT_GE(percent, 0) << Narrow(dialog->captions[i]);
    EXPECT_GE(percent, last);
    EXPECT_LE(percent, 100);
    if (percent != last) ++distinct;
    last = percent;
  }
  EXPECT_GE(distinct, 3);
  for (const ProgressReading& p : dialog->progress) {
    // The bench reads range and position one message at a time; a reading can
    // straddle the first tick, with the control's default range 0..100 still
    // in place and the position already set. Only our ranges count here.
    if (p.high == 100) continue;
    EXPECT_EQ(p.low, 0);
    EXPECT_LE(p.high, 32768);
    EXPECT_LE(p.position, p.high);
  }
  EXPECT_TRUE(o.snapshotTaken);
}

// Many small files around the items of a case, so that several are being
// written while the case's items come.
void AddCrowd(ArchiveWriter& w, const std::string& folder, int count) {
  for (int i = 0; i < count; ++i) {
    std::string data = Payload(2000 + i % 700, 900 + i);
    w.AddFile(folder + "/f" + std::to_string(i) + ".bin", data.data(), data.size(), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T1));
  }
}

// An item of a path an earlier item also has meets what the earlier one left,
// as when the items are written one by one, while the files around them are
// written on several threads.
TEST(ExtractionE2E, ItemsOfOnePathMeetWhatTheEarlierOneLeft) {
  struct Case {
    const char* name;
    void (*fill)(ArchiveWriter&);
    void (*check)(const Snapshot&);
  };
  const Case cases[] = {
      {"duplicates",
       [](ArchiveWriter& w) {
         ASSERT_TRUE(AddSnapshot(w));
         w.AddFile("dup.txt", "first copy", 10, ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T1));
         AddCrowd(w, "crowd", 150);
         w.AddFile("dup.txt", "second", 6, ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T2));
         AddCrowd(w, "crowd2", 50);
         w.AddFile("crowd/f149.bin", "last", 4, ItemInfo::With(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, T3));
       },
       [](const Snapshot& s) {
         ASSERT_EQ(s.count(L"dup.txt"), 1u);
         EXPECT_EQ(s.at(L"dup.txt").hash, Fnv("second"));
         EXPECT_EQ(s.at(L"dup.txt").modified, T2);
         ASSERT_EQ(s.count(L"crowd\\f149.bin"), 1u);
         EXPECT_EQ(s.at(L"crowd\\f149.bin").hash, Fnv("last"));
         EXPECT_EQ(s.at(L"crowd\\f149.bin").attributes, uint32_t(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
         EXPECT_EQ(s.at(L"crowd\\f148.bin").size, 2000u + 148u);
       }},
      {"read-only earlier copy",
       [](ArchiveWriter& w) {
         ASSERT_TRUE(AddSnapshot(w));
         AddCrowd(w, "crowd", 100);
         w.AddFile("ro.txt", "locked", 6, ItemInfo::With(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, T1));
         w.AddFile("ro.txt", "replaced", 8, ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, T2));
         AddCrowd(w, "crowd2", 100);
       },
       [](const Snapshot& s) {
         ASSERT_EQ(s.count(L"ro.txt"), 1u);
         EXPECT_EQ(s.at(L"ro.txt").hash, Fnv("replaced"));
         EXPECT_EQ(s.at(L"ro.txt").attributes, uint32_t(FILE_ATTRIBUTE_ARCHIVE));
         EXPECT_EQ(s.at(L"ro.txt").modified, T2);
       }},
      {"deletion markers",
       [](ArchiveWriter& w) {
         ASSERT_TRUE(AddSnapshot(w));
         w.AddFile("gone.txt", "deleted later", 13);
         w.AddFolder("emptied", ItemInfo::With(FILE_ATTRIBUTE_DIRECTORY, T1));
         w.AddFile("kept/inside.txt", "stays", 5);
         AddCrowd(w, "crowd", 150);
         w.AddAnti("gone.txt", false);
         w.AddAnti("emptied", true);
         w.AddAnti("kept", true);  // not empty: stays
         w.AddAnti("crowd/f149.bin", false);
       },
       [](const Snapshot& s) {
         EXPECT_EQ(s.count(L"gone.txt"), 0u);
         EXPECT_EQ(s.count(L"emptied\\"), 0u);
         EXPECT_EQ(s.count(L"kept\\inside.txt"), 1u);
         EXPECT_EQ(s.count(L"crowd\\f149.bin"), 0u);
         EXPECT_EQ(s.count(L"crowd\\f148.bin"), 1u);
       }},
      {"folder time after the files written into it",
       [](ArchiveWriter& w) {
         ASSERT_TRUE(AddSnapshot(w));
         AddCrowd(w, "crowd", 200);
         w.AddFolder("crowd", ItemInfo::With(FILE_ATTRIBUTE_DIRECTORY, T3));
       },
       [](const Snapshot& s) {
         ASSERT_EQ(s.count(L"crowd\\"), 1u);
         EXPECT_EQ(s.at(L"crowd\\").modified, T3);
         EXPECT_EQ(s.count(L"crowd\\f199.bin"), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunBothWays(c.fill, [&](const Outcome& o, bool) {
      EXPECT_TRUE(ShownBoxes(o.record).empty());
      c.check(o.snapshot);
    });
  }
}

// Finds the top-level windows of the process started from exeName.
struct OwnWindows {
  DWORD pid = 0;
  HWND dialog = nullptr;  // the progress dialog (has the bar)
  HWND box = nullptr;     // the "Abort Install" question
};

DWORD FindProcess(const std::wstring& exeName) {
  DWORD pid = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry))
    if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0) pid = entry.th32ProcessID;
  CloseHandle(snap);
  return pid;
}

BOOL CALLBACK CollectWindows(HWND window, LPARAM param) {
  OwnWindows* w = reinterpret_cast<OwnWindows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != w->pid || !IsWindowVisible(window)) return TRUE;
  if (GetDlgItem(window, 100)) {
    w->dialog = window;
  } else {
    wchar_t caption[64] = {0};
    GetWindowTextW(window, caption, 64);
    if (std::wstring(caption) == L"Abort Install") w->box = window;
  }
  return TRUE;
}

OwnWindows Look(DWORD pid) {
  OwnWindows w;
  w.pid = pid;
  EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&w));
  return w;
}

std::wstring CaptionOf(HWND window) {
  wchar_t text[128] = {0};
  DWORD_PTR ignored;
  SendMessageTimeoutW(window, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, &ignored);
  return text;
}

// Waits up to ms for the condition, polling every 10 ms.
bool WaitFor(DWORD ms, const std::function<bool()>& condition) {
  for (DWORD waited = 0; waited < ms; waited += 10) {
    if (condition()) return true;
    Sleep(10);
  }
  return condition();
}

void Click(HWND window, int id) { PostMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

// Cancel, No: the extraction goes on; Cancel, Yes: it stops with exit code 1,
// no error box, and the temporary folder is removed.
TEST(ExtractionE2E, CancelAsksAndOnlyYesAborts) {
  Sandbox box;
  std::string archive = MakeArchive(box, FillLarge, SlowOptions());
  std::wstring name = L"cancel-" + std::to_wstring(GetTickCount()) + L".exe";
  std::atomic<bool> stop(false);
  std::string problems, log;
  DWORD t0 = GetTickCount();
  auto note = [&](const std::string& what, HWND w) {
    log += std::to_string(GetTickCount() - t0) + "ms " + what + " [" + Narrow(w ? CaptionOf(w) : L"") + "]; ";
  };
  bool heldWhileAsking = false, wentOnAfterNo = false;
  std::vector<std::wstring> questionTexts;
  std::thread user([&] {
    DWORD pid = 0;
    OwnWindows w;
    if (!WaitFor(10000, [&] { pid = FindProcess(name); return pid && (w = Look(pid)).dialog; })) {
      problems += "no dialog; ";
      return;
    }
    // Some progress first, then Cancel.
    if (!WaitFor(10000, [&] { return PercentOf(CaptionOf(w.dialog)) >= 1; })) problems += "no progress; ";
    note("cancel", w.dialog);
    Click(w.dialog, IDCANCEL);
    if (!WaitFor(5000, [&] { return (w = Look(pid)).box != nullptr; })) {
      problems += "no question; ";
      return;
    }
    note("asked", w.dialog);
    questionTexts.push_back(CaptionOf(GetDlgItem(w.box, 0xFFFF)));
    std::wstring asked = CaptionOf(w.dialog);
    // Long enough for the bench to record the box, and for ticks to come.
    Sleep(700);
    heldWhileAsking = CaptionOf(w.dialog) == asked;
    int before = PercentOf(asked);
    note("no", w.box);
    Click(w.box, IDNO);
    wentOnAfterNo = WaitFor(10000, [&] { return PercentOf(CaptionOf(w.dialog)) > before; });
    note("went on", w.dialog);
    Click(w.dialog, IDCANCEL);
    if (!WaitFor(5000, [&] { return (w = Look(pid)).box != nullptr; })) {
      problems += "no second question; ";
      return;
    }
    questionTexts.push_back(CaptionOf(GetDlgItem(w.box, 0xFFFF)));
    Sleep(700);
    note("yes", w.box);
    Click(w.box, IDYES);
  });
  Scenario scenario;
  scenario.dismissUnmatchedBoxes = false;  // this test answers the questions itself
  scenario.timeoutMs = 120000;
  Outcome o = RunInstallerWith(box, "Title=\"E2E\"\n", archive, scenario, name);
  user.join();
  SCOPED_TRACE(Narrow(o.record.Describe()));
  SCOPED_TRACE(log);
  EXPECT_EQ(problems, "");
  EXPECT_TRUE(heldWhileAsking);
  EXPECT_TRUE(wentOnAfterNo);
  ExpectCleanEnd(o.record, 1);
  ASSERT_EQ(questionTexts.size(), 2u);
  for (const std::wstring& text : questionTexts)
    EXPECT_EQ(text, L"Are you sure you want to abort the installation?");
  // The two questions and nothing else: no error box after the abort. (The
  // bench may record a box before its caption is set, so all captions count.)
  int questions = 0;
  for (const WindowRecord* b : ShownBoxes(o.record)) {
    bool question = false;
    for (const std::wstring& c : b->captions) question = question || c == L"Abort Install";
    EXPECT_TRUE(question) << Narrow(b->Describe());
    if (question) ++questions;
  }
  EXPECT_EQ(questions, 2);
  EXPECT_FALSE(o.snapshotTaken);  // the package never started
}

// Archive surgery for the failure cases. The start header holds the offset,
// size and CRC of the (here unpacked) header, and a CRC of those fields.
uint32_t Crc32(const std::string& data, size_t from, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < from + count; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint64_t ReadLe(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

void WriteLe(std::string& s, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Replaces bytes inside the header and fixes both CRCs; false when not found.
bool PatchHeader(std::string& archive, const std::string& find, const std::string& replace) {
  size_t start = 32 + ReadLe(archive, 12, 8), size = ReadLe(archive, 20, 8);
  size_t at = archive.find(find, start);
  if (at == std::string::npos || at + find.size() > start + size) return false;
  archive.replace(at, find.size(), replace);
  WriteLe(archive, 28, Crc32(archive, start, size), 4);
  WriteLe(archive, 8, Crc32(archive, 12, 20), 4);
  return true;
}

struct FailureCase {
  const char* name;
  std::function<std::string(const Sandbox&)> archive;
  std::wstring text;
};

TEST(ExtractionE2E, FailuresShowOneBoxAndCleanUp) {
  WriterOptions plain;
  plain.encodeHeader = false;
  plain.method = MethodChain::Copy();
  const std::string marker = "CONTENT-TO-DAMAGE-0123456789";
  const FailureCase cases[] = {
      {"CRC error",
       [&](const Sandbox& box) {
         std::string a = MakeArchive(box, [&](ArchiveWriter& w) {
           w.AddFile("first.txt", "first", 5);
           w.AddFile("damaged.txt", marker.data(), marker.size());
         }, plain);
         size_t at = a.find(marker);
         if (at != std::string::npos) a[at + 3] ^= 0x20;
         return a;
       },
       kText8},
      {"data error",
       [&](const Sandbox& box) {
         WriterOptions lzma = plain;
         lzma.method = MethodChain::Lzma();
         std::string data = Payload(200000, 3);
         std::string a = MakeArchive(box, [&](ArchiveWriter& w) { w.AddFile("x.bin", data.data(), data.size()); }, lzma);
         for (size_t i = 64; i < 2000 && i < a.size(); i += 7) a[i] = static_cast<char>(a[i] ^ 0x5A);
         return a;
       },
       kText8},
      {"unsupported method",
       [&](const Sandbox& box) {
         WriterOptions lzma = plain;
         lzma.method = MethodChain::Lzma();
         std::string a = MakeArchive(box, [&](ArchiveWriter& w) { w.AddFile("x.txt", "some text", 9); }, lzma);
         // The LZMA coder (id 03 01 01) becomes one the stub has no decoder for.
         EXPECT_TRUE(PatchHeader(a, std::string("\x23\x03\x01\x01", 4), std::string("\x23\x03\x04\x01", 4)));
         return a;
       },
       L"Unsupported Method"},
      {"file impossible to create",
       [&](const Sandbox& box) {
         return MakeArchive(box, [&](ArchiveWriter& w) {
           w.AddFile("blocker", "a file", 6);
           w.AddFile("blocker/inside.txt", "cannot be made", 14);
         });
       },
       L"Can not open output file"},
      // The failing item among files being written on other threads: the first
      // failing item in archive order decides, whichever failed first.
      {"file over a folder among many",
       [&](const Sandbox& box) {
         return MakeArchive(box, [&](ArchiveWriter& w) {
           w.AddFile("d/f.txt", "in a folder", 11);
           AddCrowd(w, "crowd", 100);
           w.AddFile("d", "a file where the folder is", 26);
           AddCrowd(w, "crowd2", 100);
         });
       },
       L"Can not delete output file"},
      {"name the file system refuses among many",
       [&](const Sandbox& box) {
         return MakeArchive(box, [&](ArchiveWriter& w) {
           AddCrowd(w, "crowd", 150);
           w.AddFile("bad?name.txt", "refused", 7);
           AddCrowd(w, "crowd2", 150);
         });
       },
       L"Can not open output file"},
      {"refused name before a file over a folder",
       [&](const Sandbox& box) {
         return MakeArchive(box, [&](ArchiveWriter& w) {
           w.AddFile("d/f.txt", "in a folder", 11);
           AddCrowd(w, "crowd", 100);
           w.AddFile("bad<name.txt", "refused", 7);
           w.AddFile("d", "a file where the folder is", 26);
         });
       },
       L"Can not open output file"},
      {"refused name before a damaged item",
       [&](const Sandbox& box) {
         std::string a = MakeArchive(box, [&](ArchiveWriter& w) {
           AddCrowd(w, "crowd", 100);
           w.AddFile("bad|name.txt", "refused", 7);
           w.AddFile("damaged.txt", marker.data(), marker.size());
         }, plain);
         size_t at = a.find(marker);
         if (at != std::string::npos) a[at + 3] ^= 0x20;
         return a;
       },
       L"Can not open output file"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool progress : {true, false}) {
      SCOPED_TRACE(progress ? "progress shown" : "progress off");
      Sandbox box;
      Outcome o = RunInstallerWith(box, progress ? "Title=\"E2E\"\n" : "Progress=\"no\"\n", c.archive(box));
      SCOPED_TRACE(Narrow(o.record.Describe()));
      ExpectCleanEnd(o.record, 1);
      auto boxes = ShownBoxes(o.record);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0]->caption, kCaption7);
      EXPECT_EQ(boxes[0]->text, c.text);
      if (!progress) {
        EXPECT_EQ(o.record.ProgressDialog(), nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace e2e
