#pragma once
// Builds the pull graph that decodes one folder and reads its main out-stream.
// Filters over LZMA or LZMA2 join that decoder's liblzma chain; filters over
// anything else run over it through the LZMA2 wrapper. Whether a folder can be
// decoded (known methods, their stream counts and properties, liblzma's consent,
// the memory limit) is decided here, when the graph is built.
#include <lzma.h>

#include "archive/ArchiveModel.h"
#include "archive/DecodeSource.h"

// Lets the caller restrict the methods to those it registered.
typedef bool (*MethodFilter)(void* context, uint64_t methodId);

struct DecoderSettings {
  uint64_t memoryLimit;   // for liblzma's decoders (dictionaries), per chain
  MethodFilter filter;    // null: every method this reader knows
  void* filterContext;
  const lzma_allocator* allocator = nullptr;  // for the decoders' memory; null: malloc
};

// Supplies a folder's pack streams when they are not read from the file in
// place (the decode-ahead feeds them to its threads).
class PackInputs {
 public:
  virtual ~PackInputs() {}
  // A source of the `size` bytes at file offset `offset`; empty when out of memory.
  virtual Owned<Source> OpenPack(uint64_t offset, uint64_t size) = 0;
};

class FolderDecoder : public Source {
 public:
  FolderDecoder() : largestDictionary_(0) {}
  FolderDecoder(const FolderDecoder&) = delete;
  FolderDecoder& operator=(const FolderDecoder&) = delete;

  // dataStart: file offset of the end of the signature header (pack positions
  // count from there). Pack streams are read from `stream` unless `inputs` is
  // given.
  DecodeStatus Init(InStream* stream, uint64_t dataStart, const StreamsInfo& streams, uint32_t folderIndex,
                    const DecoderSettings& settings, PackInputs* inputs = nullptr);
  // The folder's main out-stream; only after Init succeeded.
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override {
    return root_->Read(buffer, size, produced);
  }
  void Reset() {
    root_.Reset();
    largestDictionary_ = 0;
  }
  // The largest dictionary of the folder's LZMA and LZMA2 decoders (after Init).
  uint64_t LargestDictionary() const { return largestDictionary_; }

 private:
  Owned<Source> root_;
  uint64_t largestDictionary_;
};

// True for the ids this reader can decode (before stream counts and properties).
bool IsKnownMethod(uint64_t methodId);

// A folder whose output is one LZMA2 stream over its one pack stream, alone or
// under one Delta or branch filter: the shape whose stream the decode-ahead can
// split at its dictionary resets. False for any other shape, and when the
// folder's own decoder would be refused (methods, properties, memory limit).
struct Lzma2Shape {
  bool hasFilter;
  uint32_t filterCoder;
  uint64_t lzma2Size;   // the LZMA2 stream's output
  uint64_t dictionary;  // the folder's, no larger than that output
};
bool FindLzma2Shape(const FolderInfo& folder, const DecoderSettings& settings, Lzma2Shape* shape);
// The folder's filter over `input`, the LZMA2 stream's output.
DecodeStatus BuildFilterOver(const FolderInfo& folder, const Lzma2Shape& shape, Owned<Source> input,
                             Owned<Source>* result);
