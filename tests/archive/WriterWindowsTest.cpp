// The writer as the Windows installer builder runs it: UTF-8 paths with
// characters outside any code page for the archive, the payload and the BCJ2
// scratch files, read back by our reader core.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/writer/ArchiveWriter.h"
#include "base/Utf.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::MethodChain;
using archive_writer::WriterOptions;

// The wide path goes to _wfopen as it is, with no code page in between. A file that cannot be
// opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::vector<uint8_t> out;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + n);
  fclose(f);
  return out;
}

size_t CountEntries(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  size_t n = 0;
  do {
    // A listing holds the folder itself and its parent as entries; counted, they would make the
    // total two too high.
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) ++n;
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return n;
}

// Serves as both callback and sink: BeginItem hands out this object, so the bytes of each item are
// appended to one vector and just the last status stays. That suits an archive of one item.
class Collect : public ExtractCallback, public ItemSink {
 public:
  std::vector<uint8_t> data;
  // Starts as a value other than kOk, so the test fails if EndItem is never called.
  ItemStatus status = ItemStatus::kOther;
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  int32_t BeginItem(uint32_t, ExtractMode, ItemSink** sink) override {
    *sink = this;
    return 0;
  }
  int32_t EndItem(uint32_t, ItemStatus s) override {
    status = s;
    return 0;
  }
  int32_t Write(const uint8_t* d, size_t n) override {
    data.insert(data.end(), d, d + n);
    return 0;
  }
};

TEST(WriterOnWindows, UnicodePathsForArchivePayloadAndScratchFiles) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  std::wstring folder = std::wstring(temp) + L"writer \u540d\u524d " + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring payloadPath = folder + L"\\p\u00e4yload \U0001F600.bin";
  std::wstring archivePath = folder + L"\\\u0430\u0440\u0445\u0438\u0432.7z";

  std::vector<uint8_t> payload;
  // Every 251st byte, from index 0 on, is E8, the x86 call opcode that BCJ2 looks for; the rest
  // are the low byte of i * 7, so i = 37 gives 259 - 256 = 3.
  for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<uint8_t>(i % 251 == 0 ? 0xE8 : i * 7));
  FILE* f = _wfopen(payloadPath.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  fwrite(payload.data(), 1, payload.size(), f);
  // Closing flushes what is still buffered; the writer reads this file by its path and would
  // otherwise find it short.
  fclose(f);

  WriterOptions options;
  options.method = MethodChain::Lzma2(1).UseBcj2();  // needs scratch files beside the archive
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFileFromPath(u"setup \u00e9.exe", Utf16ToUtf8Lenient(payloadPath)));
  ASSERT_TRUE(writer.WriteTo(Utf16ToUtf8Lenient(archivePath))) << writer.LastError();
  // The two are the payload and the archive.
  EXPECT_EQ(CountEntries(folder), 2u) << "scratch files left behind";

  std::vector<uint8_t> archive = ReadAll(archivePath);
  MemoryInStream in(archive.data(), archive.size());
  ArchiveReader reader;
  ASSERT_EQ(reader.Open(&in, nullptr), OpenStatus::kOk);
  ASSERT_EQ(reader.ItemCount(), 1u);
  uint32_t length = 0;
  const WChar* name = reader.ItemName(0, &length);
  EXPECT_EQ(std::wstring(name, length), L"setup \u00e9.exe");
  Collect collect;
  ASSERT_EQ(reader.ExtractItems(nullptr, kAllItems, false, &collect), ExtractStatus::kOk);
  EXPECT_EQ(collect.status, ItemStatus::kOk);
  EXPECT_TRUE(collect.data == payload);

  // A failed write removes its partial archive, whatever its name.
  ArchiveWriter failing;
  // Level 10 lies past liblzma's highest preset, 9. Adding the file still succeeds, so the failure
  // has to come out of WriteTo.
  failing.SetMethod(MethodChain::Lzma2(10));
  ASSERT_TRUE(failing.AddFile("f", payload.data(), 10));
  EXPECT_FALSE(failing.WriteTo(Utf16ToUtf8Lenient(folder + L"\\\u00fc.7z")));
  EXPECT_EQ(CountEntries(folder), 2u);

  // RemoveDirectoryW removes only an empty folder, so both files go first.
  DeleteFileW(payloadPath.c_str());
  DeleteFileW(archivePath.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
