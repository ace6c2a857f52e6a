#include "archive/AheadPace.h"

void AheadPace::Rate::Add(uint64_t bytes, uint64_t micros) {
  bytes_ += bytes;
  micros_ += micros;
  if (bytes_ < kWindow) return;
  lastBytes_ = bytes_;
  lastMicros_ = micros_;
  bytes_ = micros_ = 0;
}

double AheadPace::Rate::PerSecond() const {
  return double(lastBytes_) * 1e6 / double(lastMicros_ > 0 ? lastMicros_ : 1);
}

uint64_t AheadPace::OutputWanted() const {
  if (!taken_.Known()) return 0;
  double wanted = taken_.PerSecond() * (double(kLeadMicroseconds) / 1e6);
  return wanted >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(wanted);
}

uint32_t AheadPace::DecodersWanted() const {
  if (!taken_.Known() || !decoded_.Known()) return kFirstDecoders;
  double needed = taken_.PerSecond() / decoded_.PerSecond();
  if (needed >= 1000) return 1000;
  uint32_t decoders = static_cast<uint32_t>(needed);
  if (decoders < needed) decoders++;
  return decoders + 1 > kFirstDecoders ? decoders + 1 : kFirstDecoders;
}
