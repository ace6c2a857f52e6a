// The output stream the library writes into: seek origins, set-size keeping the
// position, and a short write that must not pass unnoticed.
#include <gtest/gtest.h>

#include <cstring>

#include "Scratch.h"
#include "extraction/OutputFile.h"

namespace {

TEST(OutputFile, WritesSeeksAndResizes) {
  ScratchFolder scratch;
  std::wstring path = scratch / L"f.bin";
  OutputFile* file = new OutputFile();
  file->AddRef();
  ASSERT_TRUE(file->Create(path.c_str()));
  uint32_t written = 0;
  ASSERT_EQ(file->Write("abcdef", 6, &written), S_OK);
  EXPECT_EQ(written, 6u);
  uint64_t position = 99;
  EXPECT_EQ(file->Seek(-2, 1, &position), S_OK);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(file->Seek(0, 3, &position), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(file->Seek(-1, 0, &position), HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
  // Set-size grows the file and leaves the position where it was.
  EXPECT_EQ(file->SetSize(10), S_OK);
  EXPECT_EQ(file->Seek(0, 1, &position), S_OK);
  EXPECT_EQ(position, 4u);
  ASSERT_EQ(file->Write("XY", 2, nullptr), S_OK);
  EXPECT_EQ(file->Seek(0, 2, &position), S_OK);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(file->BytesWritten(), 8u);
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(ReadWhole(path), std::string("abcdXY\0\0\0\0", 10));

  void* object = nullptr;
  EXPECT_EQ(file->QueryInterface(IID_IArchiveOutStream, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(file->QueryInterface(IID_IExtractCallback, &object), E_NOINTERFACE);
  EXPECT_EQ(file->Release(), 0u);
}

// The size the library asks for before the data: a new file written whole in
// its first write needs no separate size step, but every other order ends with
// the file as long as if the size had been set at once.
TEST(OutputFile, SizeAskedBeforeTheDataHoldsWhateverFollows) {
  struct Case {
    const char* name;
    uint64_t size;        // asked for on the new file
    const char* first;    // the first write; null for none
    bool seekToEnd;       // then a seek to the end, reported
    uint64_t endAt;       // what that seek reports
    std::string content;  // of the closed file
  };
  const Case cases[] = {
      {"written whole", 6, "abcdef", false, 0, "abcdef"},
      {"first write shorter", 6, "abc", false, 0, std::string("abc\0\0\0", 6)},
      {"first write longer", 2, "abcdef", false, 0, "abcdef"},
      {"seek before any write", 4, nullptr, true, 4, std::string(4, '\0')},
      {"seek after a whole write", 3, "abc", true, 3, "abc"},
      {"closed before any write", 5, nullptr, false, 0, std::string(5, '\0')},
      {"asked to stay empty", 0, nullptr, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    std::wstring path = scratch / L"f.bin";
    OutputFile* file = new OutputFile();
    file->AddRef();
    ASSERT_TRUE(file->CreateNew(path.c_str()));
    EXPECT_EQ(file->SetSize(c.size), S_OK);
    if (c.first) EXPECT_EQ(file->Write(c.first, static_cast<uint32_t>(strlen(c.first)), nullptr), S_OK);
    if (c.seekToEnd) {
      uint64_t position = 99;
      EXPECT_EQ(file->Seek(0, 2, &position), S_OK);
      EXPECT_EQ(position, c.endAt);
    }
    EXPECT_EQ(file->Close(), S_OK);
    EXPECT_EQ(ReadWhole(path), c.content);
    file->Release();
  }
}

// A new file only where nothing stands: an existing file stays untouched.
TEST(OutputFile, CreateNewRefusesAnExistingItem) {
  ScratchFolder scratch;
  std::wstring path = scratch / L"there.txt";
  WriteWhole(path, "old");
  OutputFile* file = new OutputFile();
  file->AddRef();
  EXPECT_FALSE(file->CreateNew(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(file->CreateNew(scratch.Path().c_str()));
  EXPECT_EQ(ReadWhole(path), "old");
  file->Release();
}

TEST(OutputFile, FailedWriteCarriesTheSystemError) {
  ScratchFolder scratch;
  OutputFile* file = new OutputFile();
  file->AddRef();
  // Never opened: the system reports an invalid handle.
  uint32_t written = 7;
  EXPECT_EQ(file->Write("abc", 3, &written), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(written, 0u);
  file->Release();
}

BOOL WINAPI WriteNothing(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
  *written = 0;
  return TRUE;
}

// A write call that succeeds with 0 bytes ends WriteAll short. A caller that
// asked for the count sees it; one that did not must get a failure, or the file
// would silently lose data.
TEST(OutputFile, ShortWriteFailsWhenTheCallerCannotSeeTheCount) {
  ScratchFolder scratch;
  OutputFile* file = new OutputFile();
  file->AddRef();
  ASSERT_TRUE(file->Create((scratch / L"short.bin").c_str()));
  FileTransferCalls saved = ReplaceFileTransferCallsForTest({nullptr, WriteNothing});
  uint32_t written = 9;
  HRESULT counted = file->Write("abc", 3, &written);
  HRESULT uncounted = file->Write("abc", 3, nullptr);
  ReplaceFileTransferCallsForTest(saved);
  EXPECT_EQ(counted, S_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(uncounted, E_FAIL);
  file->Release();
}

}  // namespace
