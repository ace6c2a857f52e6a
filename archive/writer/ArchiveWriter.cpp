/*
 * Collects files, folders and deletion markers in memory and writes them out as one 7z archive.
 * The Add calls queue entries stamped with the method and folder break then in force; WriteTo does
 * the rest: it chooses a storage order, groups the data into folder jobs, has them encoded into
 * the file, then writes the header and, last, the signature header at the start. The queue is only
 * read while writing, and the jobs point into it, so it must not change until encoding is done.
 * Failures come back as false, with the text in error_.
 */
#include "archive/writer/ArchiveWriter.h"

#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "archive/writer/ByteSink.h"
#include "archive/writer/FolderBatch.h"
#include "archive/writer/FolderEncoder.h"
#include "archive/writer/HeaderWriter.h"
#include "archive/writer/SolidOrder.h"
#include "archive/writer/Utf.h"

namespace archive_writer {

namespace {

// Opens the file rather than asking by path, so a file that exists but can't be opened for reading
// fails here. On failure *size is left as it was.
bool QueryFileSize(const std::string& path, uint64_t* size) {
  FILE* f = OpenFileUtf8(path, "rb");
  if (!f) return false;
  bool ok = false;
#ifdef _WIN32
  struct _stat64 st;
  ok = _fstat64(_fileno(f), &st) == 0;
#else
  struct stat st;
  ok = fstat(fileno(f), &st) == 0;
#endif
  if (ok) *size = static_cast<uint64_t>(st.st_size);
  std::fclose(f);
  return ok;
}

// The smallest dictionary an LZMA2 property byte can state (2^n or 3 * 2^(n-1),
// from 4 KiB) that holds dataSize bytes, but no more than the preset's: a larger
// one would only cost the encoder and the decoder memory.
uint32_t FittedDictionarySize(uint64_t dataSize, uint32_t presetSize) {
  uint64_t size = 4096;
  // Steps through 4096, 6144, 8192, 12288 and so on. For 5000 bytes the halfway size 6144 is
  // enough and is taken; for 7000 it is not, so size doubles to 8192. Data of 4096 bytes or fewer
  // skips the loop.
  while (size < dataSize && size < presetSize) {
    uint64_t between = size / 2 * 3;
    size = between >= dataSize ? between : size * 2;
  }
  return size < presetSize ? static_cast<uint32_t>(size) : presetSize;
}

// Reads a file's first bytes and, when wanted, the CRC64 of all of it.
bool ReadContent(const std::string& path, std::vector<uint8_t>* head, uint64_t* crc64) {
  FILE* f = OpenFileUtf8(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> buffer(1 << 20);
  head->clear();
  uint64_t crc = 0;
  bool first = true;
  for (;;) {
    size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    if (first) head->assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(got, 512)));
    first = false;
    // Without a CRC to compute, the first block already gives the head, so one read is enough
    // however large the file is.
    if (!crc64 || got == 0) break;
    crc = lzma_crc64(buffer.data(), got, crc);
  }
  std::fclose(f);
  if (crc64) *crc64 = crc;
  return true;
}

// Makes names comparable: "Bin\A.txt" and "bin/a.txt" both become "bin/a.txt". Only ASCII letters
// are folded, so names that differ in the case of other letters still count as different.
std::u16string FoldedName(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) out.push_back(c == u'\\' ? u'/' : (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c);
  return out;
}

}  // namespace

uint32_t UnitDictionarySize(const MethodChain& m, uint64_t largestUnit, uint32_t minDictionary, bool fit) {
  // A dictionary size set by the caller wins over both the minimum and the fitting.
  if (m.compressor == Compressor::Copy || m.dictSize != 0) return m.dictSize;
  lzma_options_lzma preset{};
  if (lzma_lzma_preset(&preset, m.preset) != 0) return 0;  // the encoder reports the bad preset
  uint32_t dictionary = preset.dict_size;
  // The minimum is applied before the fitting, so fitting can cut a raised dictionary down again.
  // With an 8 MiB preset, a 16 MiB minimum and a largest unit of 10 MiB, the size goes up to 16
  // MiB and is then fitted to 12 MiB.
  if (m.compressor == Compressor::Lzma2) dictionary = std::max(dictionary, minDictionary);
  if (fit) dictionary = FittedDictionarySize(largestUnit, dictionary);
  return dictionary != preset.dict_size ? dictionary : 0;
}

