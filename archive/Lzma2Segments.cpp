#include "archive/Lzma2Segments.h"

#include <lzma.h>

#include <new>
#include <utility>

#include "archive/LzmaSource.h"

// Groups the segments, in order, into units of at least minUnit bytes.
class Lzma2Plan::Grouper {
 public:
  Grouper(uint64_t dictionary, uint64_t minUnit)
      : dictionary_(dictionary), minUnit_(minUnit), unitPack_(0), unitOut_(0), segmentOut_(0), largest_(0) {}

  // A segment starts at pack position `pack`, output position `out`.
  bool SegmentStarts(Lzma2Plan* plan, uint64_t pack, uint64_t out) {
    EndSegment(out);
    if (out - unitOut_ < minUnit_) return true;
    if (!Emit(plan, pack - unitPack_, out - unitOut_, false)) return false;
    unitPack_ = pack;
    unitOut_ = out;
    largest_ = 0;
    return true;
  }
  bool Found() const { return segmentOut_ > 0; }

  // The last unit runs to the stream's end.
  bool Finish(Lzma2Plan* plan, uint64_t packSize, uint64_t out) {
    EndSegment(out);
    return Emit(plan, packSize - unitPack_, out - unitOut_, true);
  }

  uint64_t UnitPack() const { return unitPack_; }
  uint64_t UnitOut() const { return unitOut_; }
  uint64_t Dictionary() const {
    // No match reaches back past its segment's start, so the largest segment bounds the window;
    // the lower limit is liblzma's smallest dictionary.
    uint64_t dict = largest_ < dictionary_ ? largest_ : dictionary_;
    return dict < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dict;
  }

 private:
  void EndSegment(uint64_t out) {
    if (out - segmentOut_ > largest_) largest_ = out - segmentOut_;
    segmentOut_ = out;
  }
  bool Emit(Lzma2Plan* plan, uint64_t packSize, uint64_t unpackSize, bool last);

  uint64_t dictionary_;
  uint64_t minUnit_;
  uint64_t unitPack_;
  uint64_t unitOut_;
  uint64_t segmentOut_;
  uint64_t largest_;  // segment of the unit being grouped
};

bool Lzma2Plan::Add(const SegmentUnit& unit) {
  // units_.Size() is the capacity and count_ the entries in use; a failed Resize leaves the
  // earlier units in place.
  if (count_ == units_.Size() && !units_.Resize(count_ == 0 ? 16 : 2 * units_.Size())) return false;
  units_[count_++] = unit;
  return true;
}

bool Lzma2Plan::Grouper::Emit(Lzma2Plan* plan, uint64_t packSize, uint64_t unpackSize, bool last) {
  SegmentUnit unit = {unitPack_, packSize, unpackSize, Dictionary(), last};
  // A short tail joins the unit before it.
  if (last && unpackSize < minUnit_ && plan->count_ > 0) {
    SegmentUnit& previous = plan->units_[plan->count_ - 1];
    previous.packSize += packSize;
    previous.unpackSize += unpackSize;
    if (unit.dictionary > previous.dictionary) previous.dictionary = unit.dictionary;
    previous.last = true;
    return true;
  }
  return plan->Add(unit);
}

// The chunk headers of one stream, from a buffer. While the chunks are small
// one read brings in the headers of many; after a large chunk only the next
// header is read, since a full buffer would bring in data the walk skips.
class Lzma2Plan::HeaderReader {
 public:
  static constexpr uint32_t kLongestHeader = 6;

  HeaderReader(InStream* stream, uint64_t offset, uint64_t packSize, WalkBreak* check, uint32_t* reads)
      : stream_(stream), offset_(offset), packSize_(packSize), check_(check), reads_(reads), start_(0), filled_(0) {}
  bool Allocate() { return buffer_.Allocate(kReadAhead); }

  // The header bytes at `pack` (from the stream's start): kLongestHeader, or
  // what is left of the stream. False when the medium fails or the check
  // stops the walk.
  bool At(uint64_t pack, bool smallChunks, const uint8_t** bytes, uint32_t* size) {
    uint64_t left = packSize_ - pack;
    uint32_t want = left < kLongestHeader ? static_cast<uint32_t>(left) : kLongestHeader;
    if (pack < start_ || pack + want > start_ + filled_) {
      if (check_ && check_->Check() != 0) return false;
      uint32_t span = smallChunks ? kReadAhead : kLongestHeader;
      if (span > left) span = static_cast<uint32_t>(left);
      if (span == 0 || !ReadAt(stream_, offset_ + pack, buffer_.Ptr(), span)) return false;
      (*reads_)++;
      start_ = pack;
      filled_ = span;
    }
    *bytes = buffer_.Ptr() + (pack - start_);
    *size = want;
    return true;
  }

 private:
  InStream* stream_;
  uint64_t offset_;
  uint64_t packSize_;
  WalkBreak* check_;
  uint32_t* reads_;
  OwnedArray<uint8_t> buffer_;
  uint64_t start_;   // stream position of buffer_[0]
  uint32_t filled_;  // bytes of buffer_ read
};

