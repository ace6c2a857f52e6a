/*
 * Turns a folder's coder graph into a tree of pull sources, starting at the main output and
 * recursing through bind pairs down to the pack streams. BuildOut checks a coder and picks its
 * form: Copy and BCJ2 get sources of their own, while BuildChain folds a run of filters, and the
 * LZMA or LZMA2 coder beneath it, into one liblzma raw decoder. BuildIn continues at another
 * coder's output or ends at a pack stream. FindLzma2Shape and BuildFilterOver serve folders of one
 * LZMA2 coder with at most one filter above it, where the caller supplies the filter's input.
 */
#include "archive/FolderDecoder.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "archive/Bcj2Source.h"
#include "archive/HeaderParser.h"
#include "archive/LzmaSource.h"

namespace {

bool IsFilter(uint64_t id) {
  return id == kMethodDelta || id == kMethodBcj || id == kMethodPpc || id == kMethodIa64 || id == kMethodArm ||
         id == kMethodArmt || id == kMethodSparc;
}

// Pass only ids that IsFilter accepts: the default case takes anything else for SPARC.
lzma_vli LiblzmaFilterId(uint64_t id) {
  switch (id) {
    case kMethodDelta: return LZMA_FILTER_DELTA;
    case kMethodBcj: return LZMA_FILTER_X86;
    case kMethodPpc: return LZMA_FILTER_POWERPC;
    case kMethodIa64: return LZMA_FILTER_IA64;
    case kMethodArm: return LZMA_FILTER_ARM;
    case kMethodArmt: return LZMA_FILTER_ARMTHUMB;
    default: return LZMA_FILTER_SPARC;
  }
}

// The options of one chain and the property blocks liblzma decoded for it, freed
// once the raw decoder has read them.
struct ChainOptions {
  // Topmost filter first, the order liblzma expects, with one extra slot for the LZMA_VLI_UNKNOWN
  // terminator. Entries point into the arrays below, so this object must stay in place until the
  // decoder is initialised.
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_options_delta delta[LZMA_FILTERS_MAX];
  lzma_options_bcj bcj[LZMA_FILTERS_MAX];
  lzma_options_lzma wrapperLzma2;
  void* decodedProperties;
  uint32_t count;

  ChainOptions() : decodedProperties(nullptr), count(0) {}
  // At most one block is held, as only the LZMA or LZMA2 coder's properties are decoded. They are
  // decoded with a null allocator, so the block comes from malloc and free matches it.
  ~ChainOptions() { free(decodedProperties); }

  // A Delta or branch filter (its coder checked already).
  void AddFilter(const CoderInfo& coder) {
    lzma_filter& f = filters[count];
    f.id = LiblzmaFilterId(coder.methodId);
    if (coder.methodId == kMethodDelta) {
      delta[count] = lzma_options_delta();
      delta[count].type = LZMA_DELTA_TYPE_BYTE;
      // The property byte holds the distance minus one: 0 means 1 and 255 means 256.
      delta[count].dist = coder.properties[0] + 1u;
      f.options = &delta[count];
    } else if (coder.propertiesSize == 4) {
      bcj[count].start_offset = GetUInt32(coder.properties);
      f.options = &bcj[count];
    } else {
      // Without options liblzma starts a branch filter at offset 0.
      f.options = nullptr;
    }
    count++;
  }
  // The LZMA2 wrapper that presents bytes liblzma did not decode to the
  // filters above it, then the end of the chain.
  void EndWithWrapper() {
    // The preset fills the fields with valid values. Uncompressed chunks never refer back to
    // earlier data, so the smallest dictionary is enough.
    lzma_lzma_preset(&wrapperLzma2, 0);
    wrapperLzma2.dict_size = LZMA_DICT_SIZE_MIN;
    filters[count].id = LZMA_FILTER_LZMA2;
    filters[count].options = &wrapperLzma2;
    count++;
    filters[count].id = LZMA_VLI_UNKNOWN;
    filters[count].options = nullptr;
  }
};

DecodeStatus CheckCoderFor(const CoderInfo& coder, const DecoderSettings& settings);

class GraphBuilder {
 public:
  GraphBuilder(InStream* stream, uint64_t dataStart, const StreamsInfo& streams, const FolderInfo& folder,
               const DecoderSettings& settings, PackInputs* inputs, uint64_t* largestDictionary)
      : stream_(stream),
        dataStart_(dataStart),
        streams_(streams),
        folder_(folder),
        settings_(settings),
        inputs_(inputs),
        largestDictionary_(largestDictionary) {}

  DecodeStatus BuildOut(uint32_t outIndex, Owned<Source>* result);

