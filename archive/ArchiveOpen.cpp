// Opening: the signature search, the signature header, the next header with its
// CRC, and the encoded (packed) headers, which are decoded like any folder.
#include <lzma.h>

#include <cstring>

#include "archive/ArchiveReader.h"
#include "archive/ByteReader.h"
#include "archive/HeaderIds.h"
#include "archive/HeaderParser.h"
#include "archive/Signature.h"

namespace {

const uint32_t kSignatureHeaderSize = 32;
const uint32_t kSearchBlock = 1 << 16;

// Fuzzing builds accept header CRCs that do not match, so that mutated inputs
// reach the parser instead of stopping at the checksums.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
const bool kCheckHeaderCrcs = false;
#else
const bool kCheckHeaderCrcs = true;
#endif

OpenStatus FromParse(ParseStatus status) {
  switch (status) {
    case ParseStatus::kOk: return OpenStatus::kOk;
    case ParseStatus::kUnsupportedFeature: return OpenStatus::kUnsupportedFeature;
    case ParseStatus::kOutOfMemory: return OpenStatus::kOutOfMemory;
    default: return OpenStatus::kHeadersError;
  }
}

// Grows toward the declared size (never past it) only as decoded bytes arrive,
// so a forged size costs nothing until the data is really there.
bool Grow(OwnedArray<uint8_t>& buffer, size_t used, size_t wanted, size_t declared) {
  if (wanted <= buffer.Size()) return true;
  size_t capacity = buffer.Size() ? buffer.Size() : 1 << 16;
  while (capacity < wanted) capacity *= 2;
  if (capacity > declared) capacity = declared;
  OwnedArray<uint8_t> grown;
  if (!grown.Allocate(capacity)) return false;
  if (used) memcpy(grown.Ptr(), buffer.Ptr(), used);
  buffer.Swap(grown);
  return true;
}

}  // namespace

ArchiveReader::ArchiveReader() : stream_(nullptr), base_(0), stopCode_(0), decodeAhead_(kDecodeAheadFromBudget) {
  settings_.memoryLimit = 1ull << 30;
  settings_.filter = nullptr;
  settings_.filterContext = nullptr;
}

void ArchiveReader::Close() {
  stream_ = nullptr;
  base_ = 0;
  model_.items.Free();
  model_.names.Free();
  model_.streams.packSizes.Free();
  model_.streams.packOffsets.Free();
  model_.streams.folders.Free();
  model_.streams.substreamSizes.Free();
  model_.streams.substreamCrcs.Free();
  model_.streams.substreamCrcDefined.Free();
  model_.streams.packPosition = 0;
}

const WChar* ArchiveReader::ItemName(uint32_t index, uint32_t* length) const {
  const ArchiveItem& item = model_.items[index];
  *length = item.hasName ? item.nameLength : 0;
  return item.hasName ? model_.names.Ptr() + item.nameOffset : nullptr;
}

bool ArchiveReader::ReadAt(uint64_t position, uint8_t* buffer, uint32_t size) {
  return ::ReadAt(stream_, position, buffer, size);
}