bool Lzma2Plan::Walk(InStream* stream, uint64_t offset, uint64_t packSize, uint64_t unpackSize,
                     uint64_t dictionary, uint64_t minUnit, WalkBreak* check) {
  count_ = 0;
  reads_ = 0;
  HeaderReader headers(stream, offset, packSize, check, &reads_);
  if (!headers.Allocate()) return false;
  Grouper grouper(dictionary, minUnit);
  uint64_t pack = 0, out = 0;
  // The latest chunk with a dictionary reset; it starts a segment once the
  // first LZMA chunk after it carries properties (or none comes before the
  // next reset).
  bool candidate = false, awaiting = false;
  uint64_t candidatePack = 0, candidateOut = 0;
  uint32_t chunks = 0;
  bool smallChunks = true;
  while (out < unpackSize) {
    if (!grouper.Found() && out > kFirstSplitWithin) return false;
    if (chunks >= kMaxChunks || (chunks >= kChunksBeforeAverage && out / chunks < kMinAverageChunk)) return false;
    const uint8_t* header = nullptr;
    uint32_t have = 0;
    if (pack >= packSize || !headers.At(pack, smallChunks, &header, &have)) return false;
    uint8_t control = header[0];
    uint32_t headerSize = control >= 0xC0 ? 6 : control >= 0x80 ? 5 : 3;
    if (control == 0x00 || (control > 0x02 && control < 0x80) || headerSize > have) return false;
    uint64_t chunkOut, chunkPack;
    bool lzma = control >= 0x80;
    if (lzma) {
      chunkOut = ((uint64_t(control & 0x1F) << 16) | (uint32_t(header[1]) << 8) | header[2]) + 1;
      chunkPack = ((uint32_t(header[3]) << 8) | header[4]) + 1;
    } else {
      chunkOut = chunkPack = ((uint32_t(header[1]) << 8) | header[2]) + 1;
    }
    bool reset = control == 0x01 || control >= 0xE0;
    if (pack == 0 && !reset) return false;  // no decoder could start here
    if (reset) {
      if (candidate && awaiting && !grouper.SegmentStarts(this, candidatePack, candidateOut)) return false;
      candidate = awaiting = true;
      candidatePack = pack;
      candidateOut = out;
    }
    if (lzma && awaiting) {
      awaiting = false;
      if (control >= 0xC0) {
        if (!grouper.SegmentStarts(this, candidatePack, candidateOut)) return false;
      } else if (candidateOut == 0) {
        return false;  // the stream's first LZMA chunk has no properties
      }
    }
    pack += headerSize + chunkPack;
    out += chunkOut;
    chunks++;
    smallChunks = chunkPack < kReadAhead / 4;
    if (pack > packSize) return false;
  }
  if (out != unpackSize) return false;
  if (candidate && awaiting && !grouper.SegmentStarts(this, candidatePack, candidateOut)) return false;
  if (!grouper.Finish(this, packSize, out)) return false;
  return count_ >= 2;
}

namespace {

// The unit's pack bytes, then the end marker the stream has only after its
// last unit.
class EndMarkedSource : public Source {
 public:
  explicit EndMarkedSource(Owned<Source> input) : input_(std::move(input)), ended_(false) {}
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override {
    *produced = 0;
    if (size == 0 || ended_) return DecodeStatus::kOk;
    DecodeStatus status = input_->Read(buffer, size, produced);
    if (status != DecodeStatus::kOk || *produced > 0) return status;
    buffer[0] = 0x00;
    *produced = 1;
    ended_ = true;
    return DecodeStatus::kOk;
  }

 private:
  Owned<Source> input_;
  bool ended_;
};

}  // namespace

DecodeStatus BuildSegmentDecoder(InStream* stream, uint64_t streamOffset, const SegmentUnit& unit,
                                 const lzma_allocator* allocator, PackInputs* inputs, Owned<Source>* decoder) {
  decoder->Reset();
  uint64_t offset = streamOffset + unit.packOffset;
  Owned<Source> input = inputs ? inputs->OpenPack(offset, unit.packSize)
                               : Owned<Source>(new (std::nothrow) PackSource(stream, offset, unit.packSize));
  if (input && !unit.last) input = Owned<Source>(new (std::nothrow) EndMarkedSource(std::move(input)));
  if (!input) return DecodeStatus::kOutOfMemory;
  lzma_options_lzma options = lzma_options_lzma();
  options.dict_size = static_cast<uint32_t>(unit.dictionary);
  lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Owned<LzmaChainSource> source(new (std::nothrow) LzmaChainSource(std::move(input), unit.unpackSize));
  if (!source) return DecodeStatus::kOutOfMemory;
  if (!unit.last) source->RequireEnd();
  DecodeStatus status = source->Init(chain, allocator);
  if (status != DecodeStatus::kOk) return status;
  *decoder = std::move(source);
  return DecodeStatus::kOk;
}