 private:
  DecodeStatus CheckCoder(const CoderInfo& coder) { return CheckCoderFor(coder, settings_); }
  DecodeStatus BuildIn(uint32_t inIndex, Owned<Source>* result, uint64_t* size);
  DecodeStatus BuildChain(uint32_t topCoder, uint64_t outSize, Owned<Source>* result);
  DecodeStatus BuildBcj2(uint32_t coder, uint64_t outSize, Owned<Source>* result);

  InStream* stream_;
  uint64_t dataStart_;
  const StreamsInfo& streams_;
  const FolderInfo& folder_;
  const DecoderSettings& settings_;
  // When null, pack streams are read straight from stream_ through a PackSource.
  PackInputs* inputs_;
  // Raised to the largest clamped dictionary of any chain in the graph, so several LZMA coders
  // under a BCJ2 leave only their maximum here.
  uint64_t* largestDictionary_;
};

// Later code depends on these checks: AddFilter reads properties[0] of a Delta coder and four
// bytes of a branch filter without testing the length again, and BuildBcj2 takes four inputs for
// granted.
DecodeStatus CheckCoderFor(const CoderInfo& coder, const DecoderSettings& settings) {
  const DecodeStatus no = DecodeStatus::kUnsupported;
  if (!coder.idUsable || !IsKnownMethod(coder.methodId)) return no;
  if (settings.filter && !settings.filter(settings.filterContext, coder.methodId)) return no;
  uint32_t in = coder.methodId == kMethodBcj2 ? 4 : 1;
  if (coder.numInStreams != in || coder.numOutStreams != 1) return no;
  uint32_t p = coder.propertiesSize;
  switch (coder.methodId) {
    case kMethodCopy:
    case kMethodBcj2: return p == 0 ? DecodeStatus::kOk : no;
    case kMethodDelta:
    case kMethodLzma2: return p == 1 ? DecodeStatus::kOk : no;
    case kMethodLzma: return p == 5 ? DecodeStatus::kOk : no;
    default: return p == 0 || p == 4 ? DecodeStatus::kOk : no;  // branch filters: optional start offset
  }
}

DecodeStatus GraphBuilder::BuildIn(uint32_t inIndex, Owned<Source>* result, uint64_t* size) {
  // An input is either bound to another coder's output, whose declared unpacked size becomes
  // *size, or fed by a pack stream, whose packed size does. BuildChain needs that size for the
  // LZMA2 wrapper.
  int pair = BindPairForInStream(folder_, inIndex);
  if (pair >= 0) {
    uint32_t out = folder_.bindPairs[pair].outIndex;
    *size = folder_.unpackSizes[out];
    return BuildOut(out, result);
  }
  int j = PackedIndexOfInStream(folder_, inIndex);
  uint32_t pack = folder_.firstPackStream + static_cast<uint32_t>(j);
  *size = streams_.packSizes[pack];
  uint64_t offset = dataStart_ + streams_.packOffsets[pack];
  *result = inputs_ ? inputs_->OpenPack(offset, *size) : Owned<Source>(new (std::nothrow) PackSource(stream_, offset, *size));
  return *result ? DecodeStatus::kOk : DecodeStatus::kOutOfMemory;
}

DecodeStatus GraphBuilder::BuildOut(uint32_t outIndex, Owned<Source>* result) {
  result->Reset();
  uint32_t c = CoderOfOutStream(folder_, outIndex);
  const CoderInfo& coder = folder_.coders[c];
  DecodeStatus status = CheckCoder(coder);
  if (status != DecodeStatus::kOk) return status;
  uint64_t outSize = folder_.unpackSizes[outIndex];
  if (coder.methodId == kMethodBcj2) return BuildBcj2(c, outSize, result);
  if (coder.methodId == kMethodCopy) {
    Owned<Source> input;
    uint64_t inSize;
    status = BuildIn(FirstInStreamOf(folder_, c), &input, &inSize);
    if (status != DecodeStatus::kOk) return status;
    result->Reset(new (std::nothrow) CopySource(std::move(input), outSize));
    return *result ? DecodeStatus::kOk : DecodeStatus::kOutOfMemory;
  }
  return BuildChain(c, outSize, result);
}

DecodeStatus GraphBuilder::BuildBcj2(uint32_t coder, uint64_t outSize, Owned<Source>* result) {
  Owned<Source> inputs[4];
  uint32_t first = FirstInStreamOf(folder_, coder);
  // BCJ2's inputs have consecutive indexes. If one fails to build, the array frees those built
  // before it.
  for (uint32_t i = 0; i < 4; i++) {
    uint64_t size;
    DecodeStatus status = BuildIn(first + i, &inputs[i], &size);
    if (status != DecodeStatus::kOk) return status;
  }
  Owned<Bcj2Source> bcj2(new (std::nothrow) Bcj2Source(outSize));
  if (!bcj2) return DecodeStatus::kOutOfMemory;
  DecodeStatus status =
      bcj2->Init(std::move(inputs[0]), std::move(inputs[1]), std::move(inputs[2]), std::move(inputs[3]));
  if (status != DecodeStatus::kOk) return status;
  *result = std::move(bcj2);
  return DecodeStatus::kOk;
}

// Dictionaries never need to exceed the data they decode; capping them keeps a
// forged dictionary size from allocating memory the data cannot use.
void ClampDictionary(lzma_options_lzma* options, uint64_t outSize) {
  // The lower bound comes last and wins: a 64 MiB dictionary for 1 MiB of output becomes 1 MiB,
  // but for 100 bytes of output it becomes LZMA_DICT_SIZE_MIN, 4 KiB.
  uint64_t dict = options->dict_size;
  if (dict > outSize) dict = outSize;
  if (dict < LZMA_DICT_SIZE_MIN) dict = LZMA_DICT_SIZE_MIN;
  options->dict_size = static_cast<uint32_t>(dict);
}

// Each turn of the loop adds one filter and steps down to the coder below. It ends at LZMA or
// LZMA2, or at a source that liblzma cannot take into the chain and that is wrapped instead.
// Either way, input then holds what the raw decoder reads. BuildOut has already checked topCoder.
DecodeStatus GraphBuilder::BuildChain(uint32_t topCoder, uint64_t outSize, Owned<Source>* result) {
  ChainOptions chain;
  uint32_t current = topCoder;
  Owned<Source> input;
  uint64_t inputSize = 0;
  DecodeStatus status;
  // Walk down through filters to the coder that feeds them.
  for (;;) {
    const CoderInfo& coder = folder_.coders[current];
    if (coder.methodId == kMethodLzma || coder.methodId == kMethodLzma2) {
      lzma_filter& f = chain.filters[chain.count++];
      // A raw chain has no container to state the length, so LZMA needs the EXT id, whose options
      // carry the uncompressed size set below.
      f.id = coder.methodId == kMethodLzma ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA2;
      f.options = nullptr;
      if (lzma_properties_decode(&f, nullptr, coder.properties, coder.propertiesSize) != LZMA_OK) {
        return DecodeStatus::kUnsupported;
      }
      // Handed over before any later return, so that the chain's destructor frees it on every
      // path.
      chain.decodedProperties = f.options;
      lzma_options_lzma* options = static_cast<lzma_options_lzma*>(f.options);
      uint64_t size = folder_.unpackSizes[FirstOutStreamOf(folder_, current)];
      if (coder.methodId == kMethodLzma) {
        // The size is known and an end marker may or may not follow.
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*options, size);
      }
      ClampDictionary(options, size);
      if (options->dict_size > *largestDictionary_) *largestDictionary_ = options->dict_size;
      status = BuildIn(FirstInStreamOf(folder_, current), &input, &inputSize);
      if (status != DecodeStatus::kOk) return status;
      break;
    }
    // A Delta or branch filter.
    if (chain.count == LZMA_FILTERS_MAX - 1) return DecodeStatus::kUnsupported;
    // The last slot before the terminator is kept for LZMA, LZMA2 or the wrapper: with liblzma's
    // limit of four, three filters fit above it.
    chain.AddFilter(coder);
    uint32_t in = FirstInStreamOf(folder_, current);
    int pair = BindPairForInStream(folder_, in);
    // The 0 is only a filler; below is used only when a pair was found.
    uint32_t below = pair >= 0 ? CoderOfOutStream(folder_, folder_.bindPairs[pair].outIndex) : 0;
    if (pair >= 0) {
      const CoderInfo& next = folder_.coders[below];
      // A coder merged into this chain never passes through BuildOut, so it has to be checked
      // here.
      status = CheckCoder(next);
      if (status != DecodeStatus::kOk) return status;
      if (IsFilter(next.methodId) || next.methodId == kMethodLzma || next.methodId == kMethodLzma2) {
        current = below;
        continue;
      }
    }
    // Copy, BCJ2 or a pack stream below: run the filters over it as LZMA2
    // uncompressed chunks.
    Owned<Source> inner;
    uint64_t innerSize;
    status = BuildIn(in, &inner, &innerSize);
    if (status != DecodeStatus::kOk) return status;
    input.Reset(new (std::nothrow) Lzma2WrapSource(std::move(inner), innerSize));
    if (!input) return DecodeStatus::kOutOfMemory;
    chain.EndWithWrapper();
    break;
  }
  // Needed after the LZMA branch, which leaves the chain open; after EndWithWrapper it writes the
  // same terminator again.
  chain.filters[chain.count].id = LZMA_VLI_UNKNOWN;
  chain.filters[chain.count].options = nullptr;

