// TempFolder, CreateUniqueFolder and RemoveFolderTree on Wine's real file system.
// The process id, thread id and tick count are replaced where the exact name
// sequence matters; the attribute look-up is replaced only to stand in for
// reparse points, which Wine 8 cannot create.
#include <gtest/gtest.h>

#include <vector>

#include "FsTestSupport.h"
#include "fs/ItemOps.h"
#include "fs/TempFolder.h"

namespace {

std::vector<uint32_t> g_ticks;  // tick counts handed out in order; the last repeats
size_t g_tickReads = 0;
uint32_t g_processId = 0, g_threadId = 0;

uint32_t FakeProcessId() { return g_processId; }
uint32_t FakeThreadId() { return g_threadId; }
uint32_t FakeTickCount() {
  size_t i = g_tickReads++;
  return g_ticks[i < g_ticks.size() ? i : g_ticks.size() - 1];
}

class UniqueName : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tickReads = 0;
    ReplaceUniqueNameReadingsForTest({FakeProcessId, FakeThreadId, FakeTickCount});
  }
  void TearDown() override { ReplaceUniqueNameReadingsForTest({nullptr, nullptr, nullptr}); }

  void Readings(uint32_t p, uint32_t t, std::vector<uint32_t> ticks) {
    g_processId = p;
    g_threadId = t;
    g_ticks = ticks;
    g_tickReads = 0;
  }

  ScratchFolder scratch;
};

TEST_F(UniqueName, NameSequence) {
  struct Case { uint32_t p, t; std::vector<uint32_t> ticks; const wchar_t* first; const wchar_t* second; } cases[] = {
      // seed 0x90F03F40, then + 0x0139A7F5 + 2
      {8000, 10812, {20555762, 20555765}, L"04F30F09", L"737E9229"},
      // a tick count of 0xFFFFFFFE steps by 1, not by 0; all zero seeds 0
      {0, 0, {0, 0xFFFFFFFE}, L"00000000", L"10000000"},
      // the tick count's bit 20 is shifted beyond bit 31 and lost: seed 0x400F
      {0xF, 1, {0x00100000, 0xD}, L"F0040000", L"E1040000"},
  };
  for (const Case& c : cases) {
    // Both names are taken by a file, so the third candidate is made: the first
    // two are the candidates in order.
    Readings(c.p, c.t, c.ticks);
    const std::wstring base = scratch / L"n";
    WriteTestFile(base + c.first, "taken");
    WriteTestFile(base + c.second, "taken");
    WideString path;
    ASSERT_TRUE(CreateUniqueFolder(base.c_str(), path)) << GetLastError();
    EXPECT_EQ(4u, g_tickReads) << Narrow(c.first);  // one for the seed, one per attempt
    EXPECT_TRUE(IsTestFolder(path.Ptr()));
    EXPECT_EQ(base.size() + 8, path.Length());
    EXPECT_EQ("taken", ReadTestFile(base + c.first));
    EXPECT_EQ("taken", ReadTestFile(base + c.second));
    DeleteTestTree(path.Ptr());
    DeleteTestTree(base + c.first);
    DeleteTestTree(base + c.second);
  }
}

