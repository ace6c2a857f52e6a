// FileHandle against Wine's real file system; ReadFile and WriteFile are observed
// through counting wrappers that pass every call on to the system.
#include <gtest/gtest.h>

#include <vector>

#include "FsTestSupport.h"
#include "fs/FileHandle.h"

namespace {
const uint32_t MiB = 1024 * 1024;

std::vector<DWORD> g_readCounts;
std::vector<DWORD> g_writeCounts;
// The write wrapper can stand in for a device that takes less than asked, or
// fails from a given call on.
DWORD g_writeCap = 0xFFFFFFFF;
size_t g_failWriteFromCall = SIZE_MAX;

BOOL WINAPI CountingRead(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
  g_readCounts.push_back(count);
  return ReadFile(h, buffer, count, read, overlapped);
}

BOOL WINAPI CountingWrite(HANDLE h, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  g_writeCounts.push_back(count);
  if (g_writeCounts.size() > g_failWriteFromCall) {
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return WriteFile(h, data, count < g_writeCap ? count : g_writeCap, written, overlapped);
}

class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_readCounts.clear();
    g_writeCounts.clear();
    g_writeCap = 0xFFFFFFFF;
    g_failWriteFromCall = SIZE_MAX;
    ReplaceFileTransferCallsForTest({CountingRead, CountingWrite});
  }
  void TearDown() override { ReplaceFileTransferCallsForTest({nullptr, nullptr}); }

  static std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
  }

  ScratchFolder scratch;
};

TEST_F(FileHandleTest, ReadAllSplitsIntoBoundedCallsAndStopsAtEndOfFile) {
  const std::wstring path = scratch / L"ten.bin";
  const std::string content = Pattern(10 * MiB);
  WriteTestFile(path, content);

  FileHandle file;
  ASSERT_TRUE(file.OpenForRead(path.c_str()));
  std::vector<char> buffer(12 * MiB);
  uint32_t total = 0;
  ASSERT_TRUE(file.ReadAll(buffer.data(), 10 * MiB, total));
  EXPECT_EQ(10 * MiB, total);
  EXPECT_EQ((std::vector<DWORD>{4 * MiB, 4 * MiB, 2 * MiB}), g_readCounts);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));

  // More than remains: success with what was there, ended by a 0-byte read.
  uint64_t position = 0;
  ASSERT_TRUE(file.SeekFromStart(1 * MiB, position));
  g_readCounts.clear();
  ASSERT_TRUE(file.ReadAll(buffer.data(), 12 * MiB, total));
  EXPECT_EQ(9 * MiB, total);
  EXPECT_EQ((std::vector<DWORD>{4 * MiB, 4 * MiB, 4 * MiB, 3 * MiB}), g_readCounts);
  EXPECT_TRUE(std::equal(content.begin() + MiB, content.end(), buffer.begin()));

  // A count of 0 is still one call, and succeeds.
  g_readCounts.clear();
  ASSERT_TRUE(file.ReadAll(buffer.data(), 0, total));
  EXPECT_EQ(0u, total);
  EXPECT_EQ(std::vector<DWORD>{0}, g_readCounts);
}

TEST_F(FileHandleTest, ReadChunkHandsAtMostFourMiBToTheSystem) {
  const std::wstring path = scratch / L"eight.bin";
  WriteTestFile(path, Pattern(8 * MiB));
  FileHandle file;
  ASSERT_TRUE(file.OpenForRead(path.c_str()));
  std::vector<char> buffer(6 * MiB);
  uint32_t n = 0;
  ASSERT_TRUE(file.ReadChunk(buffer.data(), 6 * MiB, n));
  EXPECT_EQ(4 * MiB, n);
  EXPECT_EQ(std::vector<DWORD>{4 * MiB}, g_readCounts);
}

TEST_F(FileHandleTest, WriteAllSplitsIntoBoundedCalls) {
  const std::wstring path = scratch / L"nine.bin";
  const std::string content = Pattern(9 * MiB);
  FileHandle file;
  ASSERT_TRUE(file.OpenForWrite(path.c_str()));
  uint32_t total = 0;
  ASSERT_TRUE(file.WriteAll(content.data(), 9 * MiB, total));
  EXPECT_EQ(9 * MiB, total);
  EXPECT_EQ((std::vector<DWORD>{4 * MiB, 4 * MiB, 1 * MiB}), g_writeCounts);
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(ReadTestFile(path) == content);
}

TEST_F(FileHandleTest, WriteAllTotalsPartialAndFailedWrites) {
  const std::string content = Pattern(5 * MiB);
  uint32_t total = 0;
  {
    // A system that takes 3 MiB a call: the loop carries on with the rest.
    FileHandle file;
    ASSERT_TRUE(file.OpenForWrite((scratch / L"partial.bin").c_str()));
    g_writeCap = 3 * MiB;
    ASSERT_TRUE(file.WriteAll(content.data(), 5 * MiB, total));
    EXPECT_EQ(5 * MiB, total);
    EXPECT_EQ((std::vector<DWORD>{4 * MiB, 2 * MiB}), g_writeCounts);
  }
  EXPECT_TRUE(ReadTestFile(scratch / L"partial.bin") == content);

  // A failure on the second call: false, and total counts the first call's bytes.
  g_writeCounts.clear();
  g_writeCap = 0xFFFFFFFF;
  g_failWriteFromCall = 1;
  FileHandle file;
  ASSERT_TRUE(file.OpenForWrite((scratch / L"full.bin").c_str()));
  EXPECT_FALSE(file.WriteAll(content.data(), 5 * MiB, total));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
  EXPECT_EQ(4 * MiB, total);
}

