/*
 * Turns the bytes of a 7z header into an ArchiveModel. ParseHeader hands the streams block to
 * ParseStreamsInfo, which reads pack sizes, then folders, then substreams; the order matters, as
 * each step checks itself against the counts stored by the one before. ParseFilesInfo comes last
 * and deals the substreams out to the items. The block parsers consume their own kEnd, and their
 * caller reads the id that follows. One HeaderBudget runs through them all, and a parse that fails
 * returns at once, leaving the model partly filled.
 */
#include "archive/HeaderParser.h"

#include <cstring>

#include "archive/HeaderIds.h"

namespace {

using namespace header_ids;

const ParseStatus kBad = ParseStatus::kHeadersError;

// Returns from the enclosing function, so it fits only where a ParseStatus is returned. The
// do-while makes it one statement that can follow an unbraced if.
#define PARSE_CHECK(condition) \
  do {                         \
    if (!(condition)) return kBad; \
  } while (0)
// Passes the failing status on as it is, so out of memory and unsupported features are not
// reported as damage.
#define PARSE_TRY(expression)              \
  do {                                     \
    ParseStatus status_ = (expression);    \
    if (status_ != ParseStatus::kOk) return status_; \
  } while (0)

// What the allocator itself keeps per block, charged with each allocation so
// that many small ones (a folder's coder list) count for what they really hold.
const uint64_t kBlockOverhead = 16;

template <typename T>
ParseStatus AllocateCharged(OwnedArray<T>& array, size_t count, HeaderBudget& budget) {
  // Charged before allocating, so a count beyond the budget never reaches the allocator and is
  // reported as damage, not as lack of memory. Ten uint32_t cost 10 * 4 + 16 = 56 bytes.
  if (count != 0 && !budget.Spend(count * sizeof(T) + kBlockOverhead)) return kBad;
  return array.Allocate(count) ? ParseStatus::kOk : ParseStatus::kOutOfMemory;
}

// Makes room for entry index of a list declared to hold count entries. The list
// grows (doubling) as entries are really read, so a forged count costs only the
// entries that are there.
template <typename T>
ParseStatus RoomFor(OwnedArray<T>& array, size_t index, size_t count, HeaderBudget& budget) {
  if (index < array.Size()) return ParseStatus::kOk;
  // Callers go through the indices from 0 upwards. With count 100 the list grows to 64, then to
  // 100: the cap makes the final Size() equal the declared count, which later steps use as the
  // number of entries.
  size_t capacity = array.Size() < 32 ? 64 : array.Size() * 2;
  if (capacity > count) capacity = count;
  // Only the growth is charged, as the entries already there were paid for by earlier calls.
  if (!budget.Spend((capacity - array.Size()) * sizeof(T) + kBlockOverhead)) return kBad;
  return array.Resize(capacity) ? ParseStatus::kOk : ParseStatus::kOutOfMemory;
}

bool AddChecked(uint64_t a, uint64_t b, uint64_t* sum) {
  // Compares against the room left above b, since a + b itself could wrap. On failure *sum is left
  // as it was.
  if (a > UINT64_MAX - b) return false;
  *sum = a + b;
  return true;
}

// N flags, most significant bit first; the bytes must be there.
bool ReadBitVector(ByteReader& reader, uint32_t count, uint8_t* flags) {
  uint8_t byte = 0;
  for (uint32_t i = 0; i < count; i++) {
    // A new byte is fetched at every eighth flag, so a count of 0 reads nothing. The byte 0xA0
    // with count 3 gives 1, 0, 1, and the unused low bits are ignored.
    if ((i & 7) == 0 && !reader.ReadByte(&byte)) return false;
    flags[i] = (byte >> (7 - (i & 7))) & 1;
  }
  return true;
}

// An "all defined" byte or a bit vector.
bool ReadDefinedVector(ByteReader& reader, uint32_t count, uint8_t* flags) {
  uint8_t allDefined;
  if (!reader.ReadByte(&allDefined)) return false;
  if (allDefined) {
    // memset must not get a null pointer even for zero bytes, so an empty vector skips it.
    if (count) memset(flags, 1, count);
    return true;
  }
  return ReadBitVector(reader, count, flags);
}

ParseStatus ReadDigests(ByteReader& reader, uint32_t count, OwnedArray<uint8_t>& defined,
                        OwnedArray<uint32_t>& crcs, HeaderBudget& budget) {
  // Each entry costs at least one bit, so the count is bounded before allocating.
  PARSE_CHECK(count / 8 <= reader.Remaining());
  PARSE_TRY(AllocateCharged(defined, count, budget));
  PARSE_TRY(AllocateCharged(crcs, count, budget));
  PARSE_CHECK(ReadDefinedVector(reader, count, defined.Ptr()));
  for (uint32_t i = 0; i < count; i++) {
    // The input holds four bytes for defined entries alone. An undefined entry's crc carries no
    // meaning, so the flag has to be looked at first.
    if (defined[i]) PARSE_CHECK(reader.ReadUInt32(&crcs[i]));
  }
  return ParseStatus::kOk;
}

ParseStatus ParsePackInfo(ByteReader& reader, StreamsInfo& streams, HeaderBudget& budget) {
  uint32_t count;
  PARSE_CHECK(reader.ReadNumber(&streams.packPosition));
  // Every pack size takes at least one byte.
  PARSE_CHECK(reader.ReadCount(&count, reader.Remaining()));
  uint8_t id;
  PARSE_CHECK(reader.ReadByte(&id) && id == kSize);
  // Pack streams lie back to back, so their offsets are a running sum: position 0 with sizes 100
  // and 50 gives offsets 0 and 100. The sum is checked after the last size too, so the end of each
  // stream fits in 64 bits.
  uint64_t offset = streams.packPosition;
  for (uint32_t i = 0; i < count; i++) {
    PARSE_TRY(RoomFor(streams.packSizes, i, count, budget));
    PARSE_TRY(RoomFor(streams.packOffsets, i, count, budget));
    PARSE_CHECK(reader.ReadNumber(&streams.packSizes[i]));
    streams.packOffsets[i] = offset;
    PARSE_CHECK(AddChecked(offset, streams.packSizes[i], &offset));
  }
  PARSE_CHECK(reader.ReadByte(&id));
  if (id == kCrc) {
    // Packed-data CRCs are optional and not checked: the item CRCs cover the data.
    OwnedArray<uint8_t> defined;
    // Read all the same, to bring the reader to the id behind the digests.
    OwnedArray<uint32_t> crcs;
    PARSE_TRY(ReadDigests(reader, count, defined, crcs, budget));
    PARSE_CHECK(reader.ReadByte(&id));
  }
  PARSE_CHECK(id == kEnd);
  return ParseStatus::kOk;
}

// Follows bind pairs from the coder that makes outIndex; each coder must be met
// once, and a coder met again while its inputs are being followed is a loop.
bool WalkCoders(const FolderInfo& folder, uint32_t outIndex, uint8_t* state, uint32_t depth) {
  // A second bound on the recursion, besides the state marks: no valid path is longer than the
  // number of coders.
  if (depth > folder.coders.Size()) return false;
  uint32_t coder = CoderOfOutStream(folder, outIndex);
  // State 1 means the coder's inputs are still being followed, 2 that they are done. Both are
  // refused: 1 is a loop, 2 a coder reached through two of its out-streams.
  if (state[coder] != 0) return false;
  state[coder] = 1;
  uint32_t first = FirstInStreamOf(folder, coder);
  for (uint32_t s = 0; s < folder.coders[coder].numInStreams; s++) {
    int pair = BindPairForInStream(folder, first + s);
    // A negative pair means a pack stream feeds this input, so the path ends here.
    if (pair >= 0 && !WalkCoders(folder, folder.bindPairs[pair].outIndex, state, depth + 1)) {
      return false;
    }
  }
  state[coder] = 2;
  return true;
}

// Reads the coder records, then the bind pairs, then the packed in-stream indices. In-streams and
// out-streams are numbered across the whole folder, coder after coder, and the pairs use those
// numbers.
ParseStatus ParseFolder(ByteReader& reader, FolderInfo& folder, HeaderBudget& budget) {
  uint32_t numCoders;
  PARSE_CHECK(reader.ReadCount(&numCoders, kMaxCoderStreams) && numCoders > 0);
  PARSE_TRY(AllocateCharged(folder.coders, numCoders, budget));
  uint32_t inTotal = 0, outTotal = 0;
  for (uint32_t c = 0; c < numCoders; c++) {
    CoderInfo& coder = folder.coders[c];
    uint8_t flag;
    PARSE_CHECK(reader.ReadByte(&flag));
    // Bit 7 (alternative methods) and bit 6 change the record's layout.
    if (flag & 0xC0) return ParseStatus::kUnsupportedFeature;
    uint32_t idSize = flag & 0x0F;
    // Checked once for the whole id, which is why the reads in the loop below ignore their result.
    PARSE_CHECK(reader.Remaining() >= idSize);
    // An id that is empty or longer than 64 bits is skipped over and marked unusable, with
    // methodId left 0. The folder still parses, so the rest of the archive can be listed.
    coder.idUsable = idSize >= 1 && idSize <= 8;
    coder.methodId = 0;
    for (uint32_t i = 0; i < idSize; i++) {
      uint8_t b;
      reader.ReadByte(&b);
      // Most significant byte first: the bytes 03 01 01 become 0x030101.
      if (coder.idUsable) coder.methodId = (coder.methodId << 8) | b;
    }
    coder.numInStreams = 1;
    coder.numOutStreams = 1;
    if (flag & 0x10) {
      PARSE_CHECK(reader.ReadCount(&coder.numInStreams, kMaxCoderStreams));
      PARSE_CHECK(reader.ReadCount(&coder.numOutStreams, kMaxCoderStreams));
    }
    coder.propertiesSize = 0;
    if (flag & 0x20) {
      PARSE_CHECK(reader.ReadCount(&coder.propertiesSize, 0xFFFFFFFFu));
      // Taken before Skip moves the reader, but read from only after Skip has confirmed that the
      // bytes are there.
      const uint8_t* properties = reader.Current();
      PARSE_CHECK(reader.Skip(coder.propertiesSize));
      // Longer properties are cut to the size of the array, while propertiesSize keeps the
      // declared length, so a cut can still be told from it.
      uint32_t keep = coder.propertiesSize < kMaxCoderProperties ? coder.propertiesSize : kMaxCoderProperties;
      memcpy(coder.properties, properties, keep);
    }
    inTotal += coder.numInStreams;
    outTotal += coder.numOutStreams;
    // Checked after each coder, so the totals cannot build up far enough to wrap. The limit is
    // also what makes inUsed, outUsed and state below large enough for every index.
    PARSE_CHECK(inTotal <= kMaxCoderStreams && outTotal <= kMaxCoderStreams);
  }
  // Keeps the two subtractions below from wrapping.
  PARSE_CHECK(outTotal >= 1 && inTotal >= outTotal - 1);
  folder.numInTotal = inTotal;
  folder.numOutTotal = outTotal;
  // Every out-stream but the main one feeds an in-stream, and pack streams feed the rest. One
  // coder with 4 inputs and 1 output plus three with 1 and 1 make 7 in-streams and 4 out-streams:
  // 3 bind pairs and 4 pack streams.
  uint32_t numBindPairs = outTotal - 1;
  uint32_t numPacked = inTotal - numBindPairs;
  // Also guarantees inTotal >= 1, so inTotal - 1 is a valid upper limit below.
  PARSE_CHECK(numPacked >= 1);
  PARSE_TRY(AllocateCharged(folder.bindPairs, numBindPairs, budget));
  PARSE_TRY(AllocateCharged(folder.packedInStreams, numPacked, budget));
  PARSE_TRY(AllocateCharged(folder.unpackSizes, outTotal, budget));
  uint8_t inUsed[kMaxCoderStreams] = {0};
  uint8_t outUsed[kMaxCoderStreams] = {0};
  for (uint32_t i = 0; i < numBindPairs; i++) {
    BindPair& pair = folder.bindPairs[i];
    PARSE_CHECK(reader.ReadCount(&pair.inIndex, inTotal - 1));
    PARSE_CHECK(reader.ReadCount(&pair.outIndex, outTotal - 1));
    // An in-stream has one source and an out-stream one consumer, so an index that comes twice is
    // damage.
    PARSE_CHECK(!inUsed[pair.inIndex] && !outUsed[pair.outIndex]);
    inUsed[pair.inIndex] = 1;
    outUsed[pair.outIndex] = 1;
  }
  // A single pack stream has no index in the header: it feeds the one in-stream no bind pair took.
  if (numPacked == 1) {
    uint32_t s = 0;
    while (s < inTotal && inUsed[s]) s++;
    PARSE_CHECK(s < inTotal);
    folder.packedInStreams[0] = s;
  } else {
    for (uint32_t j = 0; j < numPacked; j++) {
      uint32_t s;
      PARSE_CHECK(reader.ReadCount(&s, inTotal - 1));
      // inUsed already holds the bound in-streams, so this refuses both a bound index and a
      // repeated one. With the counts above, each in-stream ends up with exactly one source.
      PARSE_CHECK(!inUsed[s]);
      inUsed[s] = 1;
      folder.packedInStreams[j] = s;
    }
  }
  // Exactly one out-stream is left unbound: the folder's output.
  folder.mainOutStream = outTotal;
  for (uint32_t o = 0; o < outTotal; o++) {
    if (!outUsed[o]) {
      // outTotal, an index no stream has, stands for "none found yet"; a second unbound out-stream
      // fails here.
      PARSE_CHECK(folder.mainOutStream == outTotal);
      folder.mainOutStream = o;
    }
  }
  PARSE_CHECK(folder.mainOutStream < outTotal);
  uint8_t state[kMaxCoderStreams] = {0};
  PARSE_CHECK(WalkCoders(folder, folder.mainOutStream, state, 0));
  // Coders that the main output does not depend on, such as a ring feeding only itself, are never
  // reached by the walk and still have state 0.
  for (uint32_t c = 0; c < numCoders; c++) PARSE_CHECK(state[c] == 2);
  return ParseStatus::kOk;
}

// Needs the pack sizes already read, as the folders are checked against their number.
ParseStatus ParseUnPackInfo(ByteReader& reader, StreamsInfo& streams, HeaderBudget& budget) {
  uint8_t id;
  PARSE_CHECK(reader.ReadByte(&id) && id == kFolder);
  uint32_t numFolders;
  // A folder record takes at least two bytes, its unpack size one more.
  PARSE_CHECK(reader.ReadCount(&numFolders, reader.Remaining() / 3));
  uint8_t external;
  PARSE_CHECK(reader.ReadByte(&external));
  // Nonzero says that the records are kept in a separate stream instead of following here.
  if (external != 0) return ParseStatus::kUnsupportedFeature;
  uint32_t firstPack = 0;
  for (uint32_t f = 0; f < numFolders; f++) {
    PARSE_TRY(RoomFor(streams.folders, f, numFolders, budget));
    FolderInfo& folder = streams.folders[f];
    PARSE_TRY(ParseFolder(reader, folder, budget));
    // Folders take the pack streams in order, each a consecutive run. Since a folder has at least
    // one, a block with folders but no pack info fails the check below.
    folder.firstPackStream = firstPack;
    firstPack += static_cast<uint32_t>(folder.packedInStreams.Size());
    PARSE_CHECK(firstPack <= streams.packSizes.Size());
  }
  PARSE_CHECK(reader.ReadByte(&id) && id == kCodersUnPackSize);
  for (uint32_t f = 0; f < numFolders; f++) {
    FolderInfo& folder = streams.folders[f];
    // The sizes come in a second pass after all folder records, one for each out-stream, folder by
    // folder.
    for (uint32_t o = 0; o < folder.numOutTotal; o++) PARSE_CHECK(reader.ReadNumber(&folder.unpackSizes[o]));
  }
  PARSE_CHECK(reader.ReadByte(&id));
  if (id == kCrc) {
    OwnedArray<uint8_t> defined;
    OwnedArray<uint32_t> crcs;
    PARSE_TRY(ReadDigests(reader, numFolders, defined, crcs, budget));
    for (uint32_t f = 0; f < numFolders; f++) {
      streams.folders[f].crcDefined = defined[f] != 0;
      streams.folders[f].crc = crcs[f];
    }
    PARSE_CHECK(reader.ReadByte(&id));
  }
  PARSE_CHECK(id == kEnd);
  return ParseStatus::kOk;
}

// Runs even when the block is absent: each folder then gets one substream with the folder's own
// size and, if defined, its CRC.
ParseStatus ParseSubStreamsInfo(ByteReader& reader, StreamsInfo& streams, bool present, HeaderBudget& budget) {
  uint32_t numFolders = static_cast<uint32_t>(streams.folders.Size());
  for (uint32_t f = 0; f < numFolders; f++) streams.folders[f].numSubstreams = 1;
  // Without a block nothing is read, and this value satisfies the closing check.
  uint8_t id = kEnd;
  if (present) {
    PARSE_CHECK(reader.ReadByte(&id));
    if (id == kNumUnPackStream) {
      for (uint32_t f = 0; f < numFolders; f++) {
        PARSE_CHECK(reader.ReadCount(&streams.folders[f].numSubstreams, 0xFFFFFFFFu));
      }
      PARSE_CHECK(reader.ReadByte(&id));
    }
  }
  // Bound the total before allocating: with kSize every substream but the last of
  // a folder costs a byte; without it a folder holds at most one.
  uint64_t total = 0, extra = 0;
  for (uint32_t f = 0; f < numFolders; f++) {
    uint32_t n = streams.folders[f].numSubstreams;
    // 64-bit sums, since the counts may each take up 32 bits. Counts of 3, 0 and 1 give total 4
    // and extra 2.
    total += n;
    if (n > 1) extra += n - 1;
  }
  if (id == kSize) {
    PARSE_CHECK(extra <= reader.Remaining());
  } else {
    PARSE_CHECK(extra == 0);
  }
  PARSE_TRY(AllocateCharged(streams.substreamSizes, total, budget));
  PARSE_TRY(AllocateCharged(streams.substreamCrcs, total, budget));
  PARSE_TRY(AllocateCharged(streams.substreamCrcDefined, total, budget));
  uint32_t next = 0;
  for (uint32_t f = 0; f < numFolders; f++) {
    FolderInfo& folder = streams.folders[f];
    folder.firstSubstream = next;
    uint32_t n = folder.numSubstreams;
    // Such a folder has no last substream, and next + n - 1 below would point at an entry of
    // another folder.
    if (n == 0) continue;
    uint64_t sum = 0;
    if (id == kSize) {
      for (uint32_t i = 0; i + 1 < n; i++) {
        uint64_t size;
        PARSE_CHECK(reader.ReadNumber(&size));
        // Keeping the sum within the folder's size is what stops the subtraction below from
        // wrapping.
        PARSE_CHECK(AddChecked(sum, size, &sum) && sum <= folder.UnpackSize());
        streams.substreamSizes[next + i] = size;
      }
    }
    // The last size is not stored but is what remains: a folder of 100 bytes with stored sizes 30
    // and 50 ends with one of 20. A folder with one substream gets its whole size this way.
    streams.substreamSizes[next + n - 1] = folder.UnpackSize() - sum;
    next += n;
  }
  // id had to stay kSize through the loop above. Without kSize it already holds the id that
  // follows.
  if (id == kSize) PARSE_CHECK(reader.ReadByte(&id));

  uint32_t numUnknown = 0;
  for (uint32_t f = 0; f < numFolders; f++) {
    const FolderInfo& folder = streams.folders[f];
    // A folder's CRC covers its whole output, so it serves as the substream's CRC only when there
    // is just one. Such substreams are left out of the digest list. Folders with 1 substream and a
    // CRC, 1 without, and 4 substreams leave 1 + 4 = 5 digests to read.
    if (folder.numSubstreams == 1 && folder.crcDefined) {
      streams.substreamCrcDefined[folder.firstSubstream] = 1;
      streams.substreamCrcs[folder.firstSubstream] = folder.crc;
    } else {
      numUnknown += folder.numSubstreams;
    }
  }
  if (id == kCrc) {
    OwnedArray<uint8_t> defined;
    OwnedArray<uint32_t> crcs;
    PARSE_TRY(ReadDigests(reader, numUnknown, defined, crcs, budget));
    uint32_t k = 0;
    for (uint32_t f = 0; f < numFolders; f++) {
      const FolderInfo& folder = streams.folders[f];
      // Must match the condition used for counting above, or k would drift away from the digest
      // list.
      if (folder.numSubstreams == 1 && folder.crcDefined) continue;
      for (uint32_t i = 0; i < folder.numSubstreams; i++, k++) {
        streams.substreamCrcDefined[folder.firstSubstream + i] = defined[k];
        streams.substreamCrcs[folder.firstSubstream + i] = crcs[k];
      }
    }
    PARSE_CHECK(reader.ReadByte(&id));
  }
  PARSE_CHECK(id == kEnd);
  return ParseStatus::kOk;
}

// Times and attributes share a layout: defined vector, external byte, values.
ParseStatus ReadItemValues(ByteReader& data, ArchiveModel& model, uint32_t valueSize, bool isTime,
                           HeaderBudget& budget) {
  uint32_t count = static_cast<uint32_t>(model.items.Size());
  OwnedArray<uint8_t> defined;
  PARSE_TRY(AllocateCharged(defined, count, budget));
  PARSE_CHECK(ReadDefinedVector(data, count, defined.Ptr()));
  uint8_t external;
  PARSE_CHECK(data.ReadByte(&external));
  if (external != 0) return ParseStatus::kUnsupportedFeature;
  for (uint32_t i = 0; i < count; i++) {
    // Undefined items have no value in the data, so the reader must not move for them.
    if (!defined[i]) continue;
    ArchiveItem& item = model.items[i];
    if (valueSize == 8) {
      PARSE_CHECK(data.ReadUInt64(&item.modified));
      item.modifiedDefined = isTime;
    } else {
      PARSE_CHECK(data.ReadUInt32(&item.attributes));
      item.attributesDefined = true;
    }
  }
  return ParseStatus::kOk;
}

// Keeps all names in one array of UTF-16 units, terminators included, and gives each item its
// offset and length there. "a", 0, "bc", 0 yields offset 0 with length 1, then offset 2 with
// length 2. The items must be allocated before.
ParseStatus ReadNames(ByteReader& data, ArchiveModel& model, HeaderBudget& budget) {
  uint8_t external;
  PARSE_CHECK(data.ReadByte(&external));
  if (external != 0) return ParseStatus::kUnsupportedFeature;
  size_t bytes = data.Remaining();
  PARSE_CHECK(bytes % 2 == 0);
  size_t units = bytes / 2;
  PARSE_TRY(AllocateCharged(model.names, units, budget));
  const uint8_t* p = data.Current();
  uint32_t count = static_cast<uint32_t>(model.items.Size());
  uint32_t item = 0, start = 0;
  for (size_t u = 0; u < units; u++) {
    // Put together from single bytes, low one first, so p needs no alignment.
    WChar unit = static_cast<WChar>(p[2 * u] | (p[2 * u + 1] << 8));
    model.names[u] = unit;
    if (unit == 0) {
      // Refuses more names than items before the index is used.
      PARSE_CHECK(item < count);
      model.items[item].hasName = true;
      model.items[item].nameOffset = start;
      model.items[item].nameLength = static_cast<uint32_t>(u) - start;
      item++;
      start = static_cast<uint32_t>(u) + 1;
    }
  }
  // One name for each item, and no units after the last terminator.
  PARSE_CHECK(item == count && start == units);
  return ParseStatus::kOk;
}

// Works in two passes: the property loop collects names, values and flag vectors, then the items
// are matched with substreams. The matching has to wait because it needs the complete empty-stream
// flags.
ParseStatus ParseFilesInfo(ByteReader& reader, ArchiveModel& model, HeaderBudget& budget) {
  const StreamsInfo& streams = model.streams;
  uint64_t numSubstreams = streams.substreamSizes.Size();
  uint32_t count;
  // An item either takes a substream or costs at least a byte of what follows
  // (its name's terminator, its time); fewer bytes than that is damage.
  uint64_t limit = numSubstreams + reader.Remaining();
  PARSE_CHECK(reader.ReadCount(&count, limit < kMaxItems ? limit : kMaxItems));
  PARSE_TRY(AllocateCharged(model.items, count, budget));
  OwnedArray<uint8_t> emptyStream, emptyFile, anti;
  uint32_t numEmpty = 0;
  uint64_t seen = 0;
  for (;;) {
    uint8_t type;
    PARSE_CHECK(reader.ReadByte(&type));
    if (type == kEnd) break;
    uint64_t size;
    PARSE_CHECK(reader.ReadNumber(&size) && size <= reader.Remaining());
    // Each property gets a reader limited to its own bytes, and the outer reader moves past them
    // at once. A property that is skipped or not read to its end therefore cannot shift the ones
    // after it.
    ByteReader data(reader.Current(), static_cast<size_t>(size));
    reader.Skip(size);
    // Shifting by 64 or more is undefined, so higher types are not tracked; they all end in the
    // default case. For the others a repeat is refused, as a second kEmptyStream would add to
    // numEmpty again.
    if (type < 64) {
      PARSE_CHECK((seen & (1ull << type)) == 0);
      seen |= 1ull << type;
    }
    switch (type) {
      case kEmptyStream:
        PARSE_TRY(AllocateCharged(emptyStream, count, budget));
        PARSE_CHECK(ReadBitVector(data, count, emptyStream.Ptr()));
        for (uint32_t i = 0; i < count; i++) numEmpty += emptyStream[i];
        break;
      case kEmptyFile:
      case kAnti: {
        // These vectors have one flag per empty item, so kEmptyStream must come first to supply
        // numEmpty.
        PARSE_CHECK(emptyStream.Size() == count && count > 0);
        OwnedArray<uint8_t>& target = type == kEmptyFile ? emptyFile : anti;
        PARSE_TRY(AllocateCharged(target, numEmpty, budget));
        PARSE_CHECK(ReadBitVector(data, numEmpty, target.Ptr()));
        break;
      }
      case kName:
        PARSE_TRY(ReadNames(data, model, budget));
        break;
      case kMTime:
        PARSE_TRY(ReadItemValues(data, model, 8, true, budget));
        break;
      case kAttributes:
        PARSE_TRY(ReadItemValues(data, model, 4, false, budget));
        break;
      default:
        // Creation and access times, comments, start positions, padding and
        // properties unknown to this reader carry nothing the extraction needs.
        break;
    }
  }

  // Items with data take the substreams of the folders in order.
  uint32_t folder = 0, indexInFolder = 0, emptyIndex = 0;
  uint64_t offset = 0;
  uint32_t numFolders = static_cast<uint32_t>(streams.folders.Size());
  for (uint32_t i = 0; i < count; i++) {
    ArchiveItem& item = model.items[i];
    bool isEmpty = emptyStream.Size() == count && emptyStream[i];
    if (isEmpty) {
      // Indexed by position among the empty items, not among all. If items 1 and 2 of three are
      // empty, item 2 uses flag 1. Without a kEmptyFile vector, every empty item counts as a
      // folder.
      bool isEmptyFile = emptyFile.Size() && emptyFile[emptyIndex];
      item.isDeletion = anti.Size() && anti[emptyIndex];
      item.isFolder = !isEmptyFile;
      item.hasStream = false;
      item.folder = kNoFolder;
      emptyIndex++;
      continue;
    }
    // A loop rather than an if, to pass folders without substreams: with counts 2, 0 and 1 the
    // third item with data lands in folder 2, at offset 0.
    while (folder < numFolders && indexInFolder >= streams.folders[folder].numSubstreams) {
      folder++;
      indexInFolder = 0;
      offset = 0;
    }
    // More items with data than there are substreams.
    PARSE_CHECK(folder < numFolders);
    uint32_t sub = streams.folders[folder].firstSubstream + indexInFolder;
    item.hasStream = true;
    item.folder = folder;
    item.offsetInFolder = offset;
    item.size = streams.substreamSizes[sub];
    item.crcDefined = streams.substreamCrcDefined[sub] != 0;
    item.crc = streams.substreamCrcs[sub];
    // Cannot wrap, since the substream sizes of a folder add up to its unpack size.
    offset += item.size;
    indexInFolder++;
  }
  // Every substream must belong to an item.
  while (folder < numFolders) {
    // The folder reached by the last item must be used up, and those after it must have no
    // substreams.
    PARSE_CHECK(indexInFolder >= streams.folders[folder].numSubstreams);
    folder++;
    indexInFolder = 0;
  }
  return ParseStatus::kOk;
}

}  // namespace

