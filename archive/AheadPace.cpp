#include "archive/AheadPace.h"

// From the first megabyte on, the mean pace: a caller that starts fast (one
// big file through the page cache) needs the output ahead from its start,
// and waiting for a lead time of its work first kept the units ahead from
// decoding while it ran dry.
uint64_t AheadPace::OutputWanted() const {
  if (!taken_.Known()) return 0;
  return static_cast<uint64_t>(double(taken_.bytes) * double(kLeadMicroseconds) / double(taken_.micros));
}

uint32_t AheadPace::DecodersWanted() const {
  if (!taken_.Known() || !decoded_.Known()) return kFirstDecoders;
  double needed = taken_.PerSecond() / decoded_.PerSecond();
  if (needed >= 1000) return 1000;
  uint32_t decoders = static_cast<uint32_t>(needed);
  if (decoders < needed) decoders++;
  return decoders + 1 > kFirstDecoders ? decoders + 1 : kFirstDecoders;
}
