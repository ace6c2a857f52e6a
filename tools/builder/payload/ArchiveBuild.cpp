/*
 * Checks compression settings, parses them from text, and writes a payload's items into an archive
 * with them. The parsers and CheckCompressionSettings apply the same limits, so settings filled in
 * without any text are held to them too. WritePayloadArchive turns the settings into writer
 * options, adds plain files, x86 code and folders in that order, writes the archive, and then
 * counts what the writer produced.
 */
#include "tools/builder/payload/ArchiveBuild.h"

#include <algorithm>

#include "archive/writer/ArchiveWriter.h"
#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/support/Numbers.h"
#include "tools/builder/support/ProcessLimits.h"
#include "tools/builder/support/Text.h"

namespace builder {

bool CheckCompressionSettings(const CompressionSettings& settings, Diagnostics* d) {
  if (settings.level > 9) return d->Error(msg::LevelOutOfRange());
  if (settings.blockSize < kMinBlockSize || settings.blockSize > kMaxBlockSize)
    return d->Error(msg::BlockSizeOutOfRange());
  // Zero and kChosenSegments are modes, not sizes, so they are exempt from the range;
  // WritePayloadArchive passes the first on as it is and lets a LayoutChooser decide for the
  // second.
  if (settings.segmentSize != 0 && settings.segmentSize != kChosenSegments &&
      (settings.segmentSize < kMinSegmentSize || settings.segmentSize > kMaxSegmentSize))
    return d->Error(msg::SegmentSizeOutOfRange());
  if (settings.threads > kMaxThreads) return d->Error(msg::TooManyThreads());
  return true;
}

bool ParseLevel(const std::string& text, uint32_t* level, Diagnostics* d) {
  uint64_t value = 0;
  // The limit of 9 makes the narrowing below lossless. As in the other parsers, the output is left
  // untouched on failure.
  if (!ParseDecimal(text, 9, &value)) return d->Error(msg::NotALevel(text));
  *level = uint32_t(value);
  return true;
}

bool ParseBlockSize(const std::string& text, uint64_t* size, Diagnostics* d) {
  uint64_t bytes = 0;
  if (!ParseSize(text, &bytes)) return d->Error(msg::NotABlockSize(text));
  if (bytes < kMinBlockSize || bytes > kMaxBlockSize) return d->Error(msg::BlockSizeNotInRange(text));
  *size = bytes;
  return true;
}

bool ParseSegmentSize(const std::string& text, uint64_t* size, Diagnostics* d) {
  uint64_t bytes = 0;
  if (!ParseSize(text, &bytes)) return d->Error(msg::NotASegmentSize(text));
  if (bytes != 0 && (bytes < kMinSegmentSize || bytes > kMaxSegmentSize))
    return d->Error(msg::SegmentSizeNotInRange(text));
  *size = bytes;
  return true;
}

bool ParseThreads(const std::string& text, unsigned* threads, Diagnostics* d) {
  uint64_t value = 0;
  if (!ParseDecimal(text, kMaxThreads, &value)) return d->Error(msg::NotThreads(text));
  *threads = unsigned(value);
  return true;
}

// Zero requested threads stands for as many as the process has processors.
unsigned EffectiveThreads(unsigned requested) {
  return requested > 0 ? requested : ReadProcessLimits().processors;
}

// An upper bound on the data in one block: a block may fill up to blockSize, a single larger file
// may exceed it, and no block can hold more than all files together. With blockSize 64, files of
// 10 and 100 give min(110, 100) = 100, while files of 10 and 20 give 30.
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
    // The callback holds a reference to chooser, so chooser must outlive the writer's last use of
    // it; both live until this function returns.
    options.layoutFor = [&chooser](const archive_writer::FolderShape& folder) { return chooser.Next(folder); };
  } else {
    archive_writer::UseInstallerLayout(&options, settings.segmentSize);
  }
  options.threads = EffectiveThreads(settings.threads);
  options.progress = settings.progress;
  archive_writer::ArchiveWriter writer(options);
  ArchiveSummary counts;

  // LastError is read when the failure is reported, so call this directly after the writer call
  // that failed.
  auto fail = [&](const std::string& what) { return d->Error(what + ": " + writer.LastError()); };
  auto info = [](const PayloadItem& item) {
    return archive_writer::ItemInfo::With(item.attributes, item.modified);
  };
  // Plain files first in LZMA2 blocks, then x86 code in BCJ blocks: grouping by
  // method keeps blocks full. The split depends on the item list, the sizes and
  // the settings only, never on the threads.
  for (bool code : {false, true}) {
    // The method is switched between the two passes, so the files of the first pass keep plain
    // LZMA2. Within a pass the files keep the order of the item list.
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
  // Descending path order puts a child before its parent, because a path that extends another
  // compares greater: a/b comes before a.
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
    // Counted per coder, not per segment: a folder with one BCJ coder and four segments adds 1
    // here and 4 to compressionUnits.
    for (const archive_writer::CoderRecord& coder : folder.coders)
      if (coder.methodId == archive_writer::method_id::kBcj) ++counts.bcjUnits;
  }
  // The summary is optional, and it is written only on success, so a failed build leaves the
  // caller's copy as it was.
  if (summary) *summary = counts;
  return true;
}

}  // namespace builder
