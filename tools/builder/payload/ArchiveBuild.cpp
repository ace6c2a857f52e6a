#include "tools/builder/payload/ArchiveBuild.h"

#include <algorithm>
#include <thread>

#include "archive/writer/ArchiveWriter.h"
#include "tools/builder/support/Catalogue.h"
#include "tools/builder/support/Text.h"

namespace builder {

bool CheckCompressionSettings(const CompressionSettings& settings, Diagnostics* d) {
  if (settings.level > 9) return d->Error(msg::LevelOutOfRange());
  if (settings.blockSize < kMinBlockSize || settings.blockSize > kMaxBlockSize)
    return d->Error(msg::BlockSizeOutOfRange());
  if (settings.segmentSize != 0 && settings.segmentSize != kChosenSegments &&
      (settings.segmentSize < kMinSegmentSize || settings.segmentSize > kMaxSegmentSize))
    return d->Error(msg::SegmentSizeOutOfRange());
  if (settings.threads > kMaxThreads) return d->Error(msg::TooManyThreads());
  return true;
}

namespace {

// Decimal digits only (no sign, no spaces), at most 12 of them.
bool ParseDigits(const std::string& text, size_t length, uint64_t* value) {
  if (length == 0 || length > 12) return false;
  *value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + uint64_t(text[i] - '0');
  }
  return true;
}

// Bytes with an optional K, M or G: "100000", "32M", "4g". A value past what
// 64 bits hold reads as UINT64_MAX, which every range refuses.
bool ParseByteCount(const std::string& text, uint64_t* bytes) {
  uint64_t value = 0;
  unsigned shift = 0;
  size_t digits = text.size();
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: break;
    }
    if (shift) --digits;
  }
  if (!ParseDigits(text, digits, &value)) return false;
  *bytes = value > (UINT64_MAX >> shift) ? UINT64_MAX : value << shift;
  return true;
}

}  // namespace

bool ParseLevel(const std::string& text, uint32_t* level, Diagnostics* d) {
  uint64_t value = 0;
  if (!ParseDigits(text, text.size(), &value) || value > 9) return d->Error(msg::NotALevel(text));
  *level = uint32_t(value);
  return true;
}

bool ParseBlockSize(const std::string& text, uint64_t* size, Diagnostics* d) {
  uint64_t bytes = 0;
  if (!ParseByteCount(text, &bytes)) return d->Error(msg::NotABlockSize(text));
  if (bytes < kMinBlockSize || bytes > kMaxBlockSize) return d->Error(msg::BlockSizeNotInRange(text));
  *size = bytes;
  return true;
}

bool ParseSegmentSize(const std::string& text, uint64_t* size, Diagnostics* d) {
  uint64_t bytes = 0;
  if (!ParseByteCount(text, &bytes)) return d->Error(msg::NotASegmentSize(text));
  if (bytes != 0 && (bytes < kMinSegmentSize || bytes > kMaxSegmentSize))
    return d->Error(msg::SegmentSizeNotInRange(text));
  *size = bytes;
  return true;
}

bool ParseThreads(const std::string& text, unsigned* threads, Diagnostics* d) {
  uint64_t value = 0;
  if (!ParseDigits(text, text.size(), &value) || value > kMaxThreads) return d->Error(msg::NotThreads(text));
  *threads = unsigned(value);
  return true;
}

unsigned EffectiveThreads(unsigned requested) {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

uint64_t LargestBlockBytes(const std::vector<PayloadItem>& items, uint64_t blockSize) {
  uint64_t dataBytes = 0, largestFile = 0;
  for (const PayloadItem& item : items) {
    if (item.isFolder) continue;
    dataBytes += item.size;
    largestFile = std::max(largestFile, item.size);
  }
  return std::min(dataBytes, std::max(blockSize, largestFile));
}

bool WritePayloadArchive(const std::vector<PayloadItem>& items, const std::filesystem::path& archivePath,
                         const CompressionSettings& settings, Diagnostics* d, ArchiveSummary* summary) {
  using archive_writer::MethodChain;
  archive_writer::WriterOptions options;
  options.method = MethodChain::Lzma2(settings.level);
  options.solidBlockSize = settings.blockSize;
  options.fitDictionaries = true;
  LayoutChooser chooser(settings.optimize);
  if (settings.segmentSize == kChosenSegments) {
    archive_writer::UseInstallerLayout(&options, 0);
    options.layoutFor = [&chooser](const archive_writer::FolderShape& folder) { return chooser.Next(folder); };
  } else {
    archive_writer::UseInstallerLayout(&options, settings.segmentSize);
  }
  options.threads = EffectiveThreads(settings.threads);
  options.progress = settings.progress;
  archive_writer::ArchiveWriter writer(options);
  ArchiveSummary counts;

  auto fail = [&](const std::string& what) { return d->Error(what + ": " + writer.LastError()); };
  auto info = [](const PayloadItem& item) {
    return archive_writer::ItemInfo::With(item.attributes, item.modified);
  };
  // Plain files first in LZMA2 blocks, then x86 code in BCJ blocks: grouping by
  // method keeps blocks full. The split depends on the item list, the sizes and
  // the settings only, never on the threads.
  for (bool code : {false, true}) {
    if (code) writer.SetMethod(MethodChain::Lzma2(settings.level).AddFilter(archive_writer::FilterKind::Bcj));
    for (const PayloadItem& item : items) {
      if (item.isFolder || item.isX86Code != code) continue;
      if (!writer.AddFileFromPath(item.archivePath, PathToUtf8(item.sourcePath), info(item)))
        return fail(msg::CannotAddToArchive(item.archivePath));
      ++counts.files;
      counts.codeFiles += code;
      counts.dataBytes += item.size;
    }
  }
  // Folders last, deepest first: the stub sets a folder's time when it meets the
  // folder's item, and writing into the folder afterwards would change it again.
  std::vector<const PayloadItem*> folders;
  for (const PayloadItem& item : items)
    if (item.isFolder) folders.push_back(&item);
  std::sort(folders.begin(), folders.end(),
            [](const PayloadItem* a, const PayloadItem* b) { return a->archivePath > b->archivePath; });
  for (const PayloadItem* folder : folders) {
    if (!writer.AddFolder(folder->archivePath, info(*folder))) return fail(msg::CannotAddToArchive(folder->archivePath));
    ++counts.folders;
  }
  if (!writer.WriteTo(PathToUtf8(archivePath))) return fail(msg::CannotWriteArchive());
  // Units of decoding: a segmented folder's segments decode side by side.
  for (const archive_writer::FolderRecord& folder : writer.Folders()) {
    counts.compressionUnits += folder.segments;
    for (const archive_writer::CoderRecord& coder : folder.coders)
      if (coder.methodId == archive_writer::method_id::kBcj) ++counts.bcjUnits;
  }
  if (summary) *summary = counts;
  return true;
}

}  // namespace builder
