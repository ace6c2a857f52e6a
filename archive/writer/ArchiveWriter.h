#pragma once
// Writes 7z archives: for the installer builder and as test material for the
// reader. Portable (native and Windows builds) and free to use the standard
// library: it never goes into the stub.
//
// Usage:
//   archive_writer::WriterOptions options;             // LZMA2, one solid block, encoded header
//   archive_writer::ArchiveWriter writer(options);
//   writer.AddFolder("bin");
//   writer.SetMethod(MethodChain::Lzma2().UseBcj2());  // files added from here on
//   writer.AddFileFromPath("bin/setup.exe", "/path/on/disk/setup.exe", info);
//   writer.AddFile(u"readme.txt", text.data(), text.size());
//   if (!writer.WriteTo("out.7z")) puts(writer.LastError().c_str());
//
// Items keep the order they were added in, unless similarityOrder is set (see
// there). Files with data go into folders (the format's compression units) in
// that order: a new folder starts when the method changes, after
// StartNewFolder, and when the next file would take the current folder past
// the solid block size. With a segment size, a larger LZMA2 folder is coded as
// segments on as many threads, joined into one LZMA2 stream. AddFile copies its bytes; payloads
// given by path are read in chunks while the archive is written, so their size
// is not bounded by memory; a file whose size changes between AddFileFromPath
// and WriteTo fails the write. With threads above 1, folders are encoded at the
// same time into scratch files beside the archive and copied in in order.
// WriteTo streams the archive to its file; on failure it removes the partial file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/writer/FolderBatch.h"
#include "archive/writer/FolderRecord.h"
#include "archive/writer/MethodChain.h"

namespace archive_writer {

// Optional per-item properties. Times are Windows FILETIME values (100 ns units
// since 1601-01-01 UTC); attributes are Windows attribute bits, with the POSIX
// mode in the high 16 bits when 0x8000 is set.
struct ItemInfo {
  bool hasAttributes = false;
  uint32_t attributes = 0;
  bool hasModified = false;
  uint64_t modified = 0;

  static ItemInfo With(uint32_t attributes, uint64_t modified) {
    ItemInfo info;
    info.hasAttributes = true;
    info.attributes = attributes;
    info.hasModified = true;
    info.modified = modified;
    return info;
  }
};

// What one folder holds, for a layout chosen folder by folder.
struct FolderShape {
  MethodChain method;   // as set for its files (no dictionary fitted yet)
  size_t files = 0;     // files with data
  uint64_t bytes = 0;   // their bytes
};

// How one folder is coded: segments of at most segmentSize (0: none) and a
// dictionary of at least minDictionary (0: the preset's), both as in
// WriterOptions.
struct FolderLayout {
  uint64_t segmentSize = 0;
  uint32_t minDictionary = 0;
};

struct WriterOptions {
  MethodChain method = MethodChain::Lzma2();  // for files added before any SetMethod
  // Largest amount of file data per folder; 0 puts every file into a folder of
  // its own (non-solid). A single larger file still gets one folder.
  uint64_t solidBlockSize = UINT64_MAX;
  bool encodeHeader = true;                         // store the header packed
  MethodChain headerMethod = MethodChain::Lzma2();  // for the packed header (BCJ2 is not allowed)
  bool folderCrcs = false;        // CRCs in the coders info rather than with the substreams
  bool packCrcs = false;          // also store CRCs of the packed streams
  bool emptyFilesAsStreams = false;  // zero-length files as empty substreams, not empty-stream items
  uint32_t dummyPadding = 0;      // bytes of a padding property before the names
  // Give each LZMA/LZMA2 folder without a set dictionary size the smallest one
  // that holds its data, up to the preset's (less memory to encode and decode).
  bool fitDictionaries = false;
  // Folders and segments encoded at once, each on a thread of its own; the
  // archive's bytes do not depend on it. 0 or 1: one after another on the
  // calling thread.
  unsigned threads = 1;
  // 0: every folder is one LZMA2 stream coded in one go. Otherwise an LZMA2
  // folder (after no filter or after BCJ alone) larger than this is cut into
  // segments of at most this many bytes, each begun with a dictionary reset and
  // compressed on its own: a reader can decode them on several threads, and
  // every reader still sees one stream. Cuts fall between files where they can
  // (see SegmentEnds), never between identical files that fit together.
  uint64_t segmentSize = 0;
  // LZMA2 folders without a dictionary size of their own get at least this one
  // (0: the preset's). With fitDictionaries it is still cut down to what the
  // folder, or its largest segment, holds.
  uint32_t minDictionary = 0;
  // Called once a folder, in folder order, on the calling thread: its layout.
  // Empty: segmentSize and minDictionary for every folder.
  std::function<FolderLayout(const FolderShape&)> layoutFor;
  // 0: a segment (or an unsegmented folder) is coded by one encoder. Otherwise
  // an LZMA2 folder CanSegment accepts is coded in pieces of at most this many
  // bytes, each on a thread of its own with the window before it as its
  // preset dictionary: the window spans the pieces and a reader sees the
  // segments alone. The bytes depend on it, never on the threads.
  uint64_t pieceSize = 0;
  // At most this many bytes before a piece are its preset dictionary (0: as
  // many as the dictionary holds): reading them in is what a piece costs on
  // top of its own bytes, and matches further back are rare.
  uint64_t primeSize = 0;
  // An LZMA2 folder behind the BCJ filter alone that is coded in one piece is
  // also coded with BCJ2 (on a thread of its own), and the smaller is kept.
  bool tryBcj2 = false;
  // Store files in an order that compresses better: within each run of files
  // of one method (between method changes, StartNewFolder and the folders and
  // deletion markers, which keep their places) files of identical content
  // follow each other and similar files sit together (SimilarityOrder). The
  // order depends on the names and contents only. Left as added when two items
  // share a name, since the later one must stay later.
  bool similarityOrder = false;
  // Called on the thread that called WriteTo, now and then while folders are
  // encoded: file bytes encoded so far and in all.
  std::function<void(uint64_t done, uint64_t total)> progress;
  ThreadStarter startThread;  // empty: std::thread
};

// Pieces of the installer's layout and the window each reads before it: a
// piece first reads those bytes into its match finder, which costs about what
// coding as many bytes does. 48 MiB pieces put a 256 MiB payload of two
// blocks on seven threads in one round; 16 MiB before each keep the build
// within twice the time of 16 MiB segments at +0.22 % of the bench payload
// against 32 MiB (see docs/performance.md, "Layout by cost").
constexpr uint64_t kInstallerPieceSize = 48ull << 20;
constexpr uint64_t kInstallerPrimeSize = 16ull << 20;
// The layout the installer builder uses (see README, "Why the defaults"): by
// default 16 MiB segments, so that a 64 MiB payload is decoded by at least
// four threads and 1 GiB by sixteen for about 1 % of size; a dictionary as
// large as a segment, which a segment's decoder needs anyway; copies and
// similar files together; x86 code with BCJ2 where that is smaller.
constexpr uint64_t kInstallerSegmentSize = 16ull << 20;
constexpr uint32_t kInstallerDictionary = 16u << 20;
// Larger segments get larger dictionaries up to level 9's, the largest of
// liblzma's presets: each encoder thread already needs about ten times its
// dictionary.
constexpr uint32_t kInstallerMaxDictionary = 64u << 20;
// segmentSize 0: every folder one stream, with the level's own dictionary.
// Otherwise segments of that size and a dictionary of at least
// min(segmentSize, kInstallerMaxDictionary), cut down by fitDictionaries.
void UseInstallerLayout(WriterOptions* options, uint64_t segmentSize);

// The dictionary size a folder coded by m is stored with when its largest unit
// (the folder, or its largest segment) is largestUnit bytes; 0 for the preset's.
uint32_t UnitDictionarySize(const MethodChain& m, uint64_t largestUnit, const WriterOptions& options);
uint32_t UnitDictionarySize(const MethodChain& m, uint64_t largestUnit, uint32_t minDictionary, bool fit);

// The ends of the pieces of a segment [from, to) and for each whether it
// continues the one before: cut every pieceSize bytes (0: never).
void AddPieces(uint64_t from, uint64_t to, uint64_t pieceSize, std::vector<uint64_t>* ends,
               std::vector<bool>* continues);

class ArchiveWriter {
 public:
  explicit ArchiveWriter(WriterOptions options = WriterOptions());

