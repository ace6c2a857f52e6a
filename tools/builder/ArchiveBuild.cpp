#include "tools/builder/ArchiveBuild.h"

#include <algorithm>
#include <thread>

#include "archive/writer/ArchiveWriter.h"

namespace builder {

std::string CheckCompressionSettings(const CompressionSettings& settings) {
  if (settings.level > 9) return "the compression level must be 0 to 9";
  if (settings.blockSize < kMinBlockSize) return "the block size must be at least 64 KiB";
  return std::string();
}

unsigned EffectiveThreads(unsigned requested) {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

bool WritePayloadArchive(const std::vector<PayloadItem>& items, const std::filesystem::path& archivePath,
                         const CompressionSettings& settings, std::string* error, ArchiveSummary* summary) {
  using archive_writer::MethodChain;
  archive_writer::WriterOptions options;
  options.method = MethodChain::Lzma2(settings.level);
  options.solidBlockSize = settings.blockSize;
  options.fitDictionaries = true;
  options.threads = EffectiveThreads(settings.threads);
  options.progress = settings.progress;
  archive_writer::ArchiveWriter writer(options);
  ArchiveSummary counts;

  auto fail = [&](const std::string& what) {
    *error = what + ": " + writer.LastError();
    return false;
  };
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
        return fail("cannot add " + item.archivePath);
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
    if (!writer.AddFolder(folder->archivePath, info(*folder))) return fail("cannot add " + folder->archivePath);
    ++counts.folders;
  }
  if (!writer.WriteTo(PathToUtf8(archivePath))) return fail("cannot write the archive");
  counts.compressionUnits = writer.Folders().size();
  for (const archive_writer::FolderRecord& folder : writer.Folders())
    for (const archive_writer::CoderRecord& coder : folder.coders)
      if (coder.methodId == archive_writer::method_id::kBcj) ++counts.bcjUnits;
  if (summary) *summary = counts;
  return true;
}

}  // namespace builder
