#include "tools/builder/InstallerReader.h"

#include <cstdio>

#include "archive/ArchiveReader.h"
#include "tools/builder/ConfigCheck.h"
#include "tools/builder/OutputFile.h"
#include "tools/builder/PayloadScan.h"

namespace builder {

namespace {

// The reader's view of an installer file on disk.
class FileInStream : public InStream {
 public:
  explicit FileInStream(FILE* file) : file_(file) {}
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override {
    size_t n = fread(buffer, 1, size, file_);
    *bytesRead = uint32_t(n);
    return n == size || !ferror(file_);
  }
  bool Seek(uint64_t position) override {
#ifdef _WIN32
    return _fseeki64(file_, int64_t(position), SEEK_SET) == 0;
#else
    return fseeko(file_, off_t(position), SEEK_SET) == 0;
#endif
  }
  bool GetSize(uint64_t* size) override {
#ifdef _WIN32
    if (_fseeki64(file_, 0, SEEK_END) != 0) return false;
    int64_t end = _ftelli64(file_);
#else
    if (fseeko(file_, 0, SEEK_END) != 0) return false;
    int64_t end = ftello(file_);
#endif
    if (end < 0) return false;
    *size = uint64_t(end);
    return true;
  }

 private:
  FILE* file_;
};

const char* OpenProblem(OpenStatus status) {
  switch (status) {
    case OpenStatus::kNoArchive: return "no 7z archive starts within the first 8 MiB";
    case OpenStatus::kHeadersError: return "the archive's headers are damaged";
    case OpenStatus::kUnsupportedFeature: return "the archive uses a feature the stub cannot read";
    case OpenStatus::kReadError: return "the file cannot be read";
    case OpenStatus::kOutOfMemory: return "out of memory";
    default: return "the archive cannot be opened";
  }
}

struct FileCloser {
  FILE* file;
  ~FileCloser() { if (file) fclose(file); }
};

// Decodes every item without storing it and keeps the first bad status.
class CheckingCallback : public ExtractCallback {
 public:
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  int32_t BeginItem(uint32_t, ExtractMode, ItemSink** sink) override {
    *sink = nullptr;
    return 0;
  }
  int32_t EndItem(uint32_t index, ItemStatus status) override {
    if (status != ItemStatus::kOk && firstBad < 0) {
      firstBad = int64_t(index);
      badStatus = status;
    }
    return 0;
  }
  int64_t firstBad = -1;
  ItemStatus badStatus = ItemStatus::kOk;
};

bool OpenReader(FILE* file, FileInStream* stream, ArchiveReader* reader, const std::filesystem::path& path,
                std::string* error) {
  OpenStatus status = reader->Open(stream, nullptr);
  if (status != OpenStatus::kOk) {
    *error = PathToUtf8(path) + ": " + OpenProblem(status);
    return false;
  }
  return true;
}

std::string NameOf(const ArchiveReader& reader, uint32_t index) {
  uint32_t length = 0;
  const WChar* name = reader.ItemName(index, &length);
  if (!name) return std::string();
  std::u16string units(name, name + length);
  return Utf16ToUtf8(units.data(), units.size());
}

std::string MethodName(uint64_t id) {
  switch (id) {
    case kMethodCopy: return "Copy";
    case kMethodDelta: return "Delta";
    case kMethodLzma2: return "LZMA2";
    case kMethodLzma: return "LZMA";
    case kMethodBcj: return "BCJ";
    case kMethodBcj2: return "BCJ2";
    case kMethodPpc: return "PPC";
    case kMethodIa64: return "IA64";
    case kMethodArm: return "ARM";
    case kMethodArmt: return "ARMT";
    case kMethodSparc: return "SPARC";
    default: {
      char text[24];
      snprintf(text, sizeof text, "%llX", (unsigned long long)id);
      return text;
    }
  }
}

}  // namespace

bool ReadInstallerItems(const std::filesystem::path& installer, uint64_t* archiveOffset,
                        std::vector<ListedItem>* items, std::vector<ListedFolder>* blocks, std::string* error) {
  FileCloser file{OpenFile(installer, "rb")};
  if (!file.file) {
    *error = "cannot open " + PathToUtf8(installer);
    return false;
  }
  FileInStream stream(file.file);
  ArchiveReader reader;
  if (!OpenReader(file.file, &stream, &reader, installer, error)) return false;
  *archiveOffset = reader.ArchiveOffset();
  items->clear();
  for (uint32_t i = 0; i < reader.ItemCount(); ++i) {
    const ArchiveItem& item = reader.Item(i);
    ListedItem listed;
    listed.path = NameOf(reader, i);
    listed.isFolder = item.isFolder;
    listed.isAnti = item.isDeletion;
    listed.size = item.size;
    listed.hasAttributes = item.attributesDefined;
    listed.attributes = item.attributes;
    listed.hasModified = item.modifiedDefined;
    listed.modified = item.modified;
    listed.hasCrc = item.crcDefined && item.hasStream;
    listed.crc = item.crc;
    listed.block = item.folder == kNoFolder ? -1 : int64_t(item.folder);
    items->push_back(listed);
  }
  blocks->clear();
  const StreamsInfo& streams = reader.Streams();
  for (size_t f = 0; f < streams.folders.Size(); ++f) {
    const FolderInfo& folder = streams.folders[f];
    ListedFolder block;
    for (size_t c = 0; c < folder.coders.Size(); ++c) block.methods.push_back(MethodName(folder.coders[c].methodId));
    for (size_t p = 0; p < folder.packedInStreams.Size(); ++p) block.packedSize += streams.packSizes[folder.firstPackStream + p];
    block.unpackedSize = folder.UnpackSize();
    for (const ListedItem& listed : *items) block.itemCount += listed.block == int64_t(f);
    blocks->push_back(block);
  }
  return true;
}

bool VerifyInstallerArchive(const std::filesystem::path& installer, std::string* error) {
  FileCloser file{OpenFile(installer, "rb")};
  if (!file.file) {
    *error = "cannot open " + PathToUtf8(installer);
    return false;
  }
  FileInStream stream(file.file);
  ArchiveReader reader;
  if (!OpenReader(file.file, &stream, &reader, installer, error)) return false;
  CheckingCallback check;
  ExtractStatus status = reader.ExtractItems(nullptr, kAllItems, true, &check);
  if (status != ExtractStatus::kOk) {
    *error = PathToUtf8(installer) + ": the archive cannot be decoded";
    return false;
  }
  if (check.firstBad >= 0) {
    *error = PathToUtf8(installer) + ": item " + NameOf(reader, uint32_t(check.firstBad)) +
             " does not decode (status " + std::to_string(int(check.badStatus)) + ")";
    return false;
  }
  return true;
}

}  // namespace builder
