#pragma once
// Windows file times (100 ns units since 1601-01-01 UTC), which the archive
// stores, against Unix times (since 1970), which Linux file systems and
// SOURCE_DATE_EPOCH give.
#include <cstdint>

namespace builder {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

// Ticks (100 ns) since 1970 as a file time; times before 1601 become 0.
inline uint64_t FileTimeFromUnixTicks(int64_t ticks) {
  return ticks < -int64_t(kUnixEpochAsFileTime) ? 0 : uint64_t(ticks + int64_t(kUnixEpochAsFileTime));
}
inline uint64_t FileTimeFromUnixSeconds(uint64_t seconds) {
  return seconds * kFileTimeTicksPerSecond + kUnixEpochAsFileTime;
}

}  // namespace builder