// Adds up the in-streams of the coders before this one: with 1, 4 and 1 in-streams, coder 2 starts
// at 5.
uint32_t FirstInStreamOf(const FolderInfo& folder, uint32_t coderIndex) {
  uint32_t first = 0;
  for (uint32_t c = 0; c < coderIndex; c++) first += folder.coders[c].numInStreams;
  return first;
}

uint32_t FirstOutStreamOf(const FolderInfo& folder, uint32_t coderIndex) {
  uint32_t first = 0;
  for (uint32_t c = 0; c < coderIndex; c++) first += folder.coders[c].numOutStreams;
  return first;
}

uint32_t CoderOfOutStream(const FolderInfo& folder, uint32_t outIndex) {
  uint32_t first = 0;
  for (uint32_t c = 0; c < folder.coders.Size(); c++) {
    first += folder.coders[c].numOutStreams;
    // first is now one past coder c's last out-stream. With 1, 2 and 1 out-streams, index 2 is
    // below 1 + 2 = 3 and so belongs to coder 1.
    if (outIndex < first) return c;
  }
  return 0;  // not reached for validated indices
}

int BindPairForInStream(const FolderInfo& folder, uint32_t inIndex) {
  for (size_t i = 0; i < folder.bindPairs.Size(); i++) {
    // At most one pair can match, since ParseFolder refuses a repeated in-stream.
    if (folder.bindPairs[i].inIndex == inIndex) return static_cast<int>(i);
  }
  return -1;
}

