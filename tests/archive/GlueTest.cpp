// The Windows glue of the reader under Wine: the codec registry, opening by path
// (junk before the archive, the search limit, missing files, abort from the open
// progress), item properties as PROPVARIANTs, and extract-all driving a
// recording callback.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

#include <lzma.h>

#include "archive/ArchiveApi.h"
#include "archive/Signature.h"

namespace {

// The small two-folder archive of the format tests (a: "hello\n", b: "xyz",
// e: empty file, d: folder), stored with its first byte raised by one so that
// this test program's image holds no 7z signature either; see SmallArchive().
uint8_t storedArchive[] = {
    0x38, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x03, 0xC5, 0x5C, 0xBF, 0x11, 0x09, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDE, 0x7D, 0x32, 0xFE,
    0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x0A, 0x78, 0x79, 0x7A, 0x01, 0x04, 0x06, 0x00, 0x02, 0x09, 0x06,
    0x03, 0x00, 0x07, 0x0B, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x06, 0x03, 0x00,
    0x08, 0x0A, 0x01, 0x20, 0x30, 0x3A, 0x36, 0x67, 0xBA, 0x8E, 0xEB, 0x00, 0x00, 0x05, 0x04, 0x0E,
    0x01, 0x30, 0x0F, 0x01, 0x80, 0x11, 0x11, 0x00, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00,
    0x65, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x14, 0x22, 0x01, 0x00, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x12, 0x22, 0x01, 0x00,
    0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01, 0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01,
    0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01, 0xDC, 0xD3, 0x04, 0x69, 0x91, 0x8B, 0xDD, 0x01,
    0x13, 0x22, 0x01, 0x00, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01, 0x80, 0xC0, 0x48, 0x58,
    0x28, 0x3D, 0xDA, 0x01, 0x15, 0x12, 0x01, 0x00, 0x20, 0x80, 0xA4, 0x81, 0x20, 0x80, 0xA4, 0x81,
    0x20, 0x80, 0xA4, 0x81, 0x10, 0x80, 0xED, 0x41, 0x00, 0x00,
};

std::vector<uint8_t> SmallArchive() {
  std::vector<uint8_t> bytes(storedArchive, storedArchive + sizeof storedArchive);
  // The subtraction turns the stored 0x38 back into 0x37, the first byte of the signature. Going
  // through a volatile pointer forces it to happen at run time; otherwise the optimiser could fold
  // it into a finished constant and put the real signature into the image that ReadOwnImage scans.
  volatile uint8_t* first = &bytes[0];
  *first = static_cast<uint8_t>(*first - 1);
  return bytes;
}

// The archive behind offset zero bytes.
std::vector<uint8_t> Placed(size_t offset, const std::vector<uint8_t>& archive) {
  // The zero filler cannot itself match the signature, so the first place a search can hit is
  // exactly offset. Placed(0x7FFFFF, ...) therefore starts the archive on the last byte below 8
  // MiB.
  std::vector<uint8_t> file(offset + archive.size(), 0);
  memcpy(file.data() + offset, archive.data(), archive.size());
  return file;
}

// Must be declared before cleanup. Statics of one source file are destroyed in reverse order, so
// the list is still alive when ~Cleanup walks it.
std::vector<std::wstring> writtenFiles;

// Removes what the tests wrote when the program ends.
struct Cleanup {
  ~Cleanup() {
    // A name written more than once, such as reserve.7z, is listed more than once. The later
    // deletes simply fail and their result is ignored.
    for (const std::wstring& path : writtenFiles) DeleteFileW(path.c_str());
    if (!writtenFiles.empty()) {
      // The folder is taken from the first path instead of from TempFolder(), because the static
      // inside that function is constructed after cleanup and so is already destroyed here.
      // RemoveDirectoryW only removes an empty folder, which is why the files go first.
      std::wstring folder = writtenFiles[0].substr(0, writtenFiles[0].rfind(L'\\'));
      RemoveDirectoryW(folder.c_str());
    }
  }
} cleanup;

// Creates the folder on the first call and returns the same path afterwards. The process id keeps
// test programs running at the same time apart, and the trailing backslash lets callers append a
// bare file name.
std::wstring TempFolder() {
  static std::wstring folder;
  if (folder.empty()) {
    wchar_t buffer[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, buffer);
    folder = std::wstring(buffer) + L"glue-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  return folder;
}

std::wstring WriteTestFile(const wchar_t* name, const std::vector<uint8_t>& bytes) {
  std::wstring path = TempFolder() + name;
  // Recorded before the file is created, so that a file left half written is removed as well.
  writtenFiles.push_back(path);
  // CREATE_ALWAYS lets a test write the same name again with new content. Share mode 0 shuts out
  // every other opener, so the handle has to be closed before the path is given to a reader.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file);
  size_t done = 0;
  while (done < bytes.size()) {
    // Writes go out in pieces of at most 1 MiB, and done advances by what was really written. The
    // 0x800001 zeros plus the 234 byte archive make 8388843 bytes: eight full pieces and one of
    // 235.
    DWORD chunk = static_cast<DWORD>(bytes.size() - done > (1u << 20) ? (1u << 20) : bytes.size() - done);
    DWORD written = 0;
    WriteFile(file, bytes.data() + done, chunk, &written, nullptr);
    done += written;
  }
  CloseHandle(file);
  return path;
}

std::vector<uint8_t> ReadOwnImage() {
  wchar_t path[MAX_PATH + 1];
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  std::vector<uint8_t> bytes(GetFileSize(file, nullptr));
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  // Cut to the count actually read, so that a short read leaves no zero padding that would pass
  // for image content.
  bytes.resize(got);
  return bytes;
}

// Owns the one reference that Create hands out and gives it back at the end of the test. Tests
// declare it before their ArchiveLink, so the link is destroyed first, while the registry still
// exists.
class Registry {
 public:
  Registry() : registry_(CodecRegistry::Create()) { EXPECT_EQ(S_OK, registry_->Load()); }
  ~Registry() { registry_->Release(); }
  CodecRegistry* Get() const { return registry_; }

 private:
  CodecRegistry* registry_;
};

// Counts the open-progress calls; fails the one named by abortAt with E_ABORT.
class RecordingOpenProgress : public IOpenProgress {
 public:
  // The default of -1 equals none of the call numbers 0 to 3, so nothing is aborted.
  explicit RecordingOpenProgress(int abortAt = -1) : abortAt_(abortAt) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so AddRef and Release return fixed numbers and never
  // delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OpenCheckBreak() override { return Count(0); }
  // Either pointer may be null here and in OpenSetCompleted; a null one leaves the recorded value
  // as it was, but the call is still counted.
  HRESULT STDMETHODCALLTYPE OpenSetTotal(const uint64_t*, const uint64_t* bytes) override {
    if (bytes) totalBytes = *bytes;
    return Count(1);
  }
  HRESULT STDMETHODCALLTYPE OpenSetCompleted(const uint64_t* files, const uint64_t*) override {
    if (files) files_ = *files;
    return Count(2);
  }
  HRESULT STDMETHODCALLTYPE OpenSetVolume(const uint64_t*, const uint64_t*) override { return Count(3); }

  int calls[4] = {0, 0, 0, 0};
  uint64_t totalBytes = 0;
  uint64_t files_ = 0;

 private:
  // The number is both the index into calls and what abortAt is compared with: 0 is the break
  // check, 1 the total, 2 the progress, 3 the volume. Counting comes first, so an aborted call
  // shows up in calls too.
  HRESULT Count(int which) {
    calls[which]++;
    return which == abortAt_ ? E_ABORT : S_OK;
  }
  int abortAt_;
};

// Unlike the other recorders this one is created with new and counts its references for real, so
// the log shows when the extraction lets go of it. It writes into the log of its callback, which
// therefore has to outlive it.
class RecordingStream : public IArchiveOutStream {
 public:
  explicit RecordingStream(std::string* log) : log_(log), references_(1) {}
  virtual ~RecordingStream() {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because references_ no longer exists after delete this.
    ULONG left = --references_;
    if (left == 0) {
      *log_ += " release";
      delete this;
    }
    return left;
  }
  // The bytes are logged as they are, so the line break of "hello\n" also appears in the expected
  // log texts. Reporting the full size as written tells the caller that nothing is left over.
  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* written) override {
    *log_ += " write:" + std::string(static_cast<const char*>(data), size);
    *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) override {
    *log_ += " size:" + std::to_string(size);
    return S_OK;
  }

 private:
  std::string* log_;
  ULONG references_;
};

// Logs every call in order; gives a stream to every item; stops with stopWith
// when asked for the stream of item stopAt.
class RecordingCallback : public IExtractCallback {
 public:
  // With the default stopAt of 0xFFFFFFFF no real item index matches, so every item gets a stream.
  RecordingCallback(uint32_t stopAt = 0xFFFFFFFF, HRESULT stopWith = S_OK) : stopAt_(stopAt), stopWith_(stopWith) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ReportTotal(uint64_t total) override {
    log += "total:" + std::to_string(total);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReportCompleted(const uint64_t* completed) override {
    if (completed) lastCompleted = *completed;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenItemStream(uint32_t index, IArchiveOutStream** stream, int32_t askMode) override {
    // Logged before the stop test, so a refused item still leaves its "open:" entry, but no stream
    // is created for it.
    log += "\nopen:" + std::to_string(index) + "/" + std::to_string(askMode);
    if (index == stopAt_) return stopWith_;
    *stream = new RecordingStream(&log);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareItem(int32_t askMode) override {
    log += " prepare:" + std::to_string(askMode);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FinishItem(int32_t result) override {
    log += " finish:" + std::to_string(result);
    return S_OK;
  }

  std::string log;
  uint64_t lastCompleted = 0;

 private:
  uint32_t stopAt_;
  HRESULT stopWith_;
};

}  // namespace

TEST(GlueRegistry, ListsTheFormatAndTheElevenDecoders) {
  CodecRegistry* registry = CodecRegistry::Create();
  ASSERT_NE(nullptr, registry);
  // A result of 2 shows that Create already handed out one reference. The Release below returns to
  // that one, and the last line of the test must reach 0.
  EXPECT_EQ(2u, registry->AddRef());
  EXPECT_EQ(1u, registry->Release());
  EXPECT_EQ(0u, registry->DecoderCount());  // nothing before Load
  EXPECT_EQ(S_OK, registry->Load());
  EXPECT_EQ(1u, registry->FormatCount());
  EXPECT_EQ(11u, registry->DecoderCount());
  // These are eleven different ids, the same number as DecoderCount reports, so finding each of
  // them also proves that no other decoder is registered.
  const uint64_t registered[] = {0x00, 0x03, 0x21, 0x030101, 0x03030103, 0x0303011B,
                                 0x03030205, 0x03030401, 0x03030501, 0x03030701, 0x03030805};
  for (uint64_t id : registered) EXPECT_TRUE(registry->HasDecoder(id)) << std::hex << id;
  const uint64_t missing[] = {0x030401, 0x040108, 0x040202, 0x06F10701, 0x0A};
  for (uint64_t id : missing) EXPECT_FALSE(registry->HasDecoder(id)) << std::hex << id;
  EXPECT_EQ(0u, registry->Release());
}

TEST(GlueSignature, RestoredAtStartUpAndAbsentFromTheImage) {
  const uint8_t expected[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  EXPECT_EQ(0, memcmp(expected, ArchiveSignature(), sizeof expected));
  std::vector<uint8_t> image = ReadOwnImage();
  // Guards the scan below: if the image could not be read, the loop would have nothing to compare
  // and the test would pass without checking anything.
  ASSERT_GT(image.size(), 100000u);
  // Written as i + 6 <= size, since size - 6 would wrap around for an image shorter than six
  // bytes.
  for (size_t i = 0; i + 6 <= image.size(); i++) {
    ASSERT_NE(0, memcmp(&image[i], expected, 6)) << "signature stored at " << i;
  }
}

TEST(GlueOpen, ArchiveBehindOtherBytesWithPropertiesAndProgress) {
  Registry registry;
  // A run of 0xCC holds no signature byte, so the archive has to be found at offset 300000 by
  // searching.
  std::vector<uint8_t> file(300000, 0xCC);
  std::vector<uint8_t> archive = SmallArchive();
  file.insert(file.end(), archive.begin(), archive.end());
  std::wstring path = WriteTestFile(L"junk-first.exe", file);
  RecordingOpenProgress progress;
  ArchiveLink link;
  ASSERT_EQ(S_OK, link.Open(registry.Get(), path.c_str(), &progress));
  EXPECT_GE(progress.calls[0], 1);
  EXPECT_EQ(1, progress.calls[1]);
  EXPECT_GE(progress.calls[2], 1);
  EXPECT_EQ(1, progress.calls[3]);
  // The total covers the whole file, 300000 bytes of filler plus 234 of archive, and not just the
  // archive part.
  EXPECT_EQ(file.size(), progress.totalBytes);
  EXPECT_EQ(4u, progress.files_);

  IArchiveHandler* handler = link.LastHandler();
  ASSERT_NE(nullptr, handler);
  uint32_t count = 0;
  EXPECT_EQ(S_OK, handler->GetItemCount(&count));
  EXPECT_EQ(4u, count);
  PROPVARIANT value;
  EXPECT_EQ(S_OK, handler->GetItemProperty(0, kItemPath, &value));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(1u, SysStringLen(value.bstrVal));
  EXPECT_EQ(std::wstring(L"a"), value.bstrVal);
  // The string belongs to the caller and has to be freed. The later values are a number, booleans
  // and a file time, which own no memory, so value is simply overwritten from here on.
  VariantClear(reinterpret_cast<VARIANT*>(&value));
  EXPECT_EQ(S_OK, handler->GetItemProperty(3, kItemAttributes, &value));
  ASSERT_EQ(VT_UI4, value.vt);
  // The attributes are stored as the bytes 10 80 ED 41, lowest first. The check wants all 32 bits
  // back, so a reader that masked off the upper half would fail it.
  EXPECT_EQ(0x41ED8010u, value.ulVal);
  EXPECT_EQ(S_OK, handler->GetItemProperty(3, kItemIsFolder, &value));
  ASSERT_EQ(VT_BOOL, value.vt);
  EXPECT_EQ(VARIANT_TRUE, value.boolVal);
  EXPECT_EQ(S_OK, handler->GetItemProperty(2, kItemIsFolder, &value));
  ASSERT_EQ(VT_BOOL, value.vt);
  EXPECT_EQ(VARIANT_FALSE, value.boolVal);
  EXPECT_EQ(S_OK, handler->GetItemProperty(1, kItemIsDeletion, &value));
  ASSERT_EQ(VT_BOOL, value.vt);
  EXPECT_EQ(VARIANT_FALSE, value.boolVal);
  EXPECT_EQ(S_OK, handler->GetItemProperty(1, kItemModified, &value));
  ASSERT_EQ(VT_FILETIME, value.vt);
  // From the stored bytes 80 C0 48 58 28 3D DA 01, lowest first: the low half is 0x5848C080 and
  // the high half 0x01DA3D28. The block marked 0x12 holds a different time, with a high half of
  // 0x01DD8B91, so mixing up the two would be noticed.
  EXPECT_EQ(0x01DA3D28u, value.filetime.dwHighDateTime);
  EXPECT_EQ(0x5848C080u, value.filetime.dwLowDateTime);
  EXPECT_EQ(S_OK, handler->GetItemProperty(1, 7, &value));  // size: not offered
  EXPECT_EQ(VT_EMPTY, value.vt);
  // The four items have the indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(E_INVALIDARG, handler->GetItemProperty(4, kItemPath, &value));
  link.Close();
  // Close drops the handler, so the pointer fetched above must not be used after it.
  EXPECT_EQ(nullptr, link.LastHandler());
}

TEST(GlueOpen, AbsentPropertiesAreEmpty) {
  // One Copy file "hello" whose header gives no name, time or attributes.
  const std::vector<uint8_t> header = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00, 0x07, 0x0B, 0x01, 0x00,
                                       0x01, 0x01, 0x00, 0x0C, 0x05, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00};
  // 32 bytes of start header followed by the five packed bytes; the header itself is appended
  // behind them.
  std::vector<uint8_t> archive(32 + 5);
  memcpy(archive.data(), ArchiveSignature(), 6);
  // Position of the header, counted from the end of the 32 byte start header: it follows the 5
  // packed bytes. Its size of 23 goes to offset 20. Both are 64-bit fields, but values below 256
  // need only their lowest byte set.
  archive[12] = 5;
  archive[20] = static_cast<uint8_t>(header.size());
  // The order of the two checksums matters. The one over the header is stored at offset 28, inside
  // the 20 bytes from offset 12 that the second one covers, so it has to be in place before the
  // second is computed.
  uint32_t crc = lzma_crc32(header.data(), header.size(), 0);
  memcpy(&archive[28], &crc, 4);
  crc = lzma_crc32(&archive[12], 20, 0);
  memcpy(&archive[8], &crc, 4);
  memcpy(&archive[32], "hello", 5);
  archive.insert(archive.end(), header.begin(), header.end());
  Registry registry;
  std::wstring path = WriteTestFile(L"bare.7z", archive);
  ArchiveLink link;
  ASSERT_EQ(S_OK, link.Open(registry.Get(), path.c_str(), nullptr));
  for (PROPID id : {kItemPath, kItemAttributes, kItemModified}) {
    PROPVARIANT value;
    // Preset to a type that is not expected, so a call that returns S_OK without touching value
    // fails the VT_EMPTY check.
    value.vt = VT_ERROR;
    EXPECT_EQ(S_OK, link.LastHandler()->GetItemProperty(0, id, &value)) << id;
    EXPECT_EQ(VT_EMPTY, value.vt) << id;
  }
  RecordingCallback callback;
  EXPECT_EQ(S_OK, link.LastHandler()->ExtractItems(nullptr, 0xFFFFFFFF, 0, &callback));
  // The header also carries no checksum for the file, and the item still finishes with 0.
  EXPECT_EQ("total:5\nopen:0/0 prepare:0 size:5 write:hello release finish:0", callback.log);
}

TEST(GlueOpen, ResultsForFilesWithoutArchive) {
  Registry registry;
  std::vector<uint8_t> beyond = Placed(0x800001, SmallArchive());
  std::vector<uint8_t> inside = Placed(0x7FFFFF, SmallArchive());
  // The last two cases expect the plain system codes 2 (file not found) and 3 (path not found),
  // not wrapped into failure HRESULTs. They are positive, so SUCCEEDED would accept them; callers
  // have to compare with S_OK. S_FALSE means the file was readable but no archive was found within
  // the search limit.
  struct Case {
    const char* what;
    std::wstring path;
    HRESULT expected;
  } cases[] = {
      {"signature at 8 MiB + 1", WriteTestFile(L"beyond.exe", beyond), S_FALSE},
      {"signature at 8 MiB - 1", WriteTestFile(L"inside.exe", inside), S_OK},
      {"no archive", WriteTestFile(L"plain.exe", std::vector<uint8_t>(5000, 0x4D)), S_FALSE},
      {"missing file", TempFolder() + L"missing.exe", 2},
      {"missing folder", TempFolder() + L"nowhere\\x.exe", 3},
  };
  for (const Case& c : cases) {
    ArchiveLink link;
    EXPECT_EQ(c.expected, link.Open(registry.Get(), c.path.c_str(), nullptr)) << c.what;
    // A handler exists exactly when Open returned S_OK.
    EXPECT_EQ(c.expected == S_OK, link.LastHandler() != nullptr) << c.what;
  }
}

TEST(GlueOpen, FileLockedByAnotherWriterGivesTheSystemCode) {
  Registry registry;
  std::wstring path = WriteTestFile(L"locked.exe", SmallArchive());
  // Share mode 0 keeps every other opener out for as long as this handle is open. It is closed
  // again below, as Cleanup could not delete the file otherwise.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  ArchiveLink link;
  EXPECT_EQ(ERROR_SHARING_VIOLATION, link.Open(registry.Get(), path.c_str(), nullptr));
  CloseHandle(writer);
}

TEST(GlueOpen, AbortFromTheOpenProgress) {
  Registry registry;
  std::wstring path = WriteTestFile(L"abort.exe", SmallArchive());
  // The values stand for OpenCheckBreak, OpenSetTotal and OpenSetCompleted. Whichever of them
  // fails, its E_ABORT must come out of Open unchanged and no handler may remain.
  for (int abortAt : {0, 1, 2}) {
    RecordingOpenProgress progress(abortAt);
    ArchiveLink link;
    EXPECT_EQ(E_ABORT, link.Open(registry.Get(), path.c_str(), &progress)) << abortAt;
    EXPECT_EQ(nullptr, link.LastHandler());
  }
}

TEST(GlueOpen, RelativePathAgainstTheCurrentFolder) {
  Registry registry;
  WriteTestFile(L"relative.7z", SmallArchive());
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(TempFolder().c_str()));
  ArchiveLink link;
  // EXPECT and not ASSERT, so that the current folder is restored even on failure. It applies to
  // the whole process, and Windows does not remove a folder that is still some process's current
  // one.
  EXPECT_EQ(S_OK, link.Open(registry.Get(), L"relative.7z", nullptr));
  SetCurrentDirectoryW(previous);
}

TEST(GlueExtract, DrivesTheCallbackInArchiveOrder) {
  Registry registry;
  std::wstring path = WriteTestFile(L"extract.7z", SmallArchive());
  ArchiveLink link;
  ASSERT_EQ(S_OK, link.Open(registry.Get(), path.c_str(), nullptr));
  RecordingCallback callback;
  EXPECT_EQ(S_OK, link.LastHandler()->ExtractItems(nullptr, 0xFFFFFFFF, 0, &callback));
  // The total is 6 + 3 + 0 + 0. For each item the length is set before the data is written, and
  // the stream is released before FinishItem. The empty file and the folder run through the same
  // calls, just without a write.
  EXPECT_EQ(
      "total:9"
      "\nopen:0/0 prepare:0 size:6 write:hello\n release finish:0"
      "\nopen:1/0 prepare:0 size:3 write:xyz release finish:0"
      "\nopen:2/0 prepare:0 size:0 release finish:0"
      "\nopen:3/0 prepare:0 size:0 release finish:0",
      callback.log);
  EXPECT_EQ(9u, callback.lastCompleted);

  // The other ask mode has to reach both OpenItemStream and PrepareItem.
  RecordingCallback test;
  EXPECT_EQ(S_OK, link.LastHandler()->ExtractItems(nullptr, 0xFFFFFFFF, 1, &test));
  EXPECT_NE(std::string::npos, test.log.find("open:1/1 prepare:1"));
}

TEST(GlueExtract, FirstFailingCallbackResultStopsAndIsReturned) {
  Registry registry;
  std::wstring path = WriteTestFile(L"stop.7z", SmallArchive());
  ArchiveLink link;
  ASSERT_EQ(S_OK, link.Open(registry.Get(), path.c_str(), nullptr));
  RecordingCallback callback(1, E_ABORT);
  EXPECT_EQ(E_ABORT, link.LastHandler()->ExtractItems(nullptr, 0xFFFFFFFF, 0, &callback));
  // Item 1 was refused, so item 2 must never be asked for.
  EXPECT_EQ(std::string::npos, callback.log.find("open:2"));
}

TEST(GlueExtract, DamagedDataGivesCrcErrorPerItem) {
  Registry registry;
  std::vector<uint8_t> archive = SmallArchive();
  // Offset 0x26 is 38: the 32 byte start header plus the six bytes of "hello\n". The header
  // checksums do not cover packed data, so Open still succeeds and the damage only shows during
  // extraction.
  archive[0x26] ^= 0xFF;  // first byte of "xyz"
  std::wstring path = WriteTestFile(L"damaged.7z", archive);
  ArchiveLink link;
  ASSERT_EQ(S_OK, link.Open(registry.Get(), path.c_str(), nullptr));
  RecordingCallback callback;
  // A damaged item is reported through FinishItem and does not fail the whole call. The checks
  // below want item 0 intact, item 1 finished with 3, and item 2 opened right after it.
  EXPECT_EQ(S_OK, link.LastHandler()->ExtractItems(nullptr, 0xFFFFFFFF, 0, &callback));
  EXPECT_NE(std::string::npos, callback.log.find("open:0/0 prepare:0 size:6 write:hello\n release finish:0"));
  EXPECT_NE(std::string::npos, callback.log.find("open:1/0 prepare:0 size:3 write:"));
  EXPECT_NE(std::string::npos, callback.log.find("release finish:3\nopen:2"));
}

namespace {

// Counts what is written and records every length asked for, with how far each
// one reached beyond the bytes written by then.
class ReservationStream : public IArchiveOutStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Write(const void*, uint32_t size, uint32_t* written) override {
    // The parameter hides the member of the same name, so the running total needs this->.
    this->written += size;
    *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) override {
    sizes.push_back(size);
    // The comparison comes first because the difference is unsigned and would wrap when the length
    // lies at or below what was written. A first request for 64 MiB with nothing written yet
    // counts as 64 MiB ahead.
    if (size > written && size - written > furthestAhead) furthestAhead = size - written;
    return S_OK;
  }

  uint64_t written = 0;
  uint64_t furthestAhead = 0;
  std::vector<uint64_t> sizes;
};

// Lends its own stream member instead of a new one, so the test can still read the figures after
// extraction. The figures add up over all items, which suits archives with a single item.
class ReservationCallback : public IExtractCallback {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ReportTotal(uint64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ReportCompleted(const uint64_t*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OpenItemStream(uint32_t, IArchiveOutStream** out, int32_t) override {
    *out = &stream;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareItem(int32_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishItem(int32_t result) override {
    itemResult = result;
    return S_OK;
  }

  ReservationStream stream;
  // Stays at -1 if FinishItem is never called.
  int32_t itemResult = -1;
};

// Uses the longest form of a 7z number for any value: 0xFF announces eight bytes, lowest first.
// 1024 becomes FF 00 04 00 00 00 00 00 00. The fixed length saves choosing a form by size.
void PutNumber(std::vector<uint8_t>& out, uint64_t value) {
  out.push_back(0xFF);
  for (int i = 0; i < 8; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One file "f" in one folder of one coder (its flag, id and properties as
// given) that unpacks packed to unpackSize bytes.
std::vector<uint8_t> OneItemArchive(const std::vector<uint8_t>& coder, const std::vector<uint8_t>& packed,
                                    uint64_t unpackSize) {
  std::vector<uint8_t> header = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09};
  PutNumber(header, packed.size());
  header.insert(header.end(), {0x00, 0x07, 0x0B, 0x01, 0x00, 0x01});
  header.insert(header.end(), coder.begin(), coder.end());
  header.push_back(0x0C);
  PutNumber(header, unpackSize);
  // Closes the coder section without giving a checksum, so an item's result depends on decoding
  // alone. The name block is 5 bytes long: one flag byte, then "f" and its terminator at two bytes
  // each.
  header.insert(header.end(), {0x00, 0x00, 0x05, 0x01, 0x11, 0x05, 0x00, 'f', 0x00, 0x00, 0x00, 0x00, 0x00});
  std::vector<uint8_t> archive(32);
  memcpy(archive.data(), ArchiveSignature(), 6);
  uint64_t offset = packed.size(), size = header.size();
  memcpy(&archive[12], &offset, 8);
  memcpy(&archive[20], &size, 8);
  uint32_t crc = lzma_crc32(header.data(), header.size(), 0);
  memcpy(&archive[28], &crc, 4);
  crc = lzma_crc32(&archive[12], 20, 0);
  memcpy(&archive[8], &crc, 4);
  archive.insert(archive.end(), packed.begin(), packed.end());
  archive.insert(archive.end(), header.begin(), header.end());
  return archive;
}

// size zero bytes as raw LZMA2 with a 256 KiB dictionary (property byte 12).
std::vector<uint8_t> Lzma2Zeros(uint64_t size) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  // Has to agree with the property byte the tests put into the coder: 12 means 2 << (12 / 2 + 11),
  // which is 262144 bytes.
  options.dict_size = 256 << 10;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(LZMA_OK, lzma_raw_encoder(&stream, filters));
  std::vector<uint8_t> zeros(1 << 20, 0), out;
  uint8_t buffer[1 << 16];
  uint64_t left = size;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    // Input is topped up only once the encoder has used up the last piece. The same 1 MiB of zeros
    // is handed in each time, so 150 MiB of input takes 150 rounds but little memory.
    if (stream.avail_in == 0 && left > 0) {
      stream.next_in = zeros.data();
      stream.avail_in = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
      left -= stream.avail_in;
    }
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    // LZMA_FINISH may only be given when no input will follow, and has to be repeated until the
    // stream ends. Both conditions stay true once reached, so the loop never falls back to
    // LZMA_RUN.
    ret = lzma_code(&stream, left == 0 && stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  }
  EXPECT_EQ(LZMA_STREAM_END, ret);
  lzma_end(&stream);
  return out;
}

}  // namespace

TEST(GlueExtract, OutputFilesAreNeverExtendedFarBeyondTheirData) {
  const uint64_t step = 64ull << 20;
  // The lengths grow in steps of 64 MiB up to the declared size. 150 MiB asks for 64, 128 and 150
  // MiB, three calls; 1 KiB asks for its exact size at once. With 50 GiB declared, the 1 MiB of
  // data ends within the first step, so a second length is never requested.
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    uint64_t data;      // bytes really there: all written when the item is whole
    size_t calls;       // lengths asked for: the first step, then one more per step of data
    uint64_t last;      // the last length asked for
    int32_t itemResult;
  } cases[] = {
      // 1 MiB of data whose header declares 50 GiB: one step, then the data runs out.
      {"50 GiB declared, 1 MiB there", OneItemArchive({0x21, 0x21, 0x01, 12}, Lzma2Zeros(1 << 20), 50ull << 30),
       1 << 20, 1, step, kItemDataError},
      {"150 MiB of real data", OneItemArchive({0x21, 0x21, 0x01, 12}, Lzma2Zeros(150u << 20), 150u << 20),
       150u << 20, 3, 150u << 20, kItemOk},
      {"1 KiB", OneItemArchive({0x01, 0x00}, std::vector<uint8_t>(1024, 'y'), 1024), 1024, 1, 1024, kItemOk},
  };
  Registry registry;
  for (const Case& c : cases) {
    std::wstring path = WriteTestFile(L"reserve.7z", c.archive);
    ArchiveLink link;
    ASSERT_EQ(S_OK, link.Open(registry.Get(), path.c_str(), nullptr)) << c.what;
    ReservationCallback callback;
    EXPECT_EQ(S_OK, link.LastHandler()->ExtractItems(nullptr, 0xFFFFFFFF, 0, &callback)) << c.what;
    EXPECT_EQ(c.itemResult, callback.itemResult) << c.what;
    // The exact count is only known for a whole item. A damaged one may stop earlier, so for it
    // just the upper limit below applies.
    if (c.itemResult == kItemOk) EXPECT_EQ(c.data, callback.stream.written) << c.what;
    EXPECT_LE(callback.stream.written, c.data) << c.what;
    ASSERT_EQ(c.calls, callback.stream.sizes.size()) << c.what;
    EXPECT_EQ(c.last, callback.stream.sizes.back()) << c.what;
    EXPECT_LE(callback.stream.furthestAhead, step) << c.what;
  }
}