TEST_F(FileHandleTest, OpenCloseAndReopen) {
  const std::wstring a = scratch / L"a.txt", b = scratch / L"b.txt";
  WriteTestFile(a, "old contents");
  WriteTestFile(b, "b");

  FileHandle file;
  EXPECT_TRUE(file.Close());  // nothing open

  // CREATE_ALWAYS: the existing file is empty until written.
  ASSERT_TRUE(file.OpenForWrite(a.c_str()));
  EXPECT_EQ("", ReadTestFile(a));  // shared for reading
  // Others may not write or delete while we hold it.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(a.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(DeleteFileW(a.c_str()));

  // Opening again closes the old handle first: a can be deleted afterwards.
  ASSERT_TRUE(file.OpenForRead(b.c_str()));
  EXPECT_TRUE(DeleteFileW(a.c_str())) << GetLastError();

  // A failed open leaves the object closed (and b released).
  EXPECT_FALSE(file.OpenForRead((scratch / L"missing").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(DeleteFileW(b.c_str())) << GetLastError();

  ASSERT_TRUE(file.OpenForWrite(a.c_str()));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());  // the second close has nothing to do
  EXPECT_FALSE(file.IsOpen());

  // Operations on a closed handle fail with the system's code.
  char buffer[4];
  uint32_t n = 7;
  EXPECT_FALSE(file.ReadChunk(buffer, 4, n));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(0u, n);
}

TEST_F(FileHandleTest, WritingAReadHandleFails) {
  const std::wstring path = scratch / L"r.txt";
  WriteTestFile(path, "abc");
  FileHandle file;
  ASSERT_TRUE(file.OpenForRead(path.c_str()));
  uint32_t total = 9;
  EXPECT_FALSE(file.WriteAll("xyz", 3, total));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ(0u, total);
  file.Close();
  EXPECT_EQ("abc", ReadTestFile(path));
}

TEST_F(FileHandleTest, SeekSizeAndResize) {
  const std::wstring path = scratch / L"s.bin";
  FileHandle file;
  ASSERT_TRUE(file.OpenForWrite(path.c_str()));
  uint32_t total = 0;
  ASSERT_TRUE(file.WriteAll("0123456789", 10, total));

  uint64_t position = 0, size = 0;
  ASSERT_TRUE(file.SeekTo(-4, FILE_END, position));
  EXPECT_EQ(6u, position);
  ASSERT_TRUE(file.SeekTo(-2, FILE_CURRENT, position));
  EXPECT_EQ(4u, position);
  // Before the start of the file.
  EXPECT_FALSE(file.SeekTo(-1, FILE_BEGIN, position));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());

  // A position whose low 32 bits are all ones is a success, even when an
  // earlier call left an error code behind.
  SetLastError(ERROR_ACCESS_DENIED);
  ASSERT_TRUE(file.SeekFromStart(0xFFFFFFFFull, position));
  EXPECT_EQ(0xFFFFFFFFull, position);
  ASSERT_TRUE(file.SeekFromStart(0x1FFFFFFFFull, position));
  EXPECT_EQ(0x1FFFFFFFFull, position);

  // Shrink and grow: the size follows and the pointer stays at the new end.
  for (uint64_t length : {5000ull, 3ull}) {
    ASSERT_TRUE(file.ResizeTo(length)) << length;
    ASSERT_TRUE(file.QuerySize(size));
    EXPECT_EQ(length, size);
    ASSERT_TRUE(file.SeekTo(0, FILE_CURRENT, position));
    EXPECT_EQ(length, position);
  }
  file.Close();
  EXPECT_EQ("012", ReadTestFile(path));
}

TEST_F(FileHandleTest, SetModifiedTimeLeavesTheOtherTimes) {
  const std::wstring path = scratch / L"t.txt";
  const FILETIME created = {0x11111111, 0x01C00000}, accessed = {0x22222222, 0x01C10000},
                 modified = {0x33333333, 0x01D20000};
  FileHandle file;
  ASSERT_TRUE(file.OpenForWrite(path.c_str()));
  uint32_t total = 0;
  ASSERT_TRUE(file.WriteAll("t", 1, total));
  // Known creation and access times, set through a second handle (attribute
  // writes do not conflict with the FileHandle's sharing).
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  ASSERT_TRUE(SetFileTime(h, &created, &accessed, &accessed));
  CloseHandle(h);
  // The times as the file system keeps them.
  WIN32_FILE_ATTRIBUTE_DATA before;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
  EXPECT_EQ(0, CompareFileTime(&accessed, &before.ftLastAccessTime));

  ASSERT_TRUE(file.SetModifiedTime(modified));
  ASSERT_TRUE(file.Close());

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(0, CompareFileTime(&modified, &data.ftLastWriteTime));
  EXPECT_EQ(0, CompareFileTime(&before.ftLastAccessTime, &data.ftLastAccessTime));
  // Wine reports the Unix inode-change time as the creation time, which any time
  // change moves; where the file system kept the creation time we set, it must stay.
  if (CompareFileTime(&created, &before.ftCreationTime) == 0) {
    EXPECT_EQ(0, CompareFileTime(&created, &data.ftCreationTime));
  }
}

}  // namespace
