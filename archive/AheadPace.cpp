#include "archive/AheadPace.h"

// Until the caller has worked for the lead time its mean says little (the
// first items may be big files, the many small ones still to come): what it
// took so far stands in for what it takes in the lead time.
uint64_t AheadPace::OutputWanted() const {
  if (!taken_.Known()) return 0;
  if (taken_.micros <= kLeadMicroseconds) return taken_.bytes;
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