uint32_t UnitDictionarySize(const MethodChain& m, uint64_t largestUnit, const WriterOptions& options) {
  return UnitDictionarySize(m, largestUnit, options.minDictionary, options.fitDictionaries);
}

// Appends to both lists, so calls for successive segments build one list for the folder. From 0 to
// 100 with pieces of 40, the ends are 40, 80 and 100 and the flags false, true, true. An empty
// range adds nothing.
void AddPieces(uint64_t from, uint64_t to, uint64_t pieceSize, std::vector<uint64_t>* ends,
               std::vector<bool>* continues) {
  for (uint64_t at = from; at < to;) {
    // Comparing what is left with pieceSize, rather than at + pieceSize with to, keeps the sum
    // from overflowing when pieceSize is huge.
    uint64_t end = pieceSize > 0 && to - at > pieceSize ? at + pieceSize : to;
    continues->push_back(at != from);
    ends->push_back(end);
    at = end;
  }
}

// The two constants are written out separately; this stops the build when one is changed without
// the other.
static_assert(kInstallerDictionary == std::min<uint64_t>(kInstallerSegmentSize, kInstallerMaxDictionary),
              "the default dictionary is the one the default segments get");

void UseInstallerLayout(WriterOptions* options, uint64_t segmentSize) {
  options->segmentSize = segmentSize;
  // The minimum is taken in 64 bits before narrowing, so a segment size past 32 bits gives 64 MiB
  // rather than a truncated value. A segment size of 0 gives 0, which keeps the preset's
  // dictionary.
  options->minDictionary = static_cast<uint32_t>(std::min<uint64_t>(segmentSize, kInstallerMaxDictionary));
  options->similarityOrder = true;
  options->pieceSize = kInstallerPieceSize;
  options->primeSize = kInstallerPrimeSize;
  options->tryBcj2 = true;
}

// method_ is copied from options_, not from the parameter, which has been moved from by then. This
// relies on options_ being declared before method_.
ArchiveWriter::ArchiveWriter(WriterOptions options) : options_(std::move(options)), method_(options_.method) {}

void ArchiveWriter::SetMethod(const MethodChain& method) { method_ = method; }

void ArchiveWriter::StartNewFolder() { newFolderPending_ = true; }

bool ArchiveWriter::Name(const std::string& utf8, std::u16string* out) {
  if (Utf8ToUtf16(utf8, out)) return true;
  error_ = "the name is not well-formed UTF-8: " + utf8;
  return false;
}

bool ArchiveWriter::Add(Entry entry) {
  // The header ends each name at its first NUL unit, so such a name would shift
  // every name after it.
  if (entry.name.find(u'\0') != std::u16string::npos) {
    error_ = "a name contains a NUL character";
    return false;
  }
  // Only an entry with data uses up the pending folder break. After StartNewFolder, a folder added
  // first leaves the flag set, and the next file with data takes it.
  if (entry.hasData) {
    entry.method = method_;
    entry.newFolder = newFolderPending_;
    newFolderPending_ = false;
  }
  entries_.push_back(std::move(entry));
  return true;
}

bool ArchiveWriter::AddFile(const std::u16string& path, const void* data, size_t size, const ItemInfo& info) {
  Entry e;
  e.name = path;
  e.info = info;
  // An empty file normally has no data to code and exists in the header alone; with
  // emptyFilesAsStreams it takes part in a folder like any other file.
  e.hasData = size > 0 || options_.emptyFilesAsStreams;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  e.data.assign(bytes, bytes + size);
  e.size = size;
  return Add(std::move(e));
}

bool ArchiveWriter::AddFile(const std::string& path, const void* data, size_t size, const ItemInfo& info) {
  std::u16string name;
  return Name(path, &name) && AddFile(name, data, size, info);
}

bool ArchiveWriter::AddFileFromPath(const std::u16string& path, const std::string& sourcePath,
                                    const ItemInfo& info) {
  Entry e;
  e.name = path;
  e.info = info;
  // The size is needed before any data is read, because the folder and segment limits are worked
  // out from it. A failure here queues nothing.
  if (!QueryFileSize(sourcePath, &e.size)) {
    error_ = "cannot read " + sourcePath;
    return false;
  }
  e.fromPath = true;
  e.sourcePath = sourcePath;
  e.hasData = e.size > 0 || options_.emptyFilesAsStreams;
  return Add(std::move(e));
}

