#pragma once
// How fast the caller takes the decoded output, and how fast one decoder makes
// it, measured while the extraction runs: what the decode-ahead's budget needs
// to hold only the output the caller can use soon. A caller slower than the
// decoders (a writer of many files) is kept busy by few decoders and a short
// queue; a faster one (a null sink, a pool of writers) by more of both. The
// caller's pace counts only its own time, not the time it waits for output, so
// it says how fast it would go were the output always there.
#include <cstdint>

class AheadPace {
 public:
  // Each rate is the last window of at least this many bytes.
  static constexpr uint64_t kWindow = 1 << 20;
  // The output ahead should keep the caller busy this long: enough for the
  // next unit to start and to outrun the caller's changes of pace.
  static constexpr uint64_t kLeadMicroseconds = 250000;
  // Decoders before both paces are known: the one being read and one ahead.
  static constexpr uint32_t kFirstDecoders = 2;

  // The caller took `bytes` after `busy` microseconds of its own work.
  void NoteTaken(uint64_t bytes, uint64_t busy) { taken_.Add(bytes, busy); }
  // A decoder made `bytes` in `micros` microseconds.
  void NoteDecoded(uint64_t bytes, uint64_t micros) { decoded_.Add(bytes, micros); }

  // What the caller takes in the lead time; 0 until measured.
  uint64_t OutputWanted() const;
  // Decoders that keep up with the caller, the one being read included, with
  // one more for the next unit's start.
  uint32_t DecodersWanted() const;

 private:
  class Rate {
   public:
    void Add(uint64_t bytes, uint64_t micros);
    bool Known() const { return lastBytes_ > 0; }
    // Bytes a second; 0 micros counts as one.
    double PerSecond() const;

   private:
    uint64_t bytes_ = 0;
    uint64_t micros_ = 0;
    uint64_t lastBytes_ = 0;
    uint64_t lastMicros_ = 0;
  };
  Rate taken_;
  Rate decoded_;
};
