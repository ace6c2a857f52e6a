#include "tools/builder/format/InstallerReader.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "archive/ArchiveReader.h"
#include "archive/CoderDictionary.h"
#include "tools/builder/format/FormatMessages.h"
#include "tools/builder/format/StdioInStream.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/MessageForms.h"
#include "tools/builder/support/Sha256.h"
#include "tools/builder/support/SupportMessages.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

std::string OpenProblem(OpenStatus status) {
  switch (status) {
    case OpenStatus::kNoArchive: return msg::NoArchiveFound();
    case OpenStatus::kHeadersError: return msg::ArchiveHeadersDamaged();
    case OpenStatus::kUnsupportedFeature: return msg::ArchiveFeatureUnsupported();
    case OpenStatus::kReadError: return msg::FileUnreadable();
    case OpenStatus::kOutOfMemory: return msg::OutOfMemory();
    default: return msg::ArchiveCannotOpen();
  }
}

// An installer file opened with the stub's reader, which finds the archive the
// way the stub does (signature search from offset 0).
class OpenedInstaller {
 public:
  bool Open(const std::filesystem::path& path, Diagnostics* d) {
    // A folder opens for reading on Linux and then reads as nothing at all.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return d->Error(msg::InstallerIsFolder(path));
    file_.reset(OpenFile(path, "rb"));
    if (!file_) return d->Error(msg::CannotOpen(path));
    stream_.reset(new StdioInStream(file_.get()));
    OpenStatus status = reader_.Open(stream_.get(), nullptr);
    return status == OpenStatus::kOk || d->Error(msg::InFile(path, OpenProblem(status)));
  }
  ArchiveReader& Reader() { return reader_; }

 private:
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, fclose};
  std::unique_ptr<StdioInStream> stream_;
  ArchiveReader reader_;  // declared last: it goes before the stream it reads
};

// An item's data as decoded, hashed and not kept.
class HashingSink : public ItemSink {
 public:
  int32_t Write(const uint8_t* data, size_t size) override {
    sha_.Update(data, size);
    return 0;
  }
  std::string HexDigest() { return sha_.HexDigest(); }

 private:
  Sha256 sha_;
};

// Decodes every item without storing it and keeps the first bad status; with
// digests, hashes each item's data.
class CheckingCallback : public ExtractCallback {
 public:
  explicit CheckingCallback(std::vector<std::string>* digests) : digests_(digests) {}
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  int32_t BeginItem(uint32_t, ExtractMode, ItemSink** sink) override {
    sink_.reset(digests_ ? new HashingSink : nullptr);
    *sink = sink_.get();
    return 0;
  }
  int32_t EndItem(uint32_t index, ItemStatus status) override {
    if (status != ItemStatus::kOk && firstBad < 0) {
      firstBad = int64_t(index);
      badStatus = status;
    }
    if (digests_ && sink_) {
      if (digests_->size() <= index) digests_->resize(index + 1);
      (*digests_)[index] = sink_->HexDigest();
    }
    sink_.reset();
    return 0;
  }
  int64_t firstBad = -1;
  ItemStatus badStatus = ItemStatus::kOk;

 private:
  std::vector<std::string>* digests_;
  std::unique_ptr<HashingSink> sink_;
};

std::string NameOf(const ArchiveReader& reader, uint32_t index) {
  uint32_t length = 0;
  const WChar* name = reader.ItemName(index, &length);
  if (!name) return std::string();
  std::u16string units(name, name + length);
  return Utf16ToUtf8Lenient(units.data(), units.size());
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

ListedBlock DescribeFolder(const StreamsInfo& streams, const FolderInfo& folder) {
  ListedBlock block;
  block.files = folder.numSubstreams;
  block.unpacked = folder.UnpackSize();
  // A folder may read several packed streams, as BCJ2 does; they lie in a row from firstPackStream
  // on, and their sizes are added up.
  for (size_t j = 0; j < folder.packedInStreams.Size(); ++j) block.packed += streams.packSizes[folder.firstPackStream + j];
  // Coders are stored from the packed side up; packing runs the other way.
  for (size_t c = 0; c < folder.coders.Size(); ++c) block.methods.push_back(MethodName(folder.coders[c].methodId));
  // The test comes before the decrement, so the body sees the last coder first and index 0 last,
  // although the index is unsigned. Coders stored as LZMA2, BCJ become "BCJ + LZMA2".
  for (size_t k = folder.coders.Size(); k-- > 0;) {
    if (!block.method.empty()) block.method += " + ";
    block.method += MethodName(folder.coders[k].methodId);
    block.dictionary = std::max(block.dictionary, CoderDictionarySize(folder.coders[k]));
  }
  return block;
}

}  // namespace

// When the archive does not open, the error is in d and the outputs are untouched. Otherwise both
// vectors are cleared before they are filled, so nothing from an earlier call remains.
bool ReadInstallerItems(const std::filesystem::path& installer, uint64_t* archiveOffset,
                        std::vector<ListedItem>* items, Diagnostics* d, std::vector<ListedBlock>* blocks) {
  OpenedInstaller opened;
  if (!opened.Open(installer, d)) return false;
  ArchiveReader& reader = opened.Reader();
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
    // A CRC counts only for an item with a data stream; without one, hasCrc stays false even if
    // the header defines a value.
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

namespace {

std::string ItemFault(ItemStatus status) {
  switch (status) {
    case ItemStatus::kUnsupportedMethod: return msg::ItemFaultMethod();
    case ItemStatus::kDataError: return msg::ItemFaultData();
    case ItemStatus::kCrcError: return msg::ItemFaultCrc();
    default: return msg::ItemFaultRead();
  }
}

}  // namespace

bool VerifyInstallerArchive(const std::filesystem::path& installer, Diagnostics* d,
                            std::vector<std::string>* sha256) {
  OpenedInstaller opened;
  if (!opened.Open(installer, d)) return false;
  ArchiveReader& reader = opened.Reader();
  if (sha256) sha256->assign(reader.ItemCount(), std::string());
  CheckingCallback check(sha256);
  ExtractStatus status = reader.ExtractItems(nullptr, kAllItems, true, &check);
  if (status != ExtractStatus::kOk) return d->Error(msg::InFile(installer, msg::ArchiveCannotDecode()));
  if (check.firstBad >= 0)
    return d->Error(msg::InFile(
        installer, msg::ItemDoesNotDecode(NameOf(reader, uint32_t(check.firstBad)), ItemFault(check.badStatus))));
  return true;
}

}  // namespace builder