OpenStatus ArchiveReader::FindArchive(OpenCallback* callback, uint64_t fileSize) {
  const uint8_t* signature = ArchiveSignature();
  // The block keeps the last kSignatureSize - 1 bytes of the one before it in
  // front, so a signature across two blocks is still found.
  const uint32_t keep = kSignatureSize - 1;
  OwnedArray<uint8_t> block;
  if (!block.Allocate(kSearchBlock + keep)) return OpenStatus::kOutOfMemory;
  uint64_t scanEnd = fileSize < kSignatureSearchLimit + keep ? fileSize : kSignatureSearchLimit + keep;
  uint64_t position = 0;  // file offset of block[0]
  uint32_t carried = 0;
  while (position + carried < scanEnd) {
    if (callback) {
      uint64_t done = position;
      if ((stopCode_ = callback->CheckBreak()) != 0) return OpenStatus::kStopped;
      if ((stopCode_ = callback->SetCompleted(nullptr, &done)) != 0) return OpenStatus::kStopped;
    }
    uint64_t left = scanEnd - position - carried;
    uint32_t want = left < kSearchBlock ? static_cast<uint32_t>(left) : kSearchBlock;
    if (!ReadAt(position + carried, block.Ptr() + carried, want)) return OpenStatus::kReadError;
    uint32_t length = carried + want;
    for (uint32_t i = 0; i + kSignatureSize <= length; i++) {
      uint64_t candidate = position + i;
      if (candidate >= kSignatureSearchLimit) break;
      if (block[i] != signature[0] || memcmp(block.Ptr() + i, signature, kSignatureSize) != 0) continue;
      if (candidate + kSignatureHeaderSize > fileSize) continue;
      uint8_t header[kSignatureHeaderSize];
      if (!ReadAt(candidate, header, kSignatureHeaderSize)) return OpenStatus::kReadError;
      // The CRC over the rest of the signature header tells a real archive from
      // the six bytes occurring by chance.
      if (lzma_crc32(header + 12, 20, 0) == GetUInt32(header + 8) || !kCheckHeaderCrcs) {
        base_ = candidate;
        return OpenStatus::kOk;
      }
    }
    uint32_t next = length > keep ? keep : length;
    memmove(block.Ptr(), block.Ptr() + length - next, next);
    position += length - next;
    carried = next;
    if (want == 0) break;
  }
  return OpenStatus::kNoArchive;
}

OpenStatus ArchiveReader::Open(InStream* stream, OpenCallback* callback) {
  Close();
  stopCode_ = 0;
  stream_ = stream;
  OpenStatus status = OpenStatus::kReadError;
  uint64_t fileSize = 0;
  if (stream->GetSize(&fileSize)) {
    status = OpenStatus::kOk;
    if (callback) {
      if ((stopCode_ = callback->CheckBreak()) != 0 || (stopCode_ = callback->SetTotal(nullptr, &fileSize)) != 0) {
        status = OpenStatus::kStopped;
      }
    }
  }
  if (status == OpenStatus::kOk) status = FindArchive(callback, fileSize);
  uint8_t header[kSignatureHeaderSize];
  if (status == OpenStatus::kOk && !ReadAt(base_, header, kSignatureHeaderSize)) status = OpenStatus::kReadError;
  if (status == OpenStatus::kOk) {
    uint64_t offset = GetUInt64(header + 12);
    uint64_t size = GetUInt64(header + 20);
    uint64_t dataStart = base_ + kSignatureHeaderSize;
    if (header[6] != 0) {
      status = OpenStatus::kUnsupportedFeature;
    } else if (size != 0) {
      // The next header must lie inside the file.
      if (offset > fileSize - dataStart || size > fileSize - dataStart - offset) {
        status = OpenStatus::kHeadersError;
      } else {
        status = LoadHeaders(offset, size, GetUInt32(header + 28));
      }
    }
  }
  if (status == OpenStatus::kOk && callback) {
    uint64_t files = model_.items.Size();
    if ((stopCode_ = callback->SetCompleted(&files, nullptr)) != 0) status = OpenStatus::kStopped;
  }
  if (status != OpenStatus::kOk) {
    int32_t code = stopCode_;
    Close();
    stopCode_ = code;
  }
  return status;
}