TEST_F(UniqueName, GivesUpAfterAHundredTakenNames) {
  // With a constant tick count the candidates are seed, seed + 9, seed + 18, ...
  Readings(0x1234, 0x56, {7});
  const uint32_t seed = 0x1234 ^ (((0x56u << 2) ^ 7u) << 12);
  const std::wstring base = scratch / L"7zS";
  for (uint32_t i = 0; i < 100; ++i) {
    WideString name(base.c_str());
    AppendReversedHex(name, seed + 9 * i);
    MakeTestFolder(name.Ptr());
  }
  ScopedEnvironment tmp(L"TMP", scratch.Path() + L"\\");
  TempFolder folder;
  EXPECT_FALSE(folder.Create(L"7zS"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_TRUE(folder.path.IsEmpty());
  EXPECT_FALSE(folder.ownsFolder);
  EXPECT_EQ(101u, g_tickReads);
  WideString next(base.c_str());
  AppendReversedHex(next, seed + 9 * 100);
  EXPECT_FALSE(ItemExists(next.Ptr()));
}

TEST_F(UniqueName, OtherErrorsEndAfterOneAttempt) {
  Readings(1, 2, {3});
  WideString path(L"stale");
  // The parent folder is missing: CreateDirectoryW fails with a code other than
  // "already exists".
  EXPECT_FALSE(CreateUniqueFolder((scratch / L"missing\\n").c_str(), path));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_TRUE(path.IsEmpty());
  EXPECT_EQ(2u, g_tickReads);
}

TEST_F(UniqueName, AppendReversedHex) {
  WideString text(L"x");
  AppendReversedHex(text, 0x12345678);
  AppendReversedHex(text, 0xABCDEF09);
  EXPECT_EQ(L"x8765432190FEDCBA", std::wstring(text.Ptr()));
}

class TempFolderTest : public ::testing::Test {
 protected:
  // The folders under test are made below this test's own scratch folder.
  TempFolderTest() : tmp_(L"TMP", scratch.Path() + L"\\") {}
  ScratchFolder scratch;
  ScopedEnvironment tmp_;
};

TEST_F(TempFolderTest, CreateAndRemove) {
  TempFolder folder;
  EXPECT_TRUE(folder.Remove());  // nothing owned, nothing touched
  ASSERT_TRUE(folder.Create(L"7zS")) << GetLastError();
  EXPECT_TRUE(folder.ownsFolder);
  const std::wstring made = folder.path.Ptr();
  ASSERT_EQ(scratch.Path().size() + 1 + 3 + 8, made.size());
  EXPECT_EQ(scratch / L"7zS", made.substr(0, made.size() - 8));
  for (wchar_t c : made.substr(made.size() - 8)) EXPECT_TRUE(iswdigit(c) || (c >= L'A' && c <= L'F'));
  EXPECT_TRUE(IsTestFolder(made));

  // A second Create removes the first folder before making a new one.
  WriteTestFile(made + L"\\f", "f");
  ASSERT_TRUE(folder.Create(L"7zS"));
  EXPECT_FALSE(ItemExists(made));
  const std::wstring second = folder.path.Ptr();
  EXPECT_TRUE(IsTestFolder(second));

  EXPECT_TRUE(folder.Remove());
  EXPECT_FALSE(folder.ownsFolder);
  EXPECT_EQ(second, std::wstring(folder.path.Ptr()));  // kept after Remove
  EXPECT_FALSE(ItemExists(second));
  EXPECT_TRUE(folder.Remove());  // already removed: succeeds, touches nothing
  EXPECT_TRUE(IsTestFolder(scratch.Path()));

  // Destroying the object never deletes the folder.
  {
    TempFolder kept;
    ASSERT_TRUE(kept.Create(L"k"));
    folder.path = kept.path;
  }
  EXPECT_TRUE(IsTestFolder(folder.path.Ptr()));
}

TEST_F(TempFolderTest, TooLongTempPathFailsBeforeAnyName) {
  ScopedEnvironment longTmp(L"TMP", L"C:\\" + std::wstring(300, L'x') + L"\\");
  g_tickReads = 0;
  ReplaceUniqueNameReadingsForTest({nullptr, nullptr, FakeTickCount});
  g_ticks = {1};
  TempFolder folder;
  EXPECT_FALSE(folder.Create(L"7zS"));
  ReplaceUniqueNameReadingsForTest({nullptr, nullptr, nullptr});
  EXPECT_NE(0u, GetLastError());
  EXPECT_FALSE(folder.ownsFolder);
  EXPECT_TRUE(folder.path.IsEmpty());
  EXPECT_EQ(0u, g_tickReads);
}

TEST_F(TempFolderTest, FailedCreateLeavesItEmpty) {
  ScopedEnvironment missingTmp(L"TMP", scratch / L"no\\such\\");
  TempFolder folder;
  EXPECT_FALSE(folder.Create(L"7zS"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_FALSE(folder.ownsFolder);
  EXPECT_TRUE(folder.path.IsEmpty());
}

// A tree of read-only, hidden and system files, read-only folders and deep nesting.
void BuildTree(const std::wstring& top) {
  MakeTestFolder(top + L"\\ro-dir");
  WriteTestFile(top + L"\\ro-dir\\ro.txt", "r");
  SetFileAttributesW((top + L"\\ro-dir\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((top + L"\\ro-dir").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteTestFile(top + L"\\hs.txt", "h");
  SetFileAttributesW((top + L"\\hs.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  MakeTestFolder(top + L"\\hidden-dir");
  SetFileAttributesW((top + L"\\hidden-dir").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  std::wstring deep = top;
  for (int i = 0; i < 30; ++i) {
    deep += L"\\d";
    MakeTestFolder(deep);
    WriteTestFile(deep + L"\\f.txt", "f");
  }
  SetFileAttributesW((deep + L"\\f.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(TempFolderTest, RemovesAWholeTree) {
  TempFolder folder;
  ASSERT_TRUE(folder.Create(L"7zS"));
  BuildTree(folder.path.Ptr());
  WriteTestFile(scratch / L"beside.txt", "b");  // next to the folder: must stay
  SetFileAttributesW(folder.path.Ptr(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(folder.Remove()) << GetLastError();
  EXPECT_FALSE(ItemExists(folder.path.Ptr()));
  EXPECT_EQ("b", ReadTestFile(scratch / L"beside.txt"));
}

TEST_F(TempFolderTest, AFileHeldOpenStopsTheRemovalUntilItIsClosed) {
  TempFolder folder;
  ASSERT_TRUE(folder.Create(L"7zS"));
  const std::wstring top = folder.path.Ptr();
  MakeTestFolder(top + L"\\sub");
  WriteTestFile(top + L"\\sub\\held.txt", "held");
  HANDLE h = CreateFileW((top + L"\\sub\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);

  EXPECT_FALSE(folder.Remove());
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_TRUE(folder.ownsFolder);
  EXPECT_EQ("held", ReadTestFile(top + L"\\sub\\held.txt"));
  EXPECT_TRUE(IsTestFolder(top + L"\\sub"));  // the folders above the failure stay

  CloseHandle(h);
  EXPECT_TRUE(folder.Remove()) << GetLastError();
  EXPECT_FALSE(folder.ownsFolder);
  EXPECT_FALSE(ItemExists(top));
}

// Many files, in one wide folder and in many small ones, some read-only: the
// removal spreads them over its threads.
void BuildWideTree(const std::wstring& top, const std::wstring& held) {
  MakeTestFolder(top + L"\\wide");
  for (int i = 0; i < 600; ++i) {
    std::wstring file = top + L"\\wide\\f" + std::to_wstring(i) + L".txt";
    WriteTestFile(file, "w");
    if (i % 3 == 0) SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  for (int d = 0; d < 20; ++d) {
    std::wstring folder = top + L"\\d" + std::to_wstring(d);
    MakeTestFolder(folder);
    for (int i = 0; i < 10; ++i) WriteTestFile(folder + L"\\g" + std::to_wstring(i), "g");
    if (d % 4 == 0) SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  MakeTestFolder(top + L"\\wide\\sub");
  WriteTestFile(held, "held");
}

TEST_F(TempFolderTest, ManyFilesAreAllRemovedAndAHeldOneStopsTheRemoval) {
  TempFolder folder;
  ASSERT_TRUE(folder.Create(L"7zS"));
  const std::wstring top = folder.path.Ptr(), held = top + L"\\wide\\sub\\held.txt";
  BuildWideTree(top, held);
  // Beside the folder, under a name that starts like it: must stay.
  MakeTestFolder(top + L"-beside");
  WriteTestFile(top + L"-beside\\keep.txt", "k");

  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_FALSE(folder.Remove());
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_TRUE(folder.ownsFolder);
  EXPECT_EQ("held", ReadTestFile(held));
  EXPECT_TRUE(IsTestFolder(top + L"\\wide\\sub"));
  EXPECT_TRUE(IsTestFolder(top));
  CloseHandle(h);

  EXPECT_TRUE(folder.Remove()) << GetLastError();
  EXPECT_FALSE(ItemExists(top));
  EXPECT_EQ("k", ReadTestFile(top + L"-beside\\keep.txt"));

  // Once more without a held file, from the start.
  ASSERT_TRUE(folder.Create(L"7zS"));
  BuildWideTree(folder.path.Ptr(), std::wstring(folder.path.Ptr()) + L"\\wide\\sub\\x.txt");
  EXPECT_TRUE(folder.Remove()) << GetLastError();
  EXPECT_FALSE(ItemExists(folder.path.Ptr()));
}

TEST(RemoveFolderTree, BadInputDeletesNothing) {
  ScratchFolder scratch;
  WriteTestFile(scratch / L"file.txt", "f");
  MakeTestFolder(scratch / L"sub");
  WriteTestFile(scratch / L"sub\\keep.txt", "k");
  struct Case { std::wstring path; DWORD error; } cases[] = {
      {scratch / L"file.txt", ERROR_DIRECTORY},  // a file is no folder
      {scratch / L"missing", ERROR_FILE_NOT_FOUND},
      {scratch / L"missing\\deeper", ERROR_PATH_NOT_FOUND},
      {scratch / L"*", ERROR_INVALID_NAME},        // no wildcard reaches the scan
      {scratch / L"su?", ERROR_INVALID_NAME},
      {L"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(RemoveFolderTree(c.path.c_str())) << Narrow(c.path);
    EXPECT_EQ(c.error, GetLastError()) << Narrow(c.path);
    EXPECT_EQ("f", ReadTestFile(scratch / L"file.txt")) << Narrow(c.path);
    EXPECT_EQ("k", ReadTestFile(scratch / L"sub\\keep.txt")) << Narrow(c.path);
  }
}

// Stand-in for reparse points: folders whose name starts with "link" are
// reported with FILE_ATTRIBUTE_REPARSE_POINT, as a junction would be.
bool LookUpWithLinks(const WChar* path, PathInfo& info) {
  if (!LookUpPath(path, info)) return false;
  if (wcsncmp(info.name.Ptr(), L"link", 4) == 0) info.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

class ReparsePoint : public ::testing::Test {
 protected:
  void SetUp() override { ReplaceRemovalLookUpForTest(LookUpWithLinks); }
  void TearDown() override { ReplaceRemovalLookUpForTest(nullptr); }
  ScratchFolder scratch;
};

TEST_F(ReparsePoint, ContentsAreNeverVisited) {
  // Through a real junction, the target's files would appear inside the link.
  // Here the stand-in link holds them itself: the removal must not touch them,
  // and since this link is a plain folder, removing it fails (not empty).
  const std::wstring top = scratch / L"tree";
  MakeTestFolder(top);
  MakeTestFolder(top + L"\\link");
  WriteTestFile(top + L"\\link\\target-file.txt", "target");
  EXPECT_FALSE(RemoveFolderTree(top.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
  EXPECT_EQ("target", ReadTestFile(top + L"\\link\\target-file.txt"));
}

TEST_F(ReparsePoint, TheLinkItselfIsRemoved) {
  const std::wstring top = scratch / L"tree";
  MakeTestFolder(top);
  MakeTestFolder(top + L"\\link");  // an empty stand-in is removable like a link
  WriteTestFile(top + L"\\f.txt", "f");
  SetFileAttributesW((top + L"\\link").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(RemoveFolderTree(top.c_str())) << GetLastError();
  EXPECT_FALSE(ItemExists(top));

  // A reparse point given as the folder itself: only the link goes.
  MakeTestFolder(scratch / L"link-top");
  EXPECT_TRUE(RemoveFolderTree((scratch / L"link-top").c_str()));
  EXPECT_FALSE(ItemExists(scratch / L"link-top"));
}

}  // namespace

namespace {
// Wine shows a Unix symbolic link to a folder as a folder with
// FILE_ATTRIBUTE_REPARSE_POINT, and runs Unix programs through CreateProcessW:
// together they give a real reparse point to remove (Wine 8 cannot make junctions).
// (A Unix link to a file is no use: Wine 8 shows it as a plain file, and its
// DeleteFileW then deletes the link's target, not the link.)
typedef char*(CDECL* UnixFileNameCall)(LPCWSTR);

std::string UnixPath(const std::wstring& path) {
  auto call = reinterpret_cast<UnixFileNameCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!call) return "";
  char* unix = call(path.c_str());
  std::string result = unix ? unix : "";
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Runs a Unix program through Wine; arguments are split by the Windows rules, so
// they are quoted with double quotes. Wine does not wait for a Unix process (its
// handle is signalled at once), so the caller waits for the program's effect.
void RunUnix(const std::wstring& program, const std::string& arguments) {
  std::wstring command = program + L" " + std::wstring(arguments.begin(), arguments.end());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW((L"Z:" + program).c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Unix links are removed from the Unix side: Wine cannot remove a link to a
// folder that has contents, and the scratch clean-up never follows links.
bool WaitUntil(const std::wstring& path, bool exists) {
  for (int i = 0; i < 100; ++i) {
    if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == exists) return true;
    Sleep(50);
  }
  return false;
}

struct UnixLink {
  std::wstring path;
  std::string unixPath;
  UnixLink(const std::wstring& target, const std::wstring& at) : path(at), unixPath(UnixPath(at)) {
    RunUnix(L"/bin/ln", "-s " + Quoted(UnixPath(target)) + " " + Quoted(unixPath));
    WaitUntil(path, true);
  }
  ~UnixLink() {
    RunUnix(L"/bin/rm", "-f " + Quoted(unixPath));
    WaitUntil(path, false);
  }
};
}  // namespace

TEST(RemoveFolderTree, AUnixLinkUnderWineKeepsItsTargetsContents) {
  ScratchFolder scratch;
  const std::wstring tree = scratch / L"tree", target = scratch / L"target";
  MakeTestFolder(tree);
  MakeTestFolder(target);
  WriteTestFile(target + L"\\precious.txt", "keep");
  if (UnixPath(tree).empty()) GTEST_SKIP() << "not running under Wine";
  UnixLink folderLink(target, tree + L"\\folder-link");
  ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            GetFileAttributesW((tree + L"\\folder-link").c_str()) &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));

  bool removed = RemoveFolderTree(tree.c_str());
  DWORD error = GetLastError();
  EXPECT_EQ("keep", ReadTestFile(target + L"\\precious.txt"));
  // Windows removes a junction itself; Wine 8's RemoveDirectoryW refuses a link to
  // a folder that has contents (error 145), so there the removal stops at the link.
  if (!removed) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), error);
  }
}
