#pragma once
// Parsing of the 7z header structures (streams info, folders, substreams, files
// info) into an ArchiveModel, with every count bounded by the bytes that could
// hold it and every index and sum checked, before anything is allocated. Lists
// grow as their entries are read, and every allocation is charged to the
// archive's HeaderBudget, so a forged header costs memory in proportion to the
// archive's own bytes and no more.
#include "archive/ArchiveModel.h"
#include "archive/ByteReader.h"

// What reading the headers of one archive may allocate in all: the decoded
// header buffers, the model and the temporary vectors, freed or not. A real
// header needs a few hundred bytes of memory per byte of archive at most (see
// kHeaderBudgetPerByte), so whatever asks for more is damage.
class HeaderBudget {
 public:
  explicit HeaderBudget(uint64_t bytes) : left_(bytes) {}
  // The budget of an archive of the given size (signature header to the end of
  // the next header): kHeaderBudgetFloor plus kHeaderBudgetPerByte for each byte.
  static HeaderBudget ForArchive(uint64_t archiveBytes);
  bool Spend(uint64_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  uint64_t Left() const { return left_; }

 private:
  uint64_t left_;
};

enum class ParseStatus {
  kOk,
  kHeadersError,         // malformed or inconsistent
  kUnsupportedFeature,   // well-formed, but uses something this reader does not read
  kOutOfMemory,
};

// A StreamsInfo block; the reader stands after its introducing id. Folder graphs
// are validated, substreams filled in (one per folder when the block has none).
ParseStatus ParseStreamsInfo(ByteReader& reader, StreamsInfo& streams, HeaderBudget& budget);

// A plain header; the reader stands after the kHeader id and the header must end
// exactly at the reader's end. Items are mapped onto the substreams.
ParseStatus ParseHeader(ByteReader& reader, ArchiveModel& model, HeaderBudget& budget);

// The pack streams must lie between the signature header and the next header.
bool PackStreamsFit(const StreamsInfo& streams, uint64_t nextHeaderOffset);

// Index of the coder that owns a folder-wide out-stream or in-stream.
uint32_t CoderOfOutStream(const FolderInfo& folder, uint32_t outIndex);
uint32_t FirstInStreamOf(const FolderInfo& folder, uint32_t coderIndex);
uint32_t FirstOutStreamOf(const FolderInfo& folder, uint32_t coderIndex);
// The bind pair that feeds in-stream inIndex, or -1 when a pack stream feeds it.
int BindPairForInStream(const FolderInfo& folder, uint32_t inIndex);
// The position of inIndex among the folder's pack streams, or -1.
int PackedIndexOfInStream(const FolderInfo& folder, uint32_t inIndex);
