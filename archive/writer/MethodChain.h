#pragma once
// How one folder of the archive is coded: a compressor (Copy, LZMA or LZMA2),
// optional filters applied before it, or BCJ2 splitting x86 code into four streams.
#include <cstdint>
#include <vector>

namespace archive_writer {

enum class Compressor { Copy, Lzma, Lzma2 };

enum class FilterKind { Delta, Bcj, Ppc, Ia64, Arm, Armt, Sparc };

struct Filter {
  FilterKind kind = FilterKind::Bcj;
  // Delta: the distance, 1..256. Branch filters: the start offset (0 stores no
  // property bytes, as writers usually do; a multiple of the instruction size).
  uint32_t value = 0;
  bool operator==(const Filter& o) const { return kind == o.kind && value == o.value; }
};

struct MethodChain {
  Compressor compressor = Compressor::Lzma2;
  uint32_t preset = 6;    // liblzma preset 0..9 for LZMA and LZMA2
  uint32_t dictSize = 0;  // 0: the preset's dictionary size
  bool lzmaEndMarker = false;  // LZMA only: also write the end-of-payload marker
  // Filters in the order they see the data when encoding: filters[0] reads the
  // original bytes, the compressor reads the output of the last one. At most three.
  std::vector<Filter> filters;
  // BCJ2 on the data (no other filters then): its main stream goes through the
  // compressor; the call and jump streams through LZMA of their own, or stored as
  // they are when bcj2RawSideStreams is set; the flag stream is always stored.
  bool bcj2 = false;
  bool bcj2RawSideStreams = false;

  bool operator==(const MethodChain& o) const {
    return compressor == o.compressor && preset == o.preset && dictSize == o.dictSize &&
           lzmaEndMarker == o.lzmaEndMarker && filters == o.filters && bcj2 == o.bcj2 &&
           bcj2RawSideStreams == o.bcj2RawSideStreams;
  }
  bool operator!=(const MethodChain& o) const { return !(*this == o); }

  static MethodChain Copy() { return With(Compressor::Copy); }
  static MethodChain Lzma(uint32_t preset = 6) { return With(Compressor::Lzma, preset); }
  static MethodChain Lzma2(uint32_t preset = 6) { return With(Compressor::Lzma2, preset); }
  MethodChain& AddFilter(FilterKind kind, uint32_t value = 0) {
    filters.push_back(Filter{kind, value});
    return *this;
  }
  MethodChain& UseBcj2(bool rawSideStreams = false) {
    bcj2 = true;
    bcj2RawSideStreams = rawSideStreams;
    return *this;
  }

 private:
  static MethodChain With(Compressor c, uint32_t preset = 6) {
    MethodChain m;
    m.compressor = c;
    m.preset = preset;
    return m;
  }
};

// Method IDs as the header stores them (big-endian bytes).
namespace method_id {
constexpr uint64_t kCopy = 0x00;
constexpr uint64_t kDelta = 0x03;
constexpr uint64_t kLzma2 = 0x21;
constexpr uint64_t kLzma = 0x030101;
constexpr uint64_t kBcj = 0x03030103;
constexpr uint64_t kBcj2 = 0x0303011B;
constexpr uint64_t kPpc = 0x03030205;
constexpr uint64_t kIa64 = 0x03030401;
constexpr uint64_t kArm = 0x03030501;
constexpr uint64_t kArmt = 0x03030701;
constexpr uint64_t kSparc = 0x03030805;
}  // namespace method_id

uint64_t FilterMethodId(FilterKind kind);

}  // namespace archive_writer