  // The method for files added from now on.
  void SetMethod(const MethodChain& method);
  // The next file with data begins a new folder even if the method is unchanged.
  void StartNewFolder();

  // Paths are stored as given (relative, '/' or '\' as separator). UTF-8 paths
  // must be well-formed and no path may contain NUL; the Add calls return false
  // (see LastError) otherwise.
  bool AddFile(const std::string& path, const void* data, size_t size, const ItemInfo& info = ItemInfo());
  bool AddFile(const std::u16string& path, const void* data, size_t size, const ItemInfo& info = ItemInfo());
  // Data read from sourcePath (UTF-8) at WriteTo; its size is taken now.
  bool AddFileFromPath(const std::string& path, const std::string& sourcePath, const ItemInfo& info = ItemInfo());
  bool AddFileFromPath(const std::u16string& path, const std::string& sourcePath,
                       const ItemInfo& info = ItemInfo());
  bool AddFolder(const std::string& path, const ItemInfo& info = ItemInfo());
  bool AddFolder(const std::u16string& path, const ItemInfo& info = ItemInfo());
  // A deletion marker for a file or a folder.
  bool AddAnti(const std::string& path, bool isFolder, const ItemInfo& info = ItemInfo());
  bool AddAnti(const std::u16string& path, bool isFolder, const ItemInfo& info = ItemInfo());

  bool WriteTo(const std::string& archivePath);
  const std::string& LastError() const { return error_; }

  // The folders the last successful WriteTo wrote: coders, stream sizes and
  // CRCs (for tests and the builder's report).
  const std::vector<FolderRecord>& Folders() const { return folders_; }

 private:
  struct Entry {
    std::u16string name;
    bool isFolder = false;
    bool isAnti = false;
    ItemInfo info;
    bool hasData = false;
    std::vector<uint8_t> data;
    std::string sourcePath;
    bool fromPath = false;
    uint64_t size = 0;
    MethodChain method;
    bool newFolder = false;
  };
  bool Name(const std::string& utf8, std::u16string* out);
  bool Add(Entry entry);
  bool WriteArchive(FILE* file, const std::string& archivePath);
  // The order the items are stored in (indices into entries_), and for each
  // entry its content group (equal non-zero: identical bytes).
  bool StorageOrder(std::vector<size_t>* order, std::vector<uint64_t>* groups);
  std::vector<FolderJob> FolderJobs(const std::vector<size_t>& order, const std::vector<uint64_t>& groups) const;

  WriterOptions options_;
  MethodChain method_;
  bool newFolderPending_ = false;
  std::vector<Entry> entries_;
  std::string error_;
  std::vector<FolderRecord> folders_;
};

}  // namespace archive_writer
