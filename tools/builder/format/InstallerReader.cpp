#include "tools/builder/format/InstallerReader.h"

#include <algorithm>
#include <cstdio>

#include "archive/ArchiveReader.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/Text.h"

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
    default: return "?";
  }
}

uint64_t DictionaryOf(const CoderInfo& coder) {
  if (coder.methodId == kMethodLzma2 && coder.propertiesSize >= 1) {
    uint8_t p = coder.properties[0];
    if (p > 40) return 0;
    return p == 40 ? 0xFFFFFFFFull : uint64_t(2 | (p & 1)) << (p / 2 + 11);
  }
  if (coder.methodId == kMethodLzma && coder.propertiesSize >= 5)
    return uint64_t(coder.properties[1]) | uint64_t(coder.properties[2]) << 8 | uint64_t(coder.properties[3]) << 16 |
           uint64_t(coder.properties[4]) << 24;
  return 0;
}

ListedBlock DescribeFolder(const StreamsInfo& streams, const FolderInfo& folder) {
  ListedBlock block;
  block.files = folder.numSubstreams;
  block.unpacked = folder.UnpackSize();
  for (size_t j = 0; j < folder.packedInStreams.Size(); ++j) block.packed += streams.packSizes[folder.firstPackStream + j];
  // Coders are stored from the packed side up; packing runs the other way.
  for (size_t c = 0; c < folder.coders.Size(); ++c) block.methods.push_back(MethodName(folder.coders[c].methodId));
  for (size_t k = folder.coders.Size(); k-- > 0;) {
    if (!block.method.empty()) block.method += " + ";
    block.method += MethodName(folder.coders[k].methodId);
    block.dictionary = std::max(block.dictionary, DictionaryOf(folder.coders[k]));
  }
  return block;
}

}  // namespace

bool ReadInstallerItems(const std::filesystem::path& installer, uint64_t* archiveOffset,
                        std::vector<ListedItem>* items, std::string* error, std::vector<ListedBlock>* blocks) {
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
  if (blocks) {
    blocks->clear();
    const StreamsInfo& streams = reader.Model().streams;
    for (size_t f = 0; f < streams.folders.Size(); ++f) blocks->push_back(DescribeFolder(streams, streams.folders[f]));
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