  // Measured after the clamp, so a folder is not refused for a declared dictionary larger than its
  // data needs. liblzma answers UINT64_MAX for a chain it does not accept.
  uint64_t usage = lzma_raw_decoder_memusage(chain.filters);
  if (usage == UINT64_MAX || usage > settings_.memoryLimit) return DecodeStatus::kUnsupported;
  Owned<LzmaChainSource> source(new (std::nothrow) LzmaChainSource(std::move(input), outSize));
  if (!source) return DecodeStatus::kOutOfMemory;
  status = source->Init(chain.filters, settings_.allocator);
  if (status != DecodeStatus::kOk) return status;
  *result = std::move(source);
  return DecodeStatus::kOk;
}

}  // namespace

bool IsKnownMethod(uint64_t id) {
  return id == kMethodCopy || id == kMethodLzma || id == kMethodLzma2 || id == kMethodBcj2 || IsFilter(id);
}

DecodeStatus FolderDecoder::Init(InStream* stream, uint64_t dataStart, const StreamsInfo& streams,
                                 uint32_t folderIndex, const DecoderSettings& settings, PackInputs* inputs) {
  Reset();
  const FolderInfo& folder = streams.folders[folderIndex];
  GraphBuilder builder(stream, dataStart, streams, folder, settings, inputs, &largestDictionary_);
  // On failure root_ stays empty, because BuildOut resets it first and fills it only once the
  // whole graph is built.
  return builder.BuildOut(folder.mainOutStream, &root_);
}