int PackedIndexOfInStream(const FolderInfo& folder, uint32_t inIndex) {
  for (size_t j = 0; j < folder.packedInStreams.Size(); j++) {
    if (folder.packedInStreams[j] == inIndex) return static_cast<int>(j);
  }
  return -1;
}

HeaderBudget HeaderBudget::ForArchive(uint64_t archiveBytes) {
  // Sticks at the maximum instead of wrapping, which would leave a huge archive with a tiny
  // budget.
  uint64_t perByte = archiveBytes > UINT64_MAX / kHeaderBudgetPerByte ? UINT64_MAX : archiveBytes * kHeaderBudgetPerByte;
  return HeaderBudget(perByte > UINT64_MAX - kHeaderBudgetFloor ? UINT64_MAX : perByte + kHeaderBudgetFloor);
}

ParseStatus ParseStreamsInfo(ByteReader& reader, StreamsInfo& streams, HeaderBudget& budget) {
  uint8_t id;
  PARSE_CHECK(reader.ReadByte(&id));
  // The blocks are optional but their order is fixed: one out of place matches no test here and
  // fails the kEnd check.
  if (id == kPackInfo) {
    PARSE_TRY(ParsePackInfo(reader, streams, budget));
    PARSE_CHECK(reader.ReadByte(&id));
  }
  if (id == kUnPackInfo) {
    PARSE_TRY(ParseUnPackInfo(reader, streams, budget));
    PARSE_CHECK(reader.ReadByte(&id));
  }
  bool hasSubStreams = id == kSubStreamsInfo;
  // Called with or without the block, since the items are mapped through the substream lists in
  // either case.
  PARSE_TRY(ParseSubStreamsInfo(reader, streams, hasSubStreams, budget));
  if (hasSubStreams) PARSE_CHECK(reader.ReadByte(&id));
  PARSE_CHECK(id == kEnd);
  return ParseStatus::kOk;
}

