// By-path operations against Wine's real file system. Stream listing is broken
// under Wine 8 (FindFirstStreamW always reports the end of the list), so the
// stream-matching rules also run over a stand-in StreamApi with a known list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FsTestSupport.h"
#include "fs/ItemOps.h"
#include "fs/PathText.h"

namespace {

// A drive root has no parent folder that could list it, so its name is taken from the path text:
// the letter keeps the case it was given ("c:/" gives "c:"), the long prefix is dropped, and a
// lone backslash, which names no drive, gives an empty name.
TEST(LookUpPath, RootForms) {
  struct Case { const wchar_t* path; const wchar_t* name; } cases[] = {
      {L"C:\\", L"C:"},
      {L"c:/", L"c:"},
      {L"\\\\?\\C:\\", L"C:"},
      {L"\\", L""},
  };
  for (const Case& c : cases) {
    PathInfo info;
    // A leftover name must be overwritten even when the result is empty, as in the last row.
    info.name = L"stale";
    ASSERT_TRUE(LookUpPath(c.path, info)) << Narrow(c.path) << " error " << GetLastError();
    EXPECT_TRUE(info.IsFolder()) << Narrow(c.path);
    EXPECT_EQ(std::wstring(c.name), std::wstring(info.name.Ptr())) << Narrow(c.path);
    EXPECT_FALSE(info.isStream);
    EXPECT_EQ(0u, info.size);
  }
}

TEST(LookUpPath, FilesFoldersAndMissingItems) {
  ScratchFolder scratch;
  WriteTestFile(scratch / L"f.txt", "12345");
  MakeTestFolder(scratch / L"sub");

  PathInfo info;
  ASSERT_TRUE(LookUpPath((scratch / L"f.txt").c_str(), info));
  EXPECT_EQ(L"f.txt", std::wstring(info.name.Ptr()));
  EXPECT_EQ(5u, info.size);
  EXPECT_FALSE(info.IsFolder());
  // The high half of a FILETIME is zero only for the first seven minutes or so of 1601, so a
  // non-zero value shows that the time was filled in.
  EXPECT_NE(0u, info.modified.dwHighDateTime);

  // The same info object is used again, so the folder's look-up has to replace what the file left
  // in it.
  ASSERT_TRUE(LookUpPath((scratch / L"sub").c_str(), info));
  EXPECT_TRUE(info.IsFolder());
  EXPECT_EQ(L"sub", std::wstring(info.name.Ptr()));

  EXPECT_TRUE(PathExists((scratch / L"sub").c_str()));
  EXPECT_FALSE(PathIsFile((scratch / L"sub").c_str()));
  EXPECT_TRUE(PathIsFile((scratch / L"f.txt").c_str()));
  EXPECT_FALSE(PathExists((scratch / L"none").c_str()));

  // The codes tell two cases apart: the last component is missing (file not found) or a folder
  // above it is missing (path not found).
  struct Failure { std::wstring path; DWORD error; } failures[] = {
      {scratch / L"none", ERROR_FILE_NOT_FOUND},
      {scratch / L"none\\f.txt", ERROR_PATH_NOT_FOUND},
      // Wildcards would report some other item that matches.
      {scratch / L"*", ERROR_INVALID_NAME},
      {scratch / L"f.t?t", ERROR_INVALID_NAME},
      // Any stream of an existing file: Wine's stream list is always empty.
      {scratch / L"f.txt:nosuch", ERROR_FILE_NOT_FOUND},
      {scratch / L"f.txt::$DATA", ERROR_FILE_NOT_FOUND},
      // The host of a stream must exist.
      {scratch / L"none:x", ERROR_FILE_NOT_FOUND},
  };
  for (const Failure& f : failures) {
    // Cleared first, so that a code left by the previous row cannot pass for this row's result.
    SetLastError(0);
    EXPECT_FALSE(LookUpPath(f.path.c_str(), info)) << Narrow(f.path);
    EXPECT_EQ(f.error, GetLastError()) << Narrow(f.path);
  }
}

// A stand-in stream list: "::$DATA" of 10 bytes and ":x:$DATA" of 3 bytes, or a
// failure with a chosen code.
std::vector<std::wstring> g_streamHosts;
// When not zero, FakeFindFirstStream fails with this code; SetUp sets it back to 0.
DWORD g_streamError = 0;
int g_streamCursor = 0;

// Serves both the first and the next call. After the two entries it fails with ERROR_HANDLE_EOF,
// the code with which the Windows functions mark an orderly end of the list, as opposed to a
// failed scan.
bool FillStream(LPVOID record) {
  static const struct { const wchar_t* name; LONGLONG size; } list[] = {{L"::$DATA", 10}, {L":x:$DATA", 3}};
  if (g_streamCursor >= 2) {
    SetLastError(ERROR_HANDLE_EOF);
    return false;
  }
  auto* data = static_cast<WIN32_FIND_STREAM_DATA*>(record);
  data->StreamSize.QuadPart = list[g_streamCursor].size;
  wcscpy(data->cStreamName, list[g_streamCursor].name);
  ++g_streamCursor;
  return true;
}

// Notes the host path before anything can fail, so tests can check which path was scanned. Each
// new scan starts again at the first entry.
HANDLE WINAPI FakeFindFirstStream(LPCWSTR path, STREAM_INFO_LEVELS, LPVOID record, DWORD) {
  g_streamHosts.push_back(path);
  if (g_streamError) {
    SetLastError(g_streamError);
    return INVALID_HANDLE_VALUE;
  }
  g_streamCursor = 0;
  if (!FillStream(record)) return INVALID_HANDLE_VALUE;
  // Any real handle FindClose accepts: an empty search of the temp folder.
  WIN32_FIND_DATAW unused;
  // GetTempPathW is told of MAX_PATH characters only, so the "*" appended below still fits. The
  // path it returns ends in a backslash, which makes the result a search pattern.
  wchar_t pattern[MAX_PATH + 2];
  GetTempPathW(MAX_PATH, pattern);
  wcscat(pattern, L"*");
  return FindFirstFileW(pattern, &unused);
}

// The handle is ignored because the position is kept in g_streamCursor, not in the search.
BOOL WINAPI FakeFindNextStream(HANDLE, LPVOID record) { return FillStream(record); }

class StreamLookUp : public ::testing::Test {
 protected:
  void SetUp() override {
    g_streamHosts.clear();
    g_streamError = 0;
    previous_ = ReplaceStreamApiForTest({FakeFindFirstStream, FakeFindNextStream});
    WriteTestFile(scratch / L"f.txt", "1234567890");
  }
  void TearDown() override { ReplaceStreamApiForTest(previous_); }
  ScratchFolder scratch;
  StreamApi previous_;
};

// The reported name uses the spelling of the list, not of the request: "f.txt:X:$data" matches
// ":x:$DATA" and comes back as "f.txt:x" with 3 bytes. The type is dropped after a stream name,
// but the unnamed stream keeps its "::$DATA".
TEST_F(StreamLookUp, MatchesTheListedStreams) {
  struct Case { const wchar_t* suffix; const wchar_t* name; uint64_t size; } cases[] = {
      {L"f.txt:x", L"f.txt:x", 3},
      {L"f.txt:X:$data", L"f.txt:x", 3},   // names and type compared without case
      {L"f.txt::$DATA", L"f.txt::$DATA", 10},
  };
  for (const Case& c : cases) {
    const std::wstring path = scratch / c.suffix;
    PathInfo info;
    ASSERT_TRUE(LookUpPath(path.c_str(), info)) << Narrow(path) << " error " << GetLastError();
    EXPECT_EQ(std::wstring(c.name), std::wstring(info.name.Ptr()));
    EXPECT_EQ(c.size, info.size);
    EXPECT_TRUE(info.isStream);
    EXPECT_FALSE(info.IsFolder());
    EXPECT_NE(0u, info.modified.dwHighDateTime);  // the host's times
    // The scan must be given the host alone, with the stream part cut off.
    EXPECT_EQ(scratch / L"f.txt", g_streamHosts.back());
  }
  // The host exists and the scan runs through both entries without a match. The caller then sees
  // "file not found", not the end-of-list code of the scan.
  PathInfo info;
  EXPECT_FALSE(LookUpPath((scratch / L"f.txt:y").c_str(), info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// The host is the text before the stream colon. In "C::x" that colon is at index 2, so the host is
// "C:"; in "C:\:x" it is at index 3, so the host is "C:\" and the name is only ":x", since nothing
// follows the last separator before the colon.
TEST_F(StreamLookUp, StreamsOfADriveAndOfAFolder) {
  PathInfo info;
  ASSERT_TRUE(LookUpPath(L"C::x", info));
  EXPECT_EQ(L"C::x", std::wstring(info.name.Ptr()));  // drive name, then the stream
  EXPECT_EQ(L"C:", g_streamHosts.back());
  ASSERT_TRUE(LookUpPath(L"C:\\:x", info));
  EXPECT_EQ(L":x", std::wstring(info.name.Ptr()));
  EXPECT_EQ(L"C:\\", g_streamHosts.back());

  // The host's attributes include the directory bit, which must not carry over to the stream.
  MakeTestFolder(scratch / L"d");
  ASSERT_TRUE(LookUpPath((scratch / L"d:x").c_str(), info));
  EXPECT_FALSE(info.IsFolder());  // a stream of a folder is no folder
  EXPECT_TRUE(info.isStream);
}

TEST_F(StreamLookUp, ScanFailuresAndMissingFunctions) {
  PathInfo info;
  // A scan that fails must pass on its own code; reporting "file not found" would claim that the
  // stream is known to be absent.
  g_streamError = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(LookUpPath((scratch / L"f.txt:x").c_str(), info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

  // This second replacement does not touch previous_, so TearDown still restores the table that
  // was there before SetUp.
  ReplaceStreamApiForTest({nullptr, nullptr});
  EXPECT_FALSE(LookUpPath((scratch / L"f.txt:x").c_str(), info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED), GetLastError());
  // Paths without a stream do not need the stream functions.
  EXPECT_TRUE(LookUpPath((scratch / L"f.txt").c_str(), info));
}

TEST(StreamScan, UnderWineTheListEndsAtOnce) {
  ScratchFolder scratch;
  WriteTestFile(scratch / L"f.txt", "x");
  ASSERT_NE(nullptr, TheStreamApi().findFirstStream);  // looked up before main
  StreamScan scan;
  scan.Start((scratch / L"f.txt").c_str());
  StreamEntry entry;
  // Starts as true so that Next itself has to clear it at the end of the list; if it were left
  // alone, the name check below would run on an empty entry.
  bool found = true;
  // An orderly (if empty) list: true with found false. On Windows the first entry
  // would be "::$DATA".
  ASSERT_TRUE(scan.Next(entry, found)) << GetLastError();
  if (found) {
    EXPECT_EQ(L"::$DATA", std::wstring(entry.name.Ptr()));
  }
}

TEST(FolderScan, YieldsEveryEntryButDotAndDotDot) {
  ScratchFolder scratch;
  WriteTestFile(scratch / L"a.txt", "a");
  WriteTestFile(scratch / L"h.txt", "h");
  SetFileAttributesW((scratch / L"h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  MakeTestFolder(scratch / L"sub");
  MakeTestFolder(scratch / L"empty");

  FolderScan scan;
  // Path() has no trailing separator, so it is added here; the other scans below pass one too.
  scan.Start((scratch.Path() + L"\\").c_str());
  PathInfo info;
  std::vector<std::wstring> names;
  while (scan.Next(info)) names.push_back(std::wstring(info.name.Ptr()) + (info.IsFolder() ? L"/" : L""));
  // Next returns false both at the end and on an error, and only the code tells which. It is read
  // before the sort, as later calls might change it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  // The file system promises no order, so the names are sorted before they are compared. The added
  // "/" marks the entries reported as folders.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"empty/", L"h.txt", L"sub/"}), names);

  FolderScan empty;
  empty.Start((scratch / L"empty\\").c_str());
  EXPECT_FALSE(empty.Next(info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());

  // Start gives no result to check here; a folder that cannot be opened shows up at the first
  // Next, with a code other than the normal end.
  FolderScan missing;
  missing.Start((scratch / L"none\\").c_str());
  EXPECT_FALSE(missing.Next(info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

// DeleteFileW refuses a read-only file, so that bit has to go before the deletion. Hidden and
// system do not prevent it and need no change.
TEST(ForceDeleteFile, ClearsOnlyTheReadOnlyBit) {
  ScratchFolder scratch;
  struct Case { const wchar_t* name; DWORD attributes; } cases[] = {
      {L"ro.txt", FILE_ATTRIBUTE_READONLY},
      {L"hs.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {L"all.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {L"plain.txt", FILE_ATTRIBUTE_NORMAL},
  };
  for (const Case& c : cases) {
    const std::wstring path = scratch / c.name;
    WriteTestFile(path, "x");
    // Set after the content is written, because a read-only file cannot be opened for writing.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.attributes));
    EXPECT_TRUE(ForceDeleteFile(path.c_str())) << Narrow(path) << " error " << GetLastError();
    EXPECT_FALSE(ItemExists(path)) << Narrow(path);
  }

  // When the deletion itself fails, hidden and system stay; read-only is gone.
  const std::wstring held = scratch / L"held.txt";
  WriteTestFile(held, "x");
  SetFileAttributesW(held.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // The handle does not share deletion, so DeleteFileW fails with a sharing violation, while
  // changing the attributes still works.
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_FALSE(ForceDeleteFile(held.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  CloseHandle(h);
  // The mask leaves out bits such as archive that the file system may set by itself. Of the three
  // bits set above, only read-only may be missing.
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            GetFileAttributesW(held.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  // A folder is not a file: nothing is deleted.
  MakeTestFolder(scratch / L"dir");
  WriteTestFile(scratch / L"dir\\keep.txt", "k");
  EXPECT_FALSE(ForceDeleteFile((scratch / L"dir").c_str()));
  EXPECT_TRUE(IsTestFolder(scratch / L"dir"));
  EXPECT_EQ("k", ReadTestFile(scratch / L"dir\\keep.txt"));

  EXPECT_FALSE(ForceDeleteFile((scratch / L"missing").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// CreateDirectoryW makes one level at a time and needs the parent to exist. For "a\b\c\" with only
// a present, b must therefore be made before c. The rows share one scratch folder and depend on
// their order: the second finds what the first made.
TEST(CreateFolderChain, ClimbsThenDescends) {
  ScratchFolder scratch;
  MakeTestFolder(scratch / L"a");
  struct Case { const wchar_t* path; std::vector<const wchar_t*> made; } cases[] = {
      {L"a\\b\\c\\", {L"a\\b", L"a\\b\\c"}},  // only a exists
      {L"a\\b\\c", {}},                        // already there: nothing to do
      {L"a/x/y/z", {L"a\\x", L"a\\x\\y", L"a\\x\\y\\z"}},  // forward slashes
      {L"n1\\n2", {L"n1", L"n1\\n2"}},         // nothing but the scratch folder exists
  };
  for (const Case& c : cases) {
    const std::wstring path = scratch / c.path;
    EXPECT_TRUE(CreateFolderChain(path.c_str())) << Narrow(path) << " error " << GetLastError();
    for (const wchar_t* made : c.made) EXPECT_TRUE(IsTestFolder(scratch / made)) << Narrow(made);
  }
  EXPECT_TRUE(CreateFolderChain(L"C:\\"));  // an existing drive root

  // A file in the way: the call fails and creates nothing.
  WriteTestFile(scratch / L"a\\file", "f");
  // The file stands in the way as a parent, as the last component, and as the last component with
  // a trailing separator.
  for (const wchar_t* blocked : {L"a\\file\\c\\", L"a\\file", L"a\\file\\"}) {
    EXPECT_FALSE(CreateFolderChain((scratch / blocked).c_str())) << Narrow(blocked);
    EXPECT_EQ("f", ReadTestFile(scratch / L"a\\file"));
  }

  // A drive that is not there: the attribute read fails and nothing is tried.
  wchar_t missingRoot[] = L"?:\\";
  // Bit 0 stands for A: and bit 25 for Z:. The loop runs from Z down to C and overwrites its
  // result, so the lowest free letter wins: with only C: and Z: in use it ends at D:. A: and B:
  // are not considered.
  DWORD drives = GetLogicalDrives();
  for (int d = 25; d >= 2; --d)
    if (!(drives & (1u << d))) missingRoot[0] = static_cast<wchar_t>('A' + d);
  // If every letter from C to Z were in use, the "?" would remain and the calls would fail for
  // another reason than a missing drive.
  ASSERT_NE(L'?', missingRoot[0]);
  EXPECT_FALSE(CreateFolderChain(missingRoot));
  EXPECT_FALSE(CreateFolderChain((std::wstring(missingRoot) + L"a\\b").c_str()));
}

TEST(CreateFolderChain, RelativeToTheCurrentFolder) {
  ScratchFolder scratch;
  WideString saved;
  ASSERT_TRUE(QueryCurrentFolder(saved));
  // The current folder belongs to the whole process. Until it is restored only EXPECT is used,
  // since a failing ASSERT would leave the test early. Windows also cannot remove a folder that is
  // still current, so the scratch clean-up depends on the restoration.
  ASSERT_TRUE(ChangeCurrentFolder(scratch.Path().c_str()));
  EXPECT_TRUE(CreateFolderChain(L"r1\\r2"));
  ASSERT_TRUE(ChangeCurrentFolder(saved));
  EXPECT_TRUE(IsTestFolder(scratch / L"r1\\r2"));
}

TEST(PathTextOnWindows, AbsolutePathsAgainstTheRealCurrentFolder) {
  // ToAbsolutePath without a base reads the process's current folder.
  ScratchFolder scratch;
  WideString saved;
  ASSERT_TRUE(QueryCurrentFolder(saved));
  ASSERT_TRUE(ChangeCurrentFolder(scratch.Path().c_str()));
  WideString absolute, folder, name;
  // The results are stored and checked only after the current folder is restored. Neither sub nor
  // x is ever created: the paths are worked out as text, so "sub\..\f.txt" becomes f.txt directly
  // below the scratch folder.
  bool made = ToAbsolutePath(nullptr, L"sub\\..\\f.txt", absolute);
  bool split = SplitAbsolutePath(L"x\\y.exe", folder, name);
  ASSERT_TRUE(ChangeCurrentFolder(saved));
  ASSERT_TRUE(made);
  EXPECT_EQ(scratch / L"f.txt", std::wstring(absolute.Ptr()));
  ASSERT_TRUE(split);
  EXPECT_EQ(scratch / L"x\\", std::wstring(folder.Ptr()));
  EXPECT_EQ(L"y.exe", std::wstring(name.Ptr()));
}

TEST(ItemCalls, FolderQueriesRefuseTruncatedText) {
  WideString temp;
  ASSERT_TRUE(QueryTempPath(temp));
  EXPECT_EQ(L'\\', temp.Back());

  // A temp path over 260 characters does not fit the buffer: failure, empty text,
  // a non-zero code. (Wine 8 itself refuses temp paths from 259 characters on.)
  {
    // GetTempPathW looks at TMP first. The value has 3 + 270 = 273 characters, and temp still
    // holds the path read above, so the empty text shows that a failure clears it. The old TMP
    // returns at the end of this block.
    ScopedEnvironment tmp(L"TMP", L"C:\\" + std::wstring(270, L'x'));
    EXPECT_FALSE(QueryTempPath(temp));
    EXPECT_TRUE(temp.IsEmpty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
  }
  WideString current;
  ASSERT_TRUE(QueryCurrentFolder(current));
  EXPECT_FALSE(current.IsEmpty());
}

TEST(ItemCalls, SetTimesByPathOnFilesAndFolders) {
  ScratchFolder scratch;
  WriteTestFile(scratch / L"f", "f");
  MakeTestFolder(scratch / L"d");
  // The low half comes first in a FILETIME.
  const FILETIME modified = {0x33333333, 0x01D20000};
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, so the folder row would fail
  // if the target were opened like a plain file.
  for (const wchar_t* name : {L"f", L"d"}) {
    const std::wstring path = scratch / name;
    WIN32_FILE_ATTRIBUTE_DATA before, after;
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
    // A null time means that this time stays as it is; the access time is compared with the
    // earlier reading to confirm it.
    ASSERT_TRUE(SetTimesByPath(path.c_str(), nullptr, nullptr, &modified)) << Narrow(path) << " " << GetLastError();
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after));
    EXPECT_EQ(0, CompareFileTime(&modified, &after.ftLastWriteTime)) << Narrow(path);
    EXPECT_EQ(0, CompareFileTime(&before.ftLastAccessTime, &after.ftLastAccessTime)) << Narrow(path);
  }
  // A missing item must be reported, not created by the attempt to open it.
  EXPECT_FALSE(SetTimesByPath((scratch / L"none").c_str(), nullptr, nullptr, &modified));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

}  // namespace