// Fields are filled in along the way, so *shape means something only when this returns true, and
// filterCoder only when hasFilter is set as well.
bool FindLzma2Shape(const FolderInfo& folder, const DecoderSettings& settings, Lzma2Shape* shape) {
  if (folder.packedInStreams.Size() != 1 || folder.coders.Size() > 2) return false;
  uint32_t top = CoderOfOutStream(folder, folder.mainOutStream);
  uint32_t lzma2 = top;
  shape->hasFilter = false;
  if (folder.coders.Size() == 2) {
    const CoderInfo& filter = folder.coders[top];
    if (!IsFilter(filter.methodId) || CheckCoderFor(filter, settings) != DecodeStatus::kOk) return false;
    // The filter must draw on the other coder's output; a filter fed directly by the pack stream
    // does not match.
    int pair = BindPairForInStream(folder, FirstInStreamOf(folder, top));
    if (pair < 0) return false;
    lzma2 = CoderOfOutStream(folder, folder.bindPairs[pair].outIndex);
    shape->hasFilter = true;
    shape->filterCoder = top;
  }
  const CoderInfo& coder = folder.coders[lzma2];
  if (coder.methodId != kMethodLzma2 || CheckCoderFor(coder, settings) != DecodeStatus::kOk) return false;
  // The LZMA2 coder must read the folder's only pack stream, which is index 0.
  if (PackedIndexOfInStream(folder, FirstInStreamOf(folder, lzma2)) != 0) return false;
  shape->lzma2Size = folder.unpackSizes[FirstOutStreamOf(folder, lzma2)];
  lzma_filter f[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&f[0], nullptr, coder.properties, coder.propertiesSize) != LZMA_OK) return false;
  lzma_options_lzma* options = static_cast<lzma_options_lzma*>(f[0].options);
  ClampDictionary(options, shape->lzma2Size);
  shape->dictionary = options->dict_size;
  // Taken before the free, since f still points at options. It covers the LZMA2 decoder alone,
  // without the filter.
  uint64_t usage = lzma_raw_decoder_memusage(f);
  free(options);
  return usage != UINT64_MAX && usage <= settings.memoryLimit;
}

// Call only with a shape whose hasFilter is true. The input must deliver the LZMA2 coder's whole
// output, shape.lzma2Size bytes, which the wrapper presents as uncompressed chunks so that liblzma
// runs just the filter over them.
DecodeStatus BuildFilterOver(const FolderInfo& folder, const Lzma2Shape& shape, Owned<Source> input,
                             Owned<Source>* result) {
  result->Reset();
  ChainOptions chain;
  chain.AddFilter(folder.coders[shape.filterCoder]);
  chain.EndWithWrapper();
  Owned<Source> wrapped(new (std::nothrow) Lzma2WrapSource(std::move(input), shape.lzma2Size));
  if (!wrapped) return DecodeStatus::kOutOfMemory;
  Owned<LzmaChainSource> source(new (std::nothrow) LzmaChainSource(std::move(wrapped), folder.UnpackSize()));
  if (!source) return DecodeStatus::kOutOfMemory;
  DecodeStatus status = source->Init(chain.filters, nullptr);
  if (status != DecodeStatus::kOk) return status;
  *result = std::move(source);
  return DecodeStatus::kOk;
}
