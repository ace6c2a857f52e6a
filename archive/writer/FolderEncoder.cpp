/*
 * Turns a folder's bytes into pack streams on a sink and builds the coder list, wiring, sizes and
 * CRCs that describe them. A caller runs Start, then Write until exactly the declared size has
 * passed, then Finish. Data enters at head_, passes the BCJ2 splitter or the filters, then the
 * compressor, and lands in out_. BCJ2's side streams wait in scratch files, since out_ receives
 * one pack stream after another, and Finish appends them. CompressSegment is a separate route that
 * codes one piece in memory. Encoder options and header properties both come from LzmaOptions,
 * which keeps them in agreement.
 */
#include "archive/writer/FolderEncoder.h"

#include <lzma.h>

#include <string>
#include <utility>

namespace archive_writer {

// This ID goes into the header, while LiblzmaFilterId names the same filter to the encoder, so a
// new kind needs an entry in both. A kind without one yields 0 here, the same number as the Copy
// method.
uint64_t FilterMethodId(FilterKind kind) {
  switch (kind) {
    case FilterKind::Delta: return method_id::kDelta;
    case FilterKind::Bcj: return method_id::kBcj;
    case FilterKind::Ppc: return method_id::kPpc;
    case FilterKind::Ia64: return method_id::kIa64;
    case FilterKind::Arm: return method_id::kArm;
    case FilterKind::Armt: return method_id::kArmt;
    case FilterKind::Sparc: return method_id::kSparc;
  }
  return 0;
}

namespace {

// The fallback is also the value that terminates a liblzma filter array, so a kind without an
// entry would end the chain before its compressor.
lzma_vli LiblzmaFilterId(FilterKind kind) {
  switch (kind) {
    case FilterKind::Delta: return LZMA_FILTER_DELTA;
    case FilterKind::Bcj: return LZMA_FILTER_X86;
    case FilterKind::Ppc: return LZMA_FILTER_POWERPC;
    case FilterKind::Ia64: return LZMA_FILTER_IA64;
    case FilterKind::Arm: return LZMA_FILTER_ARM;
    case FilterKind::Armt: return LZMA_FILTER_ARMTHUMB;
    case FilterKind::Sparc: return LZMA_FILTER_SPARC;
  }
  return LZMA_VLI_UNKNOWN;
}

std::vector<uint8_t> FilterProperties(const Filter& f) {
  // Distances 1 to 256 are stored less one to fit a byte: 256 becomes 255.
  if (f.kind == FilterKind::Delta) return {static_cast<uint8_t>(f.value - 1)};
  if (f.value == 0) return {};
  // The start offset is stored lowest byte first: 0x1000 becomes 00 10 00 00.
  return {static_cast<uint8_t>(f.value), static_cast<uint8_t>(f.value >> 8), static_cast<uint8_t>(f.value >> 16),
          static_cast<uint8_t>(f.value >> 24)};
}

// Option storage for one liblzma chain; liblzma reads it while the coder is set up.
struct ChainOptions {
  lzma_options_delta delta[LZMA_FILTERS_MAX]{};
  lzma_options_bcj bcj[LZMA_FILTERS_MAX]{};
  lzma_options_lzma lzma{};
  lzma_filter filters[LZMA_FILTERS_MAX + 1]{};
};

// Fills in the preset first and then overrides single fields, because lzma_lzma_preset overwrites
// the whole structure. It returns nonzero for a preset it does not know, which becomes false here.
// The size matters to LZMA alone; for LZMA2 it is ignored.
bool LzmaOptions(const MethodChain& chain, uint64_t size, lzma_options_lzma* options) {
  if (lzma_lzma_preset(options, chain.preset) != 0) return false;
  if (chain.dictSize != 0) options->dict_size = chain.dictSize;
  if (chain.compressor == Compressor::Lzma) {
    options->ext_flags = chain.lzmaEndMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_set_ext_size(*options, size);
  }
  return true;
}

// The 7z property bytes of an LZMA or LZMA2 coder.
std::vector<uint8_t> CompressorProperties(const MethodChain& chain, uint64_t size) {
  lzma_options_lzma options{};
  LzmaOptions(chain, size, &options);
  if (chain.compressor == Compressor::Lzma) {
    uint32_t d = options.dict_size;
    // One byte packs the three context settings, then the dictionary size follows lowest byte
    // first. The usual lc 3, lp 0, pb 2 give (2 * 5 + 0) * 9 + 3 = 93; an 8 MiB dictionary gives
    // 00 00 80 00.
    return {static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc), static_cast<uint8_t>(d),
            static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
  }
  // LZMA2 stores just its dictionary size, encoded by liblzma into a single byte; anything else
  // than one byte is answered with empty properties.
  lzma_filter f = {LZMA_FILTER_LZMA2, &options};
  uint32_t propsSize = 0;
  uint8_t props[1] = {0};
  if (lzma_properties_size(&propsSize, &f) != LZMA_OK || propsSize != 1 || lzma_properties_encode(&f, props) != LZMA_OK)
    return {};
  return {props[0]};
}

// The chain for the call and jump streams: literal-free 32-bit values, so no
// literal context and two position bits.
MethodChain SideStreamChain(uint64_t size) {
  MethodChain m = MethodChain::Lzma(6);
  m.dictSize = SideStreamDictionary(size);
  return m;
}

// Must be applied wherever a side stream's options are built: in MakeCompressor for the encoder
// and in Finish for the header. If the two differed, a decoder would set up other contexts than
// the encoder used and could not read the stream.
void SetSideStreamShape(lzma_options_lzma* options) {
  options->lc = 0;
  options->lp = 2;
  options->pb = 2;
}

void AddCompressorCoder(const MethodChain& chain, uint64_t size, FolderRecord* record) {
  CoderRecord c;
  switch (chain.compressor) {
    case Compressor::Copy: c.methodId = method_id::kCopy; break;
    case Compressor::Lzma: c.methodId = method_id::kLzma; break;
    case Compressor::Lzma2: c.methodId = method_id::kLzma2; break;
  }
  if (chain.compressor != Compressor::Copy) c.properties = CompressorProperties(chain, size);
  record->coders.push_back(c);
  // Each coder here has one out-stream, so unpackSizes grows in step with coders and both share an
  // index.
  record->unpackSizes.push_back(size);
}

}  // namespace

// Appends to the record and then wires every coder in it, so the record must hold no coders
// beforehand.
void DescribePlainFolder(const MethodChain& chain, uint64_t size, FolderRecord* record) {
  // Coders from the packed side up: the compressor, then the filters from the
  // last applied to the first, each reading the previous one's output.
  AddCompressorCoder(chain, size, record);
  // Filters Delta then Bcj above LZMA2 give the coders LZMA2, Bcj, Delta with bind pairs {1, 0}
  // and {2, 1}: each in-stream reads the out-stream of the coder before it. Only in-stream 0 reads
  // packed data. Filters keep the length, hence the same size for all.
  for (size_t k = chain.filters.size(); k-- > 0;) {
    CoderRecord c;
    c.methodId = FilterMethodId(chain.filters[k].kind);
    c.properties = FilterProperties(chain.filters[k]);
    record->coders.push_back(c);
    record->unpackSizes.push_back(size);
  }
  for (uint32_t i = 1; i < record->coders.size(); ++i) record->bindPairs.push_back({i, i - 1});
  record->packedInStreams.push_back(0);
}

bool CanSegment(const MethodChain& chain) {
  if (chain.compressor != Compressor::Lzma2 || chain.bcj2) return false;
  return chain.filters.empty() || (chain.filters.size() == 1 && chain.filters[0].kind == FilterKind::Bcj);
}

uint32_t SideStreamDictionary(uint64_t size) {
  // Doubles until the stream fits or 8 MiB is reached: 100 bytes give 4096, 5000 give 8192, 20 MiB
  // give 8 MiB.
  uint32_t dictionary = 4096;
  while (dictionary < size && dictionary < (8u << 20)) dictionary *= 2;
  return dictionary;
}

uint32_t ChainDictionary(const MethodChain& chain) {
  lzma_options_lzma options{};
  // The size passed has no influence on the dictionary, so 0 will do. A result of 0 means the
  // preset is unknown.
  return LzmaOptions(chain, 0, &options) ? options.dict_size : 0;
}

bool CompressSegment(const MethodChain& chain, const uint8_t* data, size_t prime, size_t size, bool last,
                     std::vector<uint8_t>* out, std::string* error) {
  lzma_options_lzma options{};
  if (!LzmaOptions(chain, size, &options)) {
    *error = "unknown compression preset";
    return false;
  }
  // On entry data points at the preset dictionary, with the piece directly behind it; size counts
  // the piece alone. The pointer moves on so that the prime bytes are only referred to, not coded
  // again.
  if (prime > 0) {
    options.preset_dict = data;
    options.preset_dict_size = static_cast<uint32_t>(prime);
    data += prime;
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // A raw LZMA2 encoder starts with a dictionary reset (after a preset
  // dictionary, a state reset) and ends with the end byte; the bound covers data that does not compress (stored chunks).
  out->resize(lzma_block_buffer_bound(size) + 1);
  size_t produced = 0;
  lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data, size, out->data(), &produced, out->size());
  if (ret != LZMA_OK) {
    *error = "liblzma failed while coding a segment (code " + std::to_string(ret) + ")";
    return false;
  }
  // A 0x00 control byte ends an LZMA2 stream, so leaving it in would make a reader stop before the
  // next piece. An empty piece that is not the last consists of that byte alone and shrinks to
  // nothing.
  if (!last && produced > 0 && (*out)[produced - 1] == 0x00) --produced;
  out->resize(produced);
  return true;
}

FolderEncoder::FolderEncoder(const MethodChain& chain, uint64_t size, CountingSink* out, std::string scratchBase,
                             WriteStatus* status)
    : chain_(chain), size_(size), out_(out), scratchBase_(std::move(scratchBase)), status_(status) {}

std::unique_ptr<ByteSink> FolderEncoder::MakeCompressor(const MethodChain& chain, bool sideStream, uint64_t size,
                                                        ByteSink* next,
                                                        std::vector<std::unique_ptr<ByteSink>>* keep) {
  // The filter entries point into this local object, which works because liblzma needs the options
  // only until Create returns. Three filters, the compressor and the terminator fill the five
  // slots exactly.
  ChainOptions o;
  size_t n = 0;
  if (!sideStream) {
    for (const Filter& f : chain.filters) {
      o.filters[n].id = LiblzmaFilterId(f.kind);
      if (f.kind == FilterKind::Delta) {
        o.delta[n] = lzma_options_delta{};
        o.delta[n].type = LZMA_DELTA_TYPE_BYTE;
        o.delta[n].dist = f.value;
        o.filters[n].options = &o.delta[n];
      } else {
        o.bcj[n] = lzma_options_bcj{};
        o.bcj[n].start_offset = f.value;
        o.filters[n].options = &o.bcj[n];
      }
      ++n;
    }
  }
  if (chain.compressor == Compressor::Copy) {
    if (n == 0) return nullptr;  // plain Copy needs no stage
    // liblzma runs filters only above a compressor. Encoding through
    // {filters, LZMA2} and decoding the LZMA2 layer alone leaves exactly the
    // filtered bytes, which is what a Copy coder below the filters stores.
    lzma_options_lzma carrier{};
    lzma_lzma_preset(&carrier, 0);
    o.filters[n].id = LZMA_FILTER_LZMA2;
    o.filters[n].options = &carrier;
    o.filters[n + 1].id = LZMA_VLI_UNKNOWN;
    lzma_filter decodeChain[2] = {{LZMA_FILTER_LZMA2, &carrier}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::unique_ptr<ByteSink> unwrap = LzmaStage::Create(LzmaStage::Direction::Decode, decodeChain, next, status_);
    if (!unwrap) return nullptr;
    // Built from the far end backwards, as each stage needs its successor: input goes through
    // encode, then unwrap, then next. The caller receives encode, while unwrap goes into keep,
    // which must outlive it.
    std::unique_ptr<ByteSink> encode =
        LzmaStage::Create(LzmaStage::Direction::Encode, o.filters, unwrap.get(), status_);
    if (!encode) return nullptr;
    keep->push_back(std::move(unwrap));
    return encode;
  }
  if (!LzmaOptions(chain, size, &o.lzma)) {
    status_->Fail("unknown compression preset");
    return nullptr;
  }
  if (sideStream) SetSideStreamShape(&o.lzma);
  // The plain LZMA1 raw encoder always writes an end marker; the extended variant lets ext_flags
  // decide.
  o.filters[n].id = chain.compressor == Compressor::Lzma ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA2;
  o.filters[n].options = &o.lzma;
  o.filters[n + 1].id = LZMA_VLI_UNKNOWN;
  return LzmaStage::Create(LzmaStage::Direction::Encode, o.filters, next, status_);
}

bool FolderEncoder::Start() {
  // The limit also keeps MakeCompressor within its fixed arrays, where the compressor takes the
  // fourth filter place.
  if (chain_.filters.size() > 3) return status_->Fail("at most three filters fit in one folder");
  if (chain_.bcj2 && !chain_.filters.empty()) return status_->Fail("BCJ2 takes no further filters");
  for (const Filter& f : chain_.filters)
    if (f.kind == FilterKind::Delta && (f.value < 1 || f.value > 256))
      return status_->Fail("a delta distance must be 1 to 256");
  // Marks where the main pack stream begins; Finish subtracts this offset and reads the CRC that
  // starts from here.
  packStart_ = out_->Offset();
  out_->ResetCrc();
  ByteSink* packSink = out_;
  std::unique_ptr<ByteSink> compressor = MakeCompressor(chain_, false, size_, packSink, &stages_);
  // A null compressor is normal for plain Copy, so only the status tells failure apart. It must
  // therefore be free of errors when Start is called.
  if (!status_->error.empty()) return false;
  ByteSink* mainHead = compressor ? compressor.get() : packSink;
  if (compressor) stages_.push_back(std::move(compressor));
  if (!chain_.bcj2) {
    head_ = mainHead;
    return true;
  }
  // The main stream's size is only known at the end, so its compressor is told
  // the folder size: LZMA without an end marker needs no size to encode.
  call_ = std::make_unique<TempFile>(scratchBase_ + ".call", status_);
  jump_ = std::make_unique<TempFile>(scratchBase_ + ".jump", status_);
  rc_ = std::make_unique<TempFile>(scratchBase_ + ".rc", status_);
  if (!call_->IsOpen() || !jump_->IsOpen() || !rc_->IsOpen()) return false;
  // The splitter's ownership moves into stages_ below, but the object stays in place, so bcj2_ and
  // head_ remain valid. Finish needs bcj2_ for its conversion counts.
  auto bcj2 = std::make_unique<Bcj2Encoder>(mainHead, call_.get(), jump_.get(), rc_.get(), size_, status_);
  bcj2_ = bcj2.get();
  head_ = bcj2.get();
  stages_.push_back(std::move(bcj2));
  return true;
}

bool FolderEncoder::Write(const uint8_t* data, size_t size) {
  written_ += size;
  if (written_ > size_) return status_->Fail("more folder data than declared");
  // Taken before any filter or splitter, so it covers the original bytes. Data beyond the declared
  // size is refused before it reaches the CRC or the pipeline.
  crc_ = lzma_crc32(data, size, crc_);
  return head_->Write(data, size);
}

// Sends a scratch file through head and measures what arrives in out_: offsets 1000 before and
// 1250 after record a pack size of 250. Calls must follow the order of packedInStreams, since
// sizes and CRCs are appended by position.
bool FolderEncoder::WritePackStream(ByteSink* head, TempFile* source, FolderRecord* record) {
  uint64_t start = out_->Offset();
  out_->ResetCrc();
  if (!source->CopyTo(head)) return false;
  record->packSizes.push_back(out_->Offset() - start);
  record->packCrcs.push_back(out_->Crc());
  return true;
}

bool FolderEncoder::Finish(FolderRecord* record) {
  if (written_ != size_) return status_->Fail("less folder data than declared");
  // The coders may still hold data, so the pack size and CRC can be read only after this.
  if (!head_->Finish()) return false;
  *record = FolderRecord{};
  record->crc = crc_;
  // The main stream is the first pack stream in every layout, so it is recorded before the
  // branches below.
  record->packSizes.push_back(out_->Offset() - packStart_);
  record->packCrcs.push_back(out_->Crc());

  if (!chain_.bcj2) {
    DescribePlainFolder(chain_, size_, record);
    return true;
  }

  // The main stream's size is what BCJ2 sent into its compressor; it is the
  // folder size minus the converted operands.
  uint64_t converted = (bcj2_->ConvertedCalls() + bcj2_->ConvertedJumps()) * 4;
  // Each converted operand takes 4 bytes out of the main stream: 1000 bytes with 10 calls and 5
  // jumps leave 940.
  uint64_t mainStreamSize = size_ - converted;
  CoderRecord bcj2Coder;
  bcj2Coder.methodId = method_id::kBcj2;
  bcj2Coder.inStreams = 4;

  if (chain_.bcj2RawSideStreams) {
    // coder 0: main compressor; coder 1: BCJ2 (in 1 main, 2 call, 3 jump, 4 rc)
    AddCompressorCoder(chain_, mainStreamSize, record);
    record->coders.push_back(bcj2Coder);
    record->unpackSizes.push_back(size_);
    // BCJ2's main input, in-stream 1, reads the main compressor's out-stream 0. The other three
    // inputs come straight from the archive, so the writes below must go call, jump, rc.
    record->bindPairs.push_back({1, 0});
    record->packedInStreams = {0, 2, 3, 4};
    if (!WritePackStream(out_, call_.get(), record)) return false;
    if (!WritePackStream(out_, jump_.get(), record)) return false;
    if (!WritePackStream(out_, rc_.get(), record)) return false;
    return true;
  }

  // coder 0: LZMA (jump), coder 1: LZMA (call), coder 2: main compressor,
  // coder 3: BCJ2 (in 3 main, 4 call, 5 jump, 6 rc); pack streams main, rc, call, jump.
  auto sideProps = [&](uint64_t size) {
    // Repeats the steps MakeCompressor takes for a side stream, so the header matches the encoder.
    // The shape lc 0, lp 2, pb 2 gives the first byte (2 * 5 + 2) * 9 + 0 = 108.
    lzma_options_lzma options{};
    LzmaOptions(SideStreamChain(size), size, &options);
    SetSideStreamShape(&options);
    uint32_t d = options.dict_size;
    return std::vector<uint8_t>{static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc),
                                static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8),
                                static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
  };
  CoderRecord jumpCoder{method_id::kLzma, sideProps(jump_->Size()), 1, 1};
  CoderRecord callCoder{method_id::kLzma, sideProps(call_->Size()), 1, 1};
  record->coders.push_back(jumpCoder);
  record->unpackSizes.push_back(jump_->Size());
  record->coders.push_back(callCoder);
  record->unpackSizes.push_back(call_->Size());
  AddCompressorCoder(chain_, mainStreamSize, record);
  record->coders.push_back(bcj2Coder);
  record->unpackSizes.push_back(size_);
  // In-streams are numbered across the coders: 0 jump, 1 call, 2 main, 3 to 6 BCJ2. So BCJ2's jump
  // input 5 reads out-stream 0, its call input 4 reads 1 and its main input 3 reads 2.
  record->bindPairs = {{5, 0}, {4, 1}, {3, 2}};
  // Follows the file order main, rc, call, jump; the writes below have to keep to it.
  record->packedInStreams = {2, 6, 1, 0};
  if (!WritePackStream(out_, rc_.get(), record)) return false;
  for (TempFile* stream : {call_.get(), jump_.get()}) {
    std::vector<std::unique_ptr<ByteSink>> keep;
    // Each side stream gets a fresh encoder. Its chain is LZMA, not Copy, so null can only mean
    // failure here.
    std::unique_ptr<ByteSink> lzma = MakeCompressor(SideStreamChain(stream->Size()), true, stream->Size(), out_, &keep);
    if (!lzma) return false;
    if (!WritePackStream(lzma.get(), stream, record)) return false;
  }
  return true;
}

}  // namespace archive_writer