bool ArchiveWriter::AddFileFromPath(const std::string& path, const std::string& sourcePath, const ItemInfo& info) {
  std::u16string name;
  return Name(path, &name) && AddFileFromPath(name, sourcePath, info);
}

bool ArchiveWriter::AddFolder(const std::u16string& path, const ItemInfo& info) {
  Entry e;
  e.name = path;
  e.info = info;
  e.isFolder = true;
  return Add(std::move(e));
}

bool ArchiveWriter::AddFolder(const std::string& path, const ItemInfo& info) {
  std::u16string name;
  return Name(path, &name) && AddFolder(name, info);
}

bool ArchiveWriter::AddAnti(const std::u16string& path, bool isFolder, const ItemInfo& info) {
  Entry e;
  e.name = path;
  e.info = info;
  e.isFolder = isFolder;
  e.isAnti = true;
  return Add(std::move(e));
}

bool ArchiveWriter::AddAnti(const std::string& path, bool isFolder, const ItemInfo& info) {
  std::u16string name;
  return Name(path, &name) && AddAnti(name, isFolder, info);
}

// The queue is kept, so the same items can be written again, to another path for instance.
// Folders() is emptied first and so doesn't show the records of an earlier write if this one
// breaks off.
bool ArchiveWriter::WriteTo(const std::string& archivePath) {
  error_.clear();
  folders_.clear();
  FILE* file = OpenFileUtf8(archivePath, "wb");
  if (!file) {
    error_ = "cannot create " + archivePath;
    return false;
  }
  bool ok = WriteArchive(file, archivePath);
  // Buffered bytes may reach the disk only on closing, so a failed close fails the write. An error
  // found earlier keeps its own message. The file is closed before it is removed, since Windows
  // normally refuses to delete an open one.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error_ = "cannot finish writing " + archivePath;
  }
  if (!ok) RemoveFileUtf8(archivePath);
  return ok;
}

bool ArchiveWriter::StorageOrder(std::vector<size_t>* order, std::vector<uint64_t>* groups) {
  // Starts with the order of adding and no content groups, which is a complete result for the
  // early returns below.
  order->clear();
  for (size_t i = 0; i < entries_.size(); ++i) order->push_back(i);
  groups->assign(entries_.size(), 0);
  if (!options_.similarityOrder) return true;
  std::set<std::u16string> names;
  for (const Entry& e : entries_)
    if (!names.insert(FoldedName(e.name)).second) return true;

  // Identical content: the same size and CRC64. Only files that share their
  // size with another are read whole; a false match would only cost space.
  std::map<uint64_t, int> sizeCount;
  for (const Entry& e : entries_)
    if (e.hasData) ++sizeCount[e.size];
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> groupOf;
  std::vector<std::string> kinds(entries_.size(), "t");
  std::vector<uint8_t> head;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!e.hasData) continue;
    bool shared = sizeCount[e.size] > 1;
    uint64_t crc = 0;
    if (e.fromPath) {
      // A file whose size is unique can't have a twin, so a null CRC pointer limits the read to
      // its first block.
      if (!ReadContent(e.sourcePath, &head, shared ? &crc : nullptr)) {
        error_ = "cannot read " + e.sourcePath;
        return false;
      }
    } else {
      head.assign(e.data.begin(), e.data.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(e.data.size(), 512)));
      if (shared) crc = lzma_crc64(e.data.data(), e.data.size(), 0);
    }
    kinds[i] = ContentKind(head.data(), head.size());
    if (shared) {
      auto key = std::make_pair(e.size, crc);
      auto it = groupOf.find(key);
      // Groups are numbered from 1, because 0 marks an entry without one. A file that shares only
      // its size with others gets a group of its own.
      if (it == groupOf.end()) it = groupOf.emplace(key, groupOf.size() + 1).first;
      (*groups)[i] = it->second;
    }
  }
  // Runs of files that may trade places: a folder or deletion marker stays
  // where it is, and a run ends where the next file would begin a new folder.
  size_t runStart = 0;
  const MethodChain* runMethod = nullptr;
  // SimilarityOrder sees only the run, so its indices count from the run's start. With from = 3
  // and a result of 1, 0, order[3] becomes 4 and order[4] becomes 3.
  auto sortRun = [&](size_t from, size_t to) {
    if (to - from < 2) return;
    std::vector<OrderItem> items;
    for (size_t i = from; i < to; ++i) items.push_back(OrderItem{entries_[i].name, kinds[i], (*groups)[i]});
    std::vector<size_t> sorted = SimilarityOrder(items);
    for (size_t k = 0; k < sorted.size(); ++k) (*order)[from + k] = from + sorted[k];
  };
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    bool barrier = e.isFolder || e.isAnti;
    // runMethod is null until the run has a file with data. Empty files without a stream never end
    // a run, whatever was set when they were added, and are sorted along with it.
    bool newRun = barrier || (e.hasData && runMethod && (e.newFolder || e.method != *runMethod));
    if (newRun) {
      sortRun(runStart, i);
      // A folder or deletion marker belongs to no run, so the next one starts after it; a file
      // that ends a run is itself the first of the next.
      runStart = barrier ? i + 1 : i;
      runMethod = nullptr;
    }
    if (!barrier && e.hasData) runMethod = &e.method;
  }
  // The last run has no entry after it to close it.
  sortRun(runStart, entries_.size());
  return true;
}

