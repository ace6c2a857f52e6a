#include "archive/writer/EncodeMemory.h"

#include <lzma.h>

#include <algorithm>

#include "archive/writer/FolderBatch.h"
#include "archive/writer/FolderEncoder.h"

namespace archive_writer {

namespace {

// The LzmaStage's output buffer of a folder coded as a stream.
constexpr uint64_t kStageBuffer = 1 << 16;

uint64_t CoderMemory(const MethodChain& chain, uint32_t dictionary) {
  if (chain.compressor == Compressor::Copy) return 0;
  lzma_options_lzma lzma{};
  if (lzma_lzma_preset(&lzma, chain.preset) != 0) return 0;
  if (dictionary != 0) lzma.dict_size = dictionary;
  // The branch converters and delta hold a few bytes each: the compressor's
  // match finder is what counts.
  lzma_filter filters[2] = {{chain.compressor == Compressor::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &lzma},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t usage = lzma_raw_encoder_memusage(filters);
  return usage == UINT64_MAX ? 0 : usage;
}

}  // namespace

EncodeMemory EstimateEncodeMemory(const MethodChain& chain, uint64_t dataBytes, const WriterOptions& options) {
  EncodeMemory memory;
  bool segmented = options.segmentSize > 0 && CanSegment(chain) && dataBytes > options.segmentSize;
  uint64_t unit = segmented ? options.segmentSize : dataBytes;
  memory.encoder = CoderMemory(chain, UnitDictionarySize(chain, unit, options));
  if (memory.encoder == 0 && chain.compressor != Compressor::Copy) return EncodeMemory();
  MethodChain coded = chain;
  if (coded.dictSize == 0) coded.dictSize = UnitDictionarySize(chain, unit, options);
  uint64_t dictionary = ChainDictionary(coded);
  if (CanSegment(chain) && options.pieceSize > 0 && unit > options.pieceSize) {
    // Pieces: a worker's piece holds the window before it, the piece and its
    // output; the calling thread the window and the piece it cuts, and the one
    // piece that may wait for a worker.
    uint64_t piece = options.pieceSize;
    uint64_t window = options.primeSize > 0 ? std::min(dictionary, options.primeSize) : dictionary;
    uint64_t input = std::min(window, unit - piece) + piece;
    uint64_t output = lzma_block_buffer_bound(static_cast<size_t>(piece)) + 1;
    memory.perThread = memory.encoder + input + output;
    memory.calling = 2 * input + output + kReadChunk;
  } else if (segmented) {
    // A worker coding a segment holds its input and an output buffer of the
    // bound's size; each further unit in flight holds one of the two.
    uint64_t output = lzma_block_buffer_bound(static_cast<size_t>(unit)) + 1;
    memory.perThread = memory.encoder + unit + kUnitsPerWorker * output;
    memory.calling = unit + kReadChunk;
  } else {
    // Whole folders stream from their files into scratch files.
    memory.perThread = memory.encoder + kReadChunk + kStageBuffer;
    memory.calling = kReadChunk;
  }
  bool bcjAlone = chain.filters.size() == 1 && chain.filters[0].kind == FilterKind::Bcj;
  bool onePiece = !segmented && (options.pieceSize == 0 || unit <= options.pieceSize);
  if (options.tryBcj2 && bcjAlone && CanSegment(chain) && onePiece) {
    // The BCJ2 trial of a folder in one piece: its main encoder still holds
    // its match finder while the call and jump streams (each at most the
    // folder's size) are compressed.
    uint64_t trial =
        memory.encoder + CoderMemory(MethodChain::Lzma(6), SideStreamDictionary(unit)) + kReadChunk + 4 * kStageBuffer;
    memory.perThread = std::max(memory.perThread, trial);
  }
  return memory;
}

}  // namespace archive_writer
