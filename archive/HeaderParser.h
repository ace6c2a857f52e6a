#pragma once
// Parsing of the 7z header structures (streams info, folders, substreams, files
// info) into an ArchiveModel, with every count bounded by the bytes that could
// hold it and every index and sum checked, before anything is allocated.
#include "archive/ArchiveModel.h"
#include "archive/ByteReader.h"

enum class ParseStatus {
  kOk,
  kHeadersError,         // malformed or inconsistent
  kUnsupportedFeature,   // well-formed, but uses something this reader does not read
  kOutOfMemory,
};

// A StreamsInfo block; the reader stands after its introducing id. Folder graphs
// are validated, substreams filled in (one per folder when the block has none).
ParseStatus ParseStreamsInfo(ByteReader& reader, StreamsInfo& streams);

// A plain header; the reader stands after the kHeader id and the header must end
// exactly at the reader's end. Items are mapped onto the substreams.
ParseStatus ParseHeader(ByteReader& reader, ArchiveModel& model);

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
