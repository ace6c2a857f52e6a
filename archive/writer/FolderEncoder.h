#pragma once
// Encodes the data of one folder straight into the archive file through the
// folder's method chain and describes the result for the header.
#include <memory>
#include <string>
#include <vector>

#include "archive/writer/Bcj2Encoder.h"
#include "archive/writer/ByteSink.h"
#include "archive/writer/FolderRecord.h"
#include "archive/writer/LzmaStage.h"
#include "archive/writer/MethodChain.h"

namespace archive_writer {

// Fills in the coders, wiring and unpack sizes of a folder of size bytes coded
// by chain without BCJ2 (its compressor, then its filters).
void DescribePlainFolder(const MethodChain& chain, uint64_t size, FolderRecord* record);

// Whether a folder coded by chain can be written as segments: LZMA2 after no
// filter or after the x86 branch converter alone (which the writer runs itself: X86Filter).
bool CanSegment(const MethodChain& chain);

// One piece of a folder coded in pieces: size bytes already through the
// chain's filters, LZMA2-compressed on their own into *out, so that the pieces
// joined are one valid LZMA2 stream. With prime 0 the piece begins with a chunk
// that resets the dictionary; otherwise the prime bytes before data (the
// stream's bytes just before the piece) are the encoder's preset dictionary and
// the piece begins with a state reset only, its matches reaching into them.
// Only the last keeps the end byte. The dictionary is the chain's.
bool CompressSegment(const MethodChain& chain, const uint8_t* data, size_t prime, size_t size, bool last,
                     std::vector<uint8_t>* out, std::string* error);

// The dictionary of a BCJ2 call or jump stream of size bytes (LZMA, level 6):
// no larger than the stream, from 4 KiB up to the preset's 8 MiB, so a small
// folder's streams cost their encoder and decoder no more.
uint32_t SideStreamDictionary(uint64_t size);

// The dictionary size a chain's LZMA or LZMA2 coder uses: its own, or its preset's.
uint32_t ChainDictionary(const MethodChain& chain);

class FolderEncoder {
 public:
  // size: the exact number of bytes Write will receive. scratchBase: a path
  // prefix for the scratch files BCJ2 needs.
  FolderEncoder(const MethodChain& chain, uint64_t size, CountingSink* out, std::string scratchBase,
                WriteStatus* status);
  bool Start();
  bool Write(const uint8_t* data, size_t size);
  // Finishes the streams, writes the remaining pack streams and fills in the
  // coders, wiring, sizes and CRCs (not the substreams).
  bool Finish(FolderRecord* record);

 private:
  // A stage that sends its input through the chain's filters and compressor into
  // next (a BCJ2 side stream: the compressor alone, shaped for 32-bit values);
  // null for plain Copy, or with status set on failure.
  std::unique_ptr<ByteSink> MakeCompressor(const MethodChain& chain, bool sideStream, uint64_t size, ByteSink* next,
                                           std::vector<std::unique_ptr<ByteSink>>* keep);
  bool WritePackStream(ByteSink* head, TempFile* source, FolderRecord* record);

  MethodChain chain_;
  uint64_t size_;
  CountingSink* out_;
  std::string scratchBase_;
  WriteStatus* status_;
  uint32_t crc_ = 0;
  uint64_t written_ = 0;
  uint64_t packStart_ = 0;
  std::vector<std::unique_ptr<ByteSink>> stages_;  // owned pipeline stages, upstream last
  ByteSink* head_ = nullptr;
  std::unique_ptr<TempFile> call_, jump_, rc_;
  Bcj2Encoder* bcj2_ = nullptr;
};

}  // namespace archive_writer