// Works in two passes. The first fills the folders; the second picks segments, dictionary and
// pieces for each. They can't be merged: the second changes a job's dictSize, and the first
// compares job methods with those of the files to decide where a folder starts.
std::vector<FolderJob> ArchiveWriter::FolderJobs(const std::vector<size_t>& order,
                                                 const std::vector<uint64_t>& groups) const {
  // Group the files with data into folders, in storage order.
  std::vector<FolderJob> jobs;
  std::vector<std::vector<uint64_t>> jobGroups;
  for (size_t index : order) {
    const Entry& e = entries_[index];
    if (!e.hasData) continue;
    bool start = jobs.empty() || e.newFolder || e.method != jobs.back().method;
    if (!start && jobs.back().size > 0) {
      // A file larger than the block keeps a folder of its own: nothing joins it.
      uint64_t used = jobs.back().size;
      // With a block size of 100 and 70 used, a file of 40 starts a new folder, as only 30 are
      // left. Testing used first keeps the unsigned subtraction from wrapping after an oversized
      // file. A block size of 0 makes any folder that holds bytes full.
      start = used >= options_.solidBlockSize || e.size > options_.solidBlockSize - used;
    }
    if (start) {
      jobs.push_back(FolderJob{e.method, 0, {}, {}, {}});
      jobGroups.emplace_back();
    }
    jobs.back().size += e.size;
    FolderInput input;
    input.size = e.size;
    if (e.fromPath) input.sourcePath = e.sourcePath;
    else input.bytes = &e.data;
    jobs.back().inputs.push_back(std::move(input));
    jobGroups.back().push_back(groups[index]);
  }
  for (size_t j = 0; j < jobs.size(); ++j) {
    FolderJob& job = jobs[j];
    MethodChain& m = job.method;
    FolderLayout layout{options_.segmentSize, options_.minDictionary};
    if (options_.layoutFor) layout = options_.layoutFor(FolderShape{m, job.inputs.size(), job.size});
    std::vector<uint64_t> segments;
    if (layout.segmentSize > 0 && CanSegment(m) && job.size > layout.segmentSize) {
      std::vector<uint64_t> sizes;
      for (const FolderInput& input : job.inputs) sizes.push_back(input.size);
      segments = SegmentEnds(sizes, jobGroups[j], layout.segmentSize);
    }
    // A segment's decoder needs no more than the segment holds.
    uint64_t largest = job.size;
    // Segment ends are offsets within the folder, so sizes are differences: ends of 16, 30 and 50
    // give 16, 14 and 20, and the dictionary is fitted to 20.
    if (!segments.empty()) {
      largest = 0;
      for (size_t k = 0; k < segments.size(); ++k)
        largest = std::max(largest, segments[k] - (k ? segments[k - 1] : 0));
    }
    m.dictSize = UnitDictionarySize(m, largest, layout.minDictionary, options_.fitDictionaries);
    if (!CanSegment(m)) continue;
    if (segments.empty()) segments.push_back(job.size);
    // A folder that needs no cutting keeps segmentEnds empty. Only such a folder can get the BCJ2
    // alternative, which is copied after the dictionary was set and so uses the same size.
    if (segments.size() == 1 && (options_.pieceSize == 0 || job.size <= options_.pieceSize)) {
      if (options_.tryBcj2 && m.filters.size() == 1 && m.filters[0] == Filter{FilterKind::Bcj, 0}) {
        job.hasAlternative = true;
        job.alternative = m;
        job.alternative.filters.clear();
        job.alternative.UseBcj2();
      }
      continue;
    }
    job.primeSize = options_.primeSize;
    // Pieces restart at each segment, so a segment's first piece never continues the one before. A
    // folder of one segment can still be cut: 100 MiB in 48 MiB pieces ends at 48, 96 and 100 MiB.
    for (size_t k = 0; k < segments.size(); ++k)
      AddPieces(k ? segments[k - 1] : 0, segments[k], options_.pieceSize, &job.segmentEnds, &job.continues);
  }
  return jobs;
}

