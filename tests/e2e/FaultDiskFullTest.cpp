// The disk fills during extraction. scripts/fault-disk-full.sh mounts a small
// tmpfs on the Unix side and names it (as a Windows path through drive Z:) in
// FAULT_FULL_TMP; the installer gets a folder on it as TMP, while the installer
// file itself stays on the ordinary disk. The archive unpacks to far more than
// fits. Without FAULT_FULL_TMP the test is skipped.
#include <gtest/gtest.h>

#include "tests/e2e/FaultKit.h"

namespace e2e {
namespace fault {
namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;

std::wstring FullDiskFolder() {
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(L"FAULT_FULL_TMP", buffer, 1024);
  return (n > 0 && n < 1024) ? std::wstring(buffer, n) : std::wstring();
}

std::wstring SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_FROM_SYSTEM,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = (n && buffer) ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

TEST(FaultDiskFull, ExtractionOntoAFullDiskShowsTheSystemTextAndCleansUp) {
  const std::wstring disk = FullDiskFolder();
  if (disk.empty()) GTEST_SKIP() << "FAULT_FULL_TMP is not set (run scripts/fault-disk-full.sh)";
  ULARGE_INTEGER freeBytes = {}, totalBytes = {};
  ASSERT_TRUE(GetDiskFreeSpaceExW(disk.c_str(), &freeBytes, &totalBytes, nullptr)) << GetLastError();
  ASSERT_LT(totalBytes.QuadPart, 64ull << 20) << "FAULT_FULL_TMP is not a small disk";

  // What the stub shows for a write that failed with "disk full": the system's
  // text for the HRESULT of ERROR_DISK_FULL, or "Error #80070070" without one.
  const DWORD code = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  std::wstring expected = SystemText(code);
  if (expected.empty()) expected = L"Error #80070070";

  Tally tally("disk full during extraction");
  tally.Note("disk " + std::to_string(totalBytes.QuadPart) + " bytes, " +
             std::to_string(freeBytes.QuadPart) + " free before the runs");
  // One file that fills the disk; many small ones that fill it while others
  // are being written beside them.
  for (bool many : {false, true})
  for (bool progress : {true, false}) {
    SCOPED_TRACE(progress ? "progress shown" : "progress off");
    SCOPED_TRACE(many ? "many small files" : "one big file");
    Sandbox box;
    // A few small files first, then one that unpacks to 8 MiB (a small archive),
    // or 1,000 of 8 KiB.
    std::string big(8u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>("full disk\r\n"[i % 11]);
    std::string archive = MakeArchive(box, [&](ArchiveWriter& w) {
      ASSERT_TRUE(w.AddFileFromPath("setup.exe", ToUtf8(MarkPackagePath())));
      w.AddFile("docs/readme.txt", "first\r\n", 7);
      if (many) {
        for (int i = 0; i < 1000; ++i)
          w.AddFile("many/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".bin", big.data() + i, 8192);
      } else {
        w.AddFile("big/fill.bin", big.data(), big.size());
      }
      w.AddFile("zz/after.txt", "never written\r\n", 15);
    });
    ASSERT_FALSE(archive.empty());
    std::wstring exe = box.WriteInstaller(
        L"full.exe", InstallerLayout::WithConfig(progress ? "Title=\"Full\"\n" : "Progress=\"no\"\n", archive));
    ASSERT_FALSE(exe.empty());
    const std::wstring tempRoot = disk + L"\\tmp-" + std::to_wstring(progress);
    const std::wstring mark = box.Root() + L"\\mark.txt";
    Scenario scenario;
    scenario.currentFolder = box.Work();
    scenario.timeoutMs = 60000;
    scenario.environment.push_back({L"FAULT_MARK_FILE", mark});
    RunRecord r = RunInstaller(exe, tempRoot, scenario);
    SCOPED_TRACE(Narrow(r.Describe()));
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.TempFoldersSeen().size(), 1u);
    EXPECT_TRUE(r.leftovers.empty());
    EXPECT_FALSE(FileExists(mark)) << "the package was started";
    auto boxes = r.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, kExtractionCaption);
    // Many small files meet the full disk in a step that reports no system
    // error of its own (the text of E_FAIL, as with one writer) or, when the
    // writers' data beside it took the last space first, in a write that says
    // "disk full": which of the files written at once comes first to the end
    // of the space is up to their timing. One file always meets it writing.
    if (many) {
      EXPECT_TRUE(boxes[0]->text == SystemText(E_FAIL) || boxes[0]->text == expected) << Narrow(boxes[0]->text);
    } else {
      EXPECT_EQ(boxes[0]->text, expected);
    }
    EXPECT_EQ(NotInMessageTable(*boxes[0]), L"");

    ULARGE_INTEGER after = {};
    GetDiskFreeSpaceExW(disk.c_str(), &after, nullptr, nullptr);
    EXPECT_EQ(after.QuadPart + 8192 >= freeBytes.QuadPart, true) << "space not given back: " << after.QuadPart;
    tally.Add(std::string(many ? "many files, " : "one file, ") + (progress ? "progress shown: " : "progress off: ") +
              OutcomeLabel(r));
    tally.Note(std::string(progress ? "progress shown" : "progress off") + ": free afterwards " +
               std::to_string(after.QuadPart) + " bytes; run " + std::to_string(r.elapsedMs) + " ms");
    RemoveDirectoryW(tempRoot.c_str());
  }
  tally.Print();
}

}  // namespace
}  // namespace fault
}  // namespace e2e
