// The output stream the library writes into: seek origins, set-size keeping the
// position, and a short write that must not pass unnoticed.
#include <gtest/gtest.h>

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