bool ArchiveWriter::WriteArchive(FILE* file, const std::string& archivePath) {
  WriteStatus status;
  auto fail = [&]() {
    error_ = status.error.empty() ? "cannot write " + archivePath : status.error;
    return false;
  };
  // The signature header is written last, once the next header's place is known.
  const std::vector<uint8_t> placeholder(32, 0);
  if (std::fwrite(placeholder.data(), 1, placeholder.size(), file) != placeholder.size()) return fail();
  FileSink sink(file, &status);

  std::vector<FolderRecord> folders;
  BatchSettings batch;
  batch.threads = options_.threads;
  batch.scratchBase = archivePath;
  batch.startThread = options_.startThread;
  if (options_.progress) {
    uint64_t total = 0;
    for (const Entry& e : entries_) total += e.hasData ? e.size : 0;
    batch.progress = [&](uint64_t done) { options_.progress(done, total); };
  }
  std::vector<size_t> order;
  std::vector<uint64_t> groups;
  // StorageOrder has set error_ itself; going through fail() would replace its message with the
  // general one.
  if (!StorageOrder(&order, &groups)) return false;
  if (!EncodeFolders(FolderJobs(order, groups), batch, &sink, &folders, &status)) return fail();

  std::vector<uint8_t> nextHeader;
  if (!entries_.empty()) {
    std::vector<HeaderItem> items;
    // Items must be listed in the same order the folder jobs were built from, since the format
    // matches streams to items by position alone.
    for (size_t index : order) {
      const Entry& e = entries_[index];
      HeaderItem item;
      item.name = e.name;
      item.hasStream = e.hasData;
      item.isFolder = e.isFolder;
      item.isAnti = e.isAnti;
      item.hasAttributes = e.info.hasAttributes;
      item.attributes = e.info.attributes;
      item.hasModified = e.info.hasModified;
      item.modified = e.info.modified;
      items.push_back(std::move(item));
    }
    HeaderLayout layout;
    layout.folderCrcs = options_.folderCrcs;
    layout.packCrcs = options_.packCrcs;
    layout.dummyPadding = options_.dummyPadding;
    nextHeader = BuildHeader(items, folders, layout);
    if (options_.encodeHeader) {
      if (options_.headerMethod.bcj2) {
        status.Fail("the header cannot be coded with BCJ2");
        return fail();
      }
      // Taken before the encoder writes, because the descriptor has to state where the packed
      // header begins.
      uint64_t packPos = sink.Offset();
      FolderEncoder encoder(options_.headerMethod, nextHeader.size(), &sink, archivePath + ".header", &status);
      FolderRecord record;
      if (!encoder.Start() || !encoder.Write(nextHeader.data(), nextHeader.size()) || !encoder.Finish(&record))
        return fail();
      // From here on the next header is the short descriptor, so the offset, size and CRC in the
      // signature header refer to it and not to the packed header.
      nextHeader = BuildEncodedHeaderDescriptor(record, packPos);
    }
  }
  // An archive without items has no next header at all (size 0).
  uint64_t nextHeaderOffset = nextHeader.empty() ? 0 : sink.Offset();
  if (!sink.Write(nextHeader.data(), nextHeader.size())) return fail();
  std::vector<uint8_t> signature = BuildSignatureHeader(nextHeaderOffset, nextHeader.size(),
                                                        lzma_crc32(nextHeader.data(), nextHeader.size(), 0));
  // Overwrites the placeholder only after everything else has been written, so a write that breaks
  // off earlier leaves zeros there and no valid signature.
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
      std::fwrite(signature.data(), 1, signature.size(), file) != signature.size())
    return fail();
  folders_ = std::move(folders);
  return true;
}

}  // namespace archive_writer
