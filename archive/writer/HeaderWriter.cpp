/*
 * Serialises folder records and item properties into the bytes of a 7z header by appending to one
 * growing vector, never seeking back. BuildHeader writes the streams info in three parts (packed
 * streams, coders, substreams) and then the item properties. Sections are tied together by
 * position alone, so folders, substreams and the items that have a stream must come in the same
 * order. BuildEncodedHeaderDescriptor reuses the first two parts to describe a compressed header,
 * and BuildSignatureHeader makes the block that locates the next header.
 */
#include "archive/writer/HeaderWriter.h"

#include <lzma.h>

#include "archive/HeaderIds.h"

namespace archive_writer {

namespace {

using namespace header_ids;

void PutUInt32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutUInt64(std::vector<uint8_t>* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Packs the most significant bit first and leaves unused bits zero: with ten flags, flag 0 is 0x80
// of the first byte and flag 9 is 0x40 of the second.
std::vector<uint8_t> BitVector(const std::vector<bool>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// The size precedes the data, so callers build the whole payload in a separate vector before
// calling this.
void PutProperty(std::vector<uint8_t>* out, uint8_t id, const std::vector<uint8_t>& data) {
  out->push_back(id);
  WriteNumber(out, data.size());
  out->insert(out->end(), data.begin(), data.end());
}

// AllAreDefined byte, or 0 and the bit vector.
void PutDefined(std::vector<uint8_t>* out, const std::vector<bool>& defined) {
  bool all = true;
  for (bool d : defined) all = all && d;
  if (all) {
    out->push_back(1);
  } else {
    out->push_back(0);
    std::vector<uint8_t> bits = BitVector(defined);
    out->insert(out->end(), bits.begin(), bits.end());
  }
}

// No count is written: a reader takes it from the streams declared earlier, so crcs must hold
// exactly one value for each stream it expects, or everything after is misread.
void PutDigests(std::vector<uint8_t>* out, const std::vector<uint32_t>& crcs) {
  out->push_back(kCrc);
  out->push_back(1);  // all defined
  for (uint32_t c : crcs) PutUInt32(out, c);
}

void PutFolder(std::vector<uint8_t>* out, const FolderRecord& f) {
  WriteNumber(out, f.coders.size());
  for (const CoderRecord& c : f.coders) {
    uint8_t id[8];
    int idSize = 0;
    uint64_t m = c.methodId;
    // Collects the ID from its low byte up and drops leading zeros; the loop below writes it back
    // in reverse. 0x030101 is gathered as 01 01 03 and stored as 03 01 01. Testing at the end
    // gives the Copy ID, zero, its one byte.
    do {
      id[idSize++] = static_cast<uint8_t>(m);
      m >>= 8;
    } while (m != 0);
    bool complex = c.inStreams != 1 || c.outStreams != 1;
    // The low four bits carry the ID length, 0x10 announces stream counts and 0x20 announces
    // properties. A three-byte ID with properties and one stream each way gives 0x23; Copy gives
    // 0x01.
    out->push_back(static_cast<uint8_t>(idSize | (complex ? 0x10 : 0) | (c.properties.empty() ? 0 : 0x20)));
    for (int k = idSize; k-- > 0;) out->push_back(id[k]);
    if (complex) {
      WriteNumber(out, c.inStreams);
      WriteNumber(out, c.outStreams);
    }
    if (!c.properties.empty()) {
      WriteNumber(out, c.properties.size());
      out->insert(out->end(), c.properties.begin(), c.properties.end());
    }
  }
  // Bind pairs carry no count, since a reader derives it as the total of out-streams minus one.
  for (const auto& pair : f.bindPairs) {
    WriteNumber(out, pair.first);
    WriteNumber(out, pair.second);
  }
  // With a single pack stream the index is left out, because a reader finds it as the one
  // in-stream that no bind pair names.
  if (f.packedInStreams.size() > 1)
    for (uint32_t s : f.packedInStreams) WriteNumber(out, s);
}

void PutPackInfo(std::vector<uint8_t>* out, uint64_t packPos, const std::vector<FolderRecord>& folders,
                 bool packCrcs) {
  // A folder may own several pack streams, so sizes and CRCs are flattened in folder order.
  // Readers split them again by each folder's number of packed in-streams.
  std::vector<uint64_t> sizes;
  std::vector<uint32_t> crcs;
  for (const FolderRecord& f : folders) {
    sizes.insert(sizes.end(), f.packSizes.begin(), f.packSizes.end());
    crcs.insert(crcs.end(), f.packCrcs.begin(), f.packCrcs.end());
  }
  out->push_back(kPackInfo);
  WriteNumber(out, packPos);
  WriteNumber(out, sizes.size());
  out->push_back(kSize);
  for (uint64_t s : sizes) WriteNumber(out, s);
  if (packCrcs) PutDigests(out, crcs);
  out->push_back(kEnd);
}

void PutUnPackInfo(std::vector<uint8_t>* out, const std::vector<FolderRecord>& folders, bool folderCrcs) {
  out->push_back(kUnPackInfo);
  out->push_back(kFolder);
  WriteNumber(out, folders.size());
  out->push_back(0);  // not external
  for (const FolderRecord& f : folders) PutFolder(out, f);
  // Sizes follow all the folders rather than each one, because the number of out-streams is known
  // only after the coders have been read.
  out->push_back(kCodersUnPackSize);
  for (const FolderRecord& f : folders)
    for (uint64_t s : f.unpackSizes) WriteNumber(out, s);
  if (folderCrcs) {
    std::vector<uint32_t> crcs;
    for (const FolderRecord& f : folders) crcs.push_back(f.crc);
    PutDigests(out, crcs);
  }
  out->push_back(kEnd);
}

void PutSubStreamsInfo(std::vector<uint8_t>* out, const std::vector<FolderRecord>& folders, bool folderCrcs) {
  out->push_back(kSubStreamsInfo);
  // One substream per folder is what a reader assumes, so counts are written only if some folder
  // differs. A folder with no substreams needs the counts but adds no sizes.
  bool countsNeeded = false, sizesNeeded = false;
  for (const FolderRecord& f : folders) {
    countsNeeded = countsNeeded || f.substreamSizes.size() != 1;
    sizesNeeded = sizesNeeded || f.substreamSizes.size() > 1;
  }
  if (countsNeeded) {
    out->push_back(kNumUnPackStream);
    for (const FolderRecord& f : folders) WriteNumber(out, f.substreamSizes.size());
  }
  if (sizesNeeded) {
    out->push_back(kSize);
    // The last size of each folder is implied by its unpack size: substreams of 10, 20 and 30
    // bytes store 10 and 20, and 60 - 30 gives the rest. Comparing k + 1 keeps an empty list from
    // wrapping below zero.
    for (const FolderRecord& f : folders)
      for (size_t k = 0; k + 1 < f.substreamSizes.size(); ++k) WriteNumber(out, f.substreamSizes[k]);
  }
  // A folder with one substream whose CRC the coders info already holds adds none.
  std::vector<uint32_t> crcs;
  for (const FolderRecord& f : folders) {
    if (folderCrcs && f.substreamSizes.size() == 1) continue;
    crcs.insert(crcs.end(), f.substreamCrcs.begin(), f.substreamCrcs.end());
  }
  if (!crcs.empty()) PutDigests(out, crcs);
  out->push_back(kEnd);
}

void PutFilesInfo(std::vector<uint8_t>* out, const std::vector<HeaderItem>& items, const HeaderLayout& layout) {
  out->push_back(kFilesInfo);
  WriteNumber(out, items.size());
  if (layout.dummyPadding > 0) PutProperty(out, kDummy, std::vector<uint8_t>(layout.dummyPadding, 0));

  // emptyStream has a bit for every item, the other two only for items without a stream. A file
  // with data, a folder and an empty file give 011 (0x60) and, for emptyFile, 01 (0x40).
  std::vector<bool> emptyStream, emptyFile, anti;
  bool anyEmptyFile = false, anyAnti = false;
  for (const HeaderItem& item : items) {
    emptyStream.push_back(!item.hasStream);
    if (!item.hasStream) {
      emptyFile.push_back(!item.isFolder);
      anti.push_back(item.isAnti);
      anyEmptyFile = anyEmptyFile || !item.isFolder;
      anyAnti = anyAnti || item.isAnti;
    }
  }
  // The empty-stream bits go first because a reader counts them to learn how long the next two
  // vectors are.
  if (!emptyFile.empty()) {
    PutProperty(out, kEmptyStream, BitVector(emptyStream));
    if (anyEmptyFile) PutProperty(out, kEmptyFile, BitVector(emptyFile));
    if (anyAnti) PutProperty(out, kAnti, BitVector(anti));
  }

  // Names are stored back to back as UTF-16LE, each closed by a zero unit, with no lengths; a zero
  // unit inside a name would therefore end it early.
  std::vector<uint8_t> names{0};  // not external
  for (const HeaderItem& item : items) {
    for (char16_t u : item.name) {
      names.push_back(static_cast<uint8_t>(u));
      names.push_back(static_cast<uint8_t>(u >> 8));
    }
    names.push_back(0);
    names.push_back(0);
  }
  PutProperty(out, kName, names);

  std::vector<bool> defined;
  std::vector<uint8_t> data;
  for (const HeaderItem& item : items) defined.push_back(item.hasModified);
  bool any = false;
  for (bool d : defined) any = any || d;
  if (any) {
    // The defined bits come before the values, as only items that have a time add eight bytes and
    // a reader needs the bits to match them up.
    PutDefined(&data, defined);
    data.push_back(0);  // not external
    for (const HeaderItem& item : items)
      if (item.hasModified) PutUInt64(&data, item.modified);
    PutProperty(out, kMTime, data);
  }

  defined.clear();
  data.clear();
  any = false;
  for (const HeaderItem& item : items) {
    defined.push_back(item.hasAttributes);
    any = any || item.hasAttributes;
  }
  if (any) {
    PutDefined(&data, defined);
    data.push_back(0);
    for (const HeaderItem& item : items)
      if (item.hasAttributes) PutUInt32(&data, item.attributes);
    PutProperty(out, kAttributes, data);
  }
  out->push_back(kEnd);
}

}  // namespace

// The leading one bits of the first byte tell how many bytes follow, and its remaining bits hold
// the top of the value; the rest follows low byte first. 300 does not fit in 7 bits but fits in
// 14, so it becomes 81 2C. From 2^56 up the loop runs out, leaving FF and eight full bytes.
void WriteNumber(std::vector<uint8_t>* out, uint64_t value) {
  uint8_t first = 0;
  uint8_t mask = 0x80;
  int extra = 0;
  for (; extra < 8; ++extra) {
    if (value < (uint64_t{1} << (7 * (extra + 1)))) {
      first |= static_cast<uint8_t>(value >> (8 * extra));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  out->push_back(first);
  for (int i = 0; i < extra; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> BuildHeader(const std::vector<HeaderItem>& items, const std::vector<FolderRecord>& folders,
                                 const HeaderLayout& layout) {
  std::vector<uint8_t> out{kHeader};
  // Without folders the streams info is dropped altogether, and with no items either the header is
  // just its opening ID and the end byte.
  if (!folders.empty()) {
    out.push_back(kMainStreamsInfo);
    // Position 0 means the packed data starts right after the signature header, with the folders'
    // pack streams in list order.
    PutPackInfo(&out, 0, folders, layout.packCrcs);
    PutUnPackInfo(&out, folders, layout.folderCrcs);
    PutSubStreamsInfo(&out, folders, layout.folderCrcs);
    out.push_back(kEnd);
  }
  if (!items.empty()) PutFilesInfo(&out, items, layout);
  out.push_back(kEnd);
  return out;
}

std::vector<uint8_t> BuildEncodedHeaderDescriptor(const FolderRecord& folder, uint64_t packPos) {
  std::vector<uint8_t> out{kEncodedHeader};
  std::vector<FolderRecord> folders{folder};
  PutPackInfo(&out, packPos, folders, false);
  // The folder CRC is always included here, since no substreams info follows that could carry it.
  PutUnPackInfo(&out, folders, true);
  out.push_back(kEnd);
  return out;
}

std::vector<uint8_t> BuildSignatureHeader(uint64_t nextHeaderOffset, uint64_t nextHeaderSize,
                                          uint32_t nextHeaderCrc) {
  std::vector<uint8_t> out{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  // The CRC stands before the 20 bytes it covers, so these are built apart first. With the eight
  // leading bytes and the CRC itself they make 32.
  std::vector<uint8_t> tail;
  PutUInt64(&tail, nextHeaderOffset);
  PutUInt64(&tail, nextHeaderSize);
  PutUInt32(&tail, nextHeaderCrc);
  PutUInt32(&out, lzma_crc32(tail.data(), tail.size(), 0));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace archive_writer
