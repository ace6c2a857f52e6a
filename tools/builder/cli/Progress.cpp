#include "tools/builder/cli/Progress.h"

#include <atomic>

#include "tools/builder/support/InterruptCleanup.h"
#include "tools/builder/support/Text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace builder {

namespace {

constexpr int kBarWidth = 24;

// The stream whose last line is a bar without its line end, or null. Read by
// the interrupt's clean-up on its own thread.
std::atomic<FILE*> gOpenBarLine{nullptr};

// "0:42", "12:05", "3:02:41"; "--:--" while no rate is known.
std::string FormatDuration(double seconds) {
  // Written as a negated test so that NaN is turned away along with negative values; the upper
  // limit is 100 hours.
  if (!(seconds >= 0) || seconds > 360000) return "--:--";
  // Rounds to the nearest second before splitting: 59.6 becomes 60 and shows as "1:00".
  unsigned long s = static_cast<unsigned long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
  else snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
  return text;
}

struct Figures {
  unsigned percent;
  std::string rate;  // "12.3 MiB/s" or "-"
  std::string left;  // "0:12" or "--:--"
};

Figures Compute(uint64_t done, uint64_t total, double seconds) {
  Figures f;
  // A count past the total would make total - done wrap around below, so it is held at the total.
  if (done > total) done = total;
  f.percent = total ? unsigned(done * 100 / total) : 100;
  // The first moments say little about the speed.
  bool known = seconds >= 1.0 && done > 0;
  double rate = known ? double(done) / seconds : 0;
  f.rate = known ? FormatBytes(uint64_t(rate)) + "/s" : "-";
  f.left = known ? FormatDuration(double(total - done) / rate) : FormatDuration(-1);
  return f;
}

}  // namespace

std::string FormatProgressBar(uint64_t done, uint64_t total, double seconds) {
  Figures f = Compute(done, total, seconds);
  // Rounds down, so 45% fills 10 of the 24 cells and the last cell fills only at 100%.
  int filled = int(f.percent * kBarWidth / 100);
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
  char text[160];
  snprintf(text, sizeof text, "%s %3u%%  %s / %s  %s  %s left", bar.c_str(), f.percent,
           FormatBytes(done > total ? total : done).c_str(), FormatBytes(total).c_str(), f.rate.c_str(),
           f.left.c_str());
  return text;
}

std::string FormatProgressLine(uint64_t done, uint64_t total, double seconds) {
  Figures f = Compute(done, total, seconds);
  char text[160];
  snprintf(text, sizeof text, "compressing: %u%% (%s of %s), %s, %s left", f.percent,
           FormatBytes(done > total ? total : done).c_str(), FormatBytes(total).c_str(), f.rate.c_str(),
           f.left.c_str());
  return text;
}

bool IsTerminal(FILE* stream) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void EndOpenProgressLine() {
  if (FILE* out = gOpenBarLine.exchange(nullptr)) {
    fputc('\n', out);
    fflush(out);
  }
}

ProgressReporter::ProgressReporter(FILE* out, bool terminal) : out_(out), terminal_(terminal) {
  if (terminal_) SetInterruptNotice(EndOpenProgressLine);
}

ProgressReporter::~ProgressReporter() {
  if (terminal_) SetInterruptNotice(nullptr);
}

double ProgressReporter::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressReporter::Update(uint64_t done, uint64_t total) {
  // The clock starts with the compression, not with the scan before it.
  if (!started_) {
    start_ = std::chrono::steady_clock::now();
    started_ = true;
  }
  // Kept even when nothing is due, so that Finish shows the latest counts rather than the last
  // drawn ones.
  done_ = done;
  total_ = total;
  double now = Elapsed();
  if (now - lastShown_ < (terminal_ ? kBarInterval : kLineInterval)) return;
  lastShown_ = now;
  shown_ = true;
  if (terminal_) DrawBar(FormatProgressBar(done, total, now), "");
  else fprintf(out_, "%s\n", FormatProgressLine(done, total, now).c_str());
  fflush(out_);
}

void ProgressReporter::DrawBar(const std::string& text, const char* end) {
  // Spaces over the rest of a longer earlier bar: a console need not know
  // escape sequences.
  size_t pad = barLength_ > text.size() ? barLength_ - text.size() : 0;
  // Cleared while the bar is being written and set again only when the line stays open, so a line
  // ended here is not ended a second time.
  gOpenBarLine = nullptr;
  fprintf(out_, "\r%s%s%s", text.c_str(), std::string(pad, ' ').c_str(), end);
  barLength_ = text.size();
  if (!*end) gOpenBarLine = out_;
}

void ProgressReporter::Finish() {
  // A run too short to show anything stays silent, and a second call does nothing.
  if (!shown_) return;
  double now = Elapsed();
  if (terminal_) DrawBar(FormatProgressBar(done_, total_, now), "\n");
  else fprintf(out_, "%s\n", FormatProgressLine(done_, total_, now).c_str());
  fflush(out_);
  shown_ = false;
}

}  // namespace builder