ParseStatus ParseHeader(ByteReader& reader, ArchiveModel& model, HeaderBudget& budget) {
  uint8_t id;
  PARSE_CHECK(reader.ReadByte(&id));
  if (id == kArchiveProperties) {
    for (;;) {
      uint8_t type;
      PARSE_CHECK(reader.ReadByte(&type));
      if (type == kEnd) break;
      uint64_t size;
      // Archive properties are stepped over unread.
      PARSE_CHECK(reader.ReadNumber(&size) && reader.Skip(size));
    }
    PARSE_CHECK(reader.ReadByte(&id));
  }
  if (id == kAdditionalStreamsInfo) return ParseStatus::kUnsupportedFeature;
  if (id == kMainStreamsInfo) {
    PARSE_TRY(ParseStreamsInfo(reader, model.streams, budget));
    PARSE_CHECK(reader.ReadByte(&id));
  }
  if (id == kFilesInfo) {
    PARSE_TRY(ParseFilesInfo(reader, model, budget));
    PARSE_CHECK(reader.ReadByte(&id));
  } else {
    // Streams that no item names cannot be extracted: treat them as damage.
    PARSE_CHECK(model.streams.substreamSizes.Size() == 0);
  }
  PARSE_CHECK(id == kEnd && reader.Remaining() == 0);
  return ParseStatus::kOk;
}

bool PackStreamsFit(const StreamsInfo& streams, uint64_t nextHeaderOffset) {
  size_t n = streams.packSizes.Size();
  if (n == 0) return true;
  uint64_t end;
  // Offsets never decrease, so the last stream's end is the furthest of all and the one sum is
  // enough.
  return AddChecked(streams.packOffsets[n - 1], streams.packSizes[n - 1], &end) && end <= nextHeaderOffset;
}
