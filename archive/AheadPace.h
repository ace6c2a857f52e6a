#pragma once
// How fast the caller takes the decoded output, and how fast one decoder makes
// it, measured while the extraction runs: what the decode-ahead's budget needs
// to hold only the output the caller will use soon. A caller slower than the
// decoders (a writer of many files) is kept busy by few decoders and a short
// queue; a faster one (a null sink, a pool of writers) by more of both. The
// caller's pace counts only its own time, not the time it waits for output, so
// it says how fast it would go were the output always there; a decoder's pace
// leaves out its waits for the feeder.
#include <cstdint>

class AheadPace {
 public:
  // A pace is known once this many bytes were measured.
  static constexpr uint64_t kFirstBytes = 1 << 20;
  // The output ahead should keep the caller busy this long at its mean pace.
  // Its pace swings widely (a writer of small files takes a few MB a second,
  // of big ones some hundred, under Wine some GB): over a run the decoders
  // outpace it, so they need not hold its fast stretches in advance, only
  // enough for the next units to catch up. A unit that is one long stream
  // catches up only by having decoded far ahead: with a pool of writers a
  // quarter second left the second of two such blocks to be decoded while
  // the writers waited for it (docs/performance.md, "The lead").
  static constexpr uint64_t kLeadMicroseconds = 1000000;
  // Decoders before both paces are known: the one being read and one ahead.
  static constexpr uint32_t kFirstDecoders = 2;

  // The caller took `bytes` after `busy` microseconds of its own work.
  void NoteTaken(uint64_t bytes, uint64_t busy) { taken_.Add(bytes, busy); }
  // A decoder made `bytes` in `micros` microseconds of its own work.
  void NoteDecoded(uint64_t bytes, uint64_t micros) { decoded_.Add(bytes, micros); }

  // What the caller takes in the lead time at its mean pace; 0 until known.
  uint64_t OutputWanted() const;
  // Decoders that keep up with the caller's mean pace, the one being read
  // included, with one more for the next unit's start.
  uint32_t DecodersWanted() const;

 private:
  // Over the whole extraction so far.
  struct Rate {
    void Add(uint64_t more, uint64_t moreMicros) {
      bytes += more;
      micros += moreMicros;
    }
    bool Known() const { return bytes >= kFirstBytes; }
    double PerSecond() const { return double(bytes) * 1e6 / double(micros > 0 ? micros : 1); }
    uint64_t bytes = 0;
    uint64_t micros = 0;
  };
  Rate taken_;
  Rate decoded_;
};