OpenStatus ArchiveReader::LoadHeaders(uint64_t nextHeaderOffset, uint64_t nextHeaderSize, uint32_t nextHeaderCrc) {
  if (nextHeaderSize > kMaxHeaderSize) return OpenStatus::kUnsupportedFeature;
  // Everything the headers make us allocate is paid from the archive's own size
  // (the caller has checked that the next header lies inside the file).
  HeaderBudget budget = HeaderBudget::ForArchive(kSignatureHeaderSize + nextHeaderOffset + nextHeaderSize);
  OwnedArray<uint8_t> buffer;
  if (!budget.Spend(nextHeaderSize)) return OpenStatus::kHeadersError;
  if (!buffer.Allocate(static_cast<size_t>(nextHeaderSize))) return OpenStatus::kOutOfMemory;
  uint64_t dataStart = base_ + kSignatureHeaderSize;
  if (!ReadAt(dataStart + nextHeaderOffset, buffer.Ptr(), static_cast<uint32_t>(nextHeaderSize))) {
    return OpenStatus::kReadError;
  }
  if (kCheckHeaderCrcs && lzma_crc32(buffer.Ptr(), buffer.Size(), 0) != nextHeaderCrc) {
    return OpenStatus::kHeadersError;
  }
  size_t length = buffer.Size();
  for (uint32_t depth = 0; depth <= kMaxHeaderNesting; depth++) {
    ByteReader reader(buffer.Ptr(), length);
    uint8_t id;
    if (!reader.ReadByte(&id)) return OpenStatus::kHeadersError;
    if (id == header_ids::kHeader) {
      OpenStatus status = FromParse(ParseHeader(reader, model_, budget));
      if (status != OpenStatus::kOk) return status;
      if (!PackStreamsFit(model_.streams, nextHeaderOffset)) return OpenStatus::kHeadersError;
      return OpenStatus::kOk;
    }
    if (id != header_ids::kEncodedHeader || depth == kMaxHeaderNesting) return OpenStatus::kHeadersError;
    StreamsInfo streams;
    OpenStatus status = FromParse(ParseStreamsInfo(reader, streams, budget));
    if (status != OpenStatus::kOk) return status;
    if (reader.Remaining() != 0 || streams.folders.Size() != 1 || !PackStreamsFit(streams, nextHeaderOffset)) {
      return OpenStatus::kHeadersError;
    }
    OwnedArray<uint8_t> decoded;
    status = DecodeHeader(streams, budget, decoded);
    if (status != OpenStatus::kOk) return status;
    length = static_cast<size_t>(streams.folders[0].UnpackSize());
    buffer.Swap(decoded);
  }
  return OpenStatus::kHeadersError;
}

OpenStatus ArchiveReader::DecodeHeader(const StreamsInfo& streams, HeaderBudget& budget,
                                       OwnedArray<uint8_t>& output) {
  const FolderInfo& folder = streams.folders[0];
  uint64_t size = folder.UnpackSize();
  if (size == 0) return OpenStatus::kHeadersError;
  if (size > kMaxHeaderSize) return OpenStatus::kUnsupportedFeature;
  // A decoded header larger than the archive could pay for holds more than any
  // real one of this size (a few KB of LZMA unpacking to 64 MiB of declarations):
  // refused before a byte of it is decoded.
  if (!budget.Spend(size)) return OpenStatus::kHeadersError;
  FolderDecoder decoder;
  DecodeStatus status = decoder.Init(stream_, base_ + kSignatureHeaderSize, streams, 0, settings_);
  size_t used = 0;
  while (status == DecodeStatus::kOk && used < size) {
    size_t chunk = size - used < (1u << 16) ? static_cast<size_t>(size - used) : 1u << 16;
    if (!Grow(output, used, used + chunk, static_cast<size_t>(size))) return OpenStatus::kOutOfMemory;
    size_t got = 0;
    status = decoder.Read(output.Ptr() + used, chunk, &got);
    if (status == DecodeStatus::kOk && got == 0) status = DecodeStatus::kDataError;
    used += got;
  }
  switch (status) {
    case DecodeStatus::kOk: break;
    // A header packed with a method this reader lacks (encrypted headers).
    case DecodeStatus::kUnsupported: return OpenStatus::kUnsupportedFeature;
    case DecodeStatus::kReadError: return OpenStatus::kReadError;
    case DecodeStatus::kOutOfMemory: return OpenStatus::kOutOfMemory;
    default: return OpenStatus::kHeadersError;
  }
  if (kCheckHeaderCrcs && folder.crcDefined && lzma_crc32(output.Ptr(), used, 0) != folder.crc) {
    return OpenStatus::kHeadersError;
  }
  return OpenStatus::kOk;
}
