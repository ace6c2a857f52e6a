#pragma once
// What the header of a 7z archive says, after parsing and checking: the packed
// streams, the folders (coder graphs) with their substreams, and the items.
// Every index and size here has been validated against the rest of the model and
// the file, so the decoder and the extraction can use them without re-checking.
#include <cstdint>

#include "archive/OwnedArray.h"
#include "base/Char.h"

// Method ids as stored (big-endian bytes read as one number).
const uint64_t kMethodCopy = 0x00;
const uint64_t kMethodDelta = 0x03;
const uint64_t kMethodLzma2 = 0x21;
const uint64_t kMethodLzma = 0x030101;
const uint64_t kMethodBcj = 0x03030103;
const uint64_t kMethodBcj2 = 0x0303011B;
const uint64_t kMethodPpc = 0x03030205;
const uint64_t kMethodIa64 = 0x03030401;
const uint64_t kMethodArm = 0x03030501;
const uint64_t kMethodArmt = 0x03030701;
const uint64_t kMethodSparc = 0x03030805;

// Limits of this reader (policy, not format): generous for real archives, small
// enough that hostile headers cannot make it allocate or recurse much.
const uint32_t kMaxCoderStreams = 64;        // coders, in-streams, out-streams per folder
const uint32_t kMaxCoderProperties = 8;      // longer property blocks belong to no supported method
const uint32_t kMaxItems = 1u << 22;
const uint64_t kMaxHeaderSize = 64u << 20;   // stored or decoded
// Everything the headers of an archive of N bytes may make the reader allocate
// (decoded headers, model, temporaries): kHeaderBudgetFloor + N *
// kHeaderBudgetPerByte, so a 10 KB archive never costs more than 9 MiB of
// header memory, whatever it declares. An encoded header whose decoded size
// does not fit what is left is refused before any of it is decoded. The most
// a real archive needs per byte comes from many empty items with short names,
// whose packed header shrinks to almost nothing: 100,000 empty files with the
// same time take 18.8 KB and about 10 MB of header memory (530 per byte).
const uint64_t kHeaderBudgetFloor = 4u << 20;
const uint64_t kHeaderBudgetPerByte = 512;
const uint32_t kMaxHeaderNesting = 4;
const uint32_t kNoFolder = 0xFFFFFFFFu;

struct CoderInfo {
  uint64_t methodId;
  uint32_t numInStreams;
  uint32_t numOutStreams;
  uint32_t propertiesSize;  // as stored; only the first kMaxCoderProperties bytes are kept
  uint8_t properties[kMaxCoderProperties];
  bool idUsable;            // id size 1..8
};

struct BindPair {
  uint32_t inIndex;
  uint32_t outIndex;
};

struct FolderInfo {
  OwnedArray<CoderInfo> coders;
  OwnedArray<BindPair> bindPairs;
  OwnedArray<uint32_t> packedInStreams;  // in-stream read by the folder's j-th pack stream
  OwnedArray<uint64_t> unpackSizes;      // one per out-stream, folder-wide order
  uint32_t numInTotal;
  uint32_t numOutTotal;
  uint32_t mainOutStream;
  uint32_t firstPackStream;              // index into the pack-stream list
  bool crcDefined;
  uint32_t crc;
  // Substreams (one per item with data).
  uint32_t numSubstreams;
  uint32_t firstSubstream;               // index into StreamsInfo::substream*

  uint64_t UnpackSize() const { return unpackSizes[mainOutStream]; }
};

struct StreamsInfo {
  uint64_t packPosition;                 // from the end of the signature header
  OwnedArray<uint64_t> packSizes;
  OwnedArray<uint64_t> packOffsets;      // packPosition + sizes before; from the end of the signature header
  OwnedArray<FolderInfo> folders;
  OwnedArray<uint64_t> substreamSizes;
  OwnedArray<uint32_t> substreamCrcs;
  OwnedArray<uint8_t> substreamCrcDefined;
};

struct ArchiveItem {
  uint64_t size;            // bytes of data (0 for items without a stream)
  uint64_t modified;        // FILETIME value when modifiedDefined
  uint64_t offsetInFolder;  // where the item's substream starts in its folder's output
  uint32_t folder;          // kNoFolder for items without a stream
  uint32_t crc;
  uint32_t attributes;
  uint32_t nameOffset;      // in units, into the archive's name buffer
  uint32_t nameLength;      // in units, without the terminator
  bool hasName;
  bool crcDefined;
  bool modifiedDefined;
  bool attributesDefined;
  bool hasStream;
  bool isFolder;
  bool isDeletion;          // an "anti" item
};

struct ArchiveModel {
  StreamsInfo streams;
  OwnedArray<ArchiveItem> items;
  OwnedArray<WChar> names;  // every name, NUL-terminated, back to back
};
