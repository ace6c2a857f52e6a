#pragma once
// The builder's progress while it compresses, on standard error: a bar redrawn
// in place when that is a terminal, otherwise (a log, a CI job) a plain line
// every few seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/builder/support/Text.h"

namespace builder {

// "[#########...........]  45%  120.0 MiB / 266.7 MiB  12.3 MiB/s  0:12 left"
std::string FormatProgressBar(uint64_t done, uint64_t total, double seconds);
// "compressing: 45% (120.0 MiB of 266.7 MiB), 12.3 MiB/s, 0:12 left"
std::string FormatProgressLine(uint64_t done, uint64_t total, double seconds);

// True when the stream is an interactive terminal (a console on Windows).
bool IsTerminal(FILE* stream);

// Ends the line of a bar drawn in place, if one is open: an interrupt's
// clean-up calls it (SetInterruptNotice), so that the shell's prompt and the
// messages after it start on a line of their own.
void EndOpenProgressLine();

class ProgressReporter {
 public:
  static constexpr double kLineInterval = 5.0;  // seconds between plain lines
  static constexpr double kBarInterval = 0.2;   // seconds between redraws of the bar

  ProgressReporter(FILE* out, bool terminal);
  // Cheap when nothing is due, so it may be called for every chunk. The first
  // call starts the clock.
  void Update(uint64_t done, uint64_t total);
  // Ends the bar's line; a last plain line when earlier ones were written.
  void Finish();
  ~ProgressReporter();

 private:
  double Elapsed() const;
  void DrawBar(const std::string& text, const char* end);

  FILE* out_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  double lastShown_ = 0;
  bool started_ = false;
  bool shown_ = false;
  size_t barLength_ = 0;
  uint64_t done_ = 0, total_ = 0;
};

}  // namespace builder
