#include "archive/writer/ArchiveWriter.h"

#include <lzma.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "archive/writer/ByteSink.h"
#include "archive/writer/FolderBatch.h"
#include "archive/writer/FolderEncoder.h"
#include "archive/writer/HeaderWriter.h"
#include "archive/writer/Utf.h"

namespace archive_writer {

namespace {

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
  while (size < dataSize && size < presetSize) {
    uint64_t between = size / 2 * 3;
    size = between >= dataSize ? between : size * 2;
  }
  return size < presetSize ? static_cast<uint32_t>(size) : presetSize;
}

}  // namespace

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

bool ArchiveWriter::WriteTo(const std::string& archivePath) {
  error_.clear();
  folders_.clear();
  FILE* file = OpenFileUtf8(archivePath, "wb");
  if (!file) {
    error_ = "cannot create " + archivePath;
    return false;
  }
  bool ok = WriteArchive(file, archivePath);
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error_ = "cannot finish writing " + archivePath;
  }
  if (!ok) RemoveFileUtf8(archivePath);
  return ok;
}

std::vector<FolderJob> ArchiveWriter::FolderJobs() const {
  // Group the files with data into folders, in item order.
  std::vector<FolderJob> jobs;
  for (const Entry& e : entries_) {
    if (!e.hasData) continue;
    bool start = jobs.empty() || e.newFolder || e.method != jobs.back().method;
    if (!start && jobs.back().size > 0) {
      // A file larger than the block keeps a folder of its own: nothing joins it.
      uint64_t used = jobs.back().size;
      start = used >= options_.solidBlockSize || e.size > options_.solidBlockSize - used;
    }
    if (start) jobs.push_back(FolderJob{e.method, 0, {}});
    jobs.back().size += e.size;
    FolderInput input;
    input.size = e.size;
    if (e.fromPath) input.sourcePath = e.sourcePath;
    else input.bytes = &e.data;
    jobs.back().inputs.push_back(std::move(input));
  }
  if (options_.fitDictionaries) {
    for (FolderJob& job : jobs) {
      MethodChain& m = job.method;
      if (m.compressor == Compressor::Copy || m.dictSize != 0) continue;
      lzma_options_lzma preset{};
      if (lzma_lzma_preset(&preset, m.preset) != 0) continue;  // the encoder reports the bad preset
      m.dictSize = FittedDictionarySize(job.size, preset.dict_size);
    }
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
  if (options_.progress) {
    uint64_t total = 0;
    for (const Entry& e : entries_) total += e.hasData ? e.size : 0;
    batch.progress = [&](uint64_t done) { options_.progress(done, total); };
  }
  if (!EncodeFolders(FolderJobs(), batch, &sink, &folders, &status)) return fail();

  std::vector<uint8_t> nextHeader;
  if (!entries_.empty()) {
    std::vector<HeaderItem> items;
    for (const Entry& e : entries_) {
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
      uint64_t packPos = sink.Offset();
      FolderEncoder encoder(options_.headerMethod, nextHeader.size(), &sink, archivePath + ".header", &status);
      FolderRecord record;
      if (!encoder.Start() || !encoder.Write(nextHeader.data(), nextHeader.size()) || !encoder.Finish(&record))
        return fail();
      nextHeader = BuildEncodedHeaderDescriptor(record, packPos);
    }
  }
  // An archive without items has no next header at all (size 0).
  uint64_t nextHeaderOffset = nextHeader.empty() ? 0 : sink.Offset();
  if (!sink.Write(nextHeader.data(), nextHeader.size())) return fail();
  std::vector<uint8_t> signature = BuildSignatureHeader(nextHeaderOffset, nextHeader.size(),
                                                        lzma_crc32(nextHeader.data(), nextHeader.size(), 0));
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
      std::fwrite(signature.data(), 1, signature.size(), file) != signature.size())
    return fail();
  folders_ = std::move(folders);
  return true;
}

}  // namespace archive_writer
