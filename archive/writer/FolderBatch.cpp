#include "archive/writer/FolderBatch.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/writer/FolderEncoder.h"
#include "archive/writer/X86Filter.h"

namespace archive_writer {

namespace {

const char kStopped[] = "stopped after a failure elsewhere";

// What reading a folder's inputs reports as it goes, and what stops it early.
struct Feed {
  std::atomic<uint64_t>* done;                    // null: counted elsewhere
  const std::atomic<bool>* cancel;                // null on the calling thread
  const std::function<void(uint64_t)>* progress;  // null on worker threads
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

using Consumer = std::function<bool(const uint8_t* data, size_t size)>;

// Feeds one input into consume, adding its CRC.
bool FeedInput(const FolderInput& input, const Consumer& consume, std::vector<uint8_t>* buffer, uint32_t* crc,
               const Feed& feed, WriteStatus* status) {
  auto send = [&](const uint8_t* data, size_t n) {
    if (feed.cancel && feed.cancel->load(std::memory_order_relaxed)) return status->Fail(kStopped);
    *crc = lzma_crc32(data, n, *crc);
    if (!consume(data, n)) return false;
    if (feed.done) {
      uint64_t done = feed.done->fetch_add(n, std::memory_order_relaxed) + n;
      if (feed.progress && *feed.progress) (*feed.progress)(done);
    }
    return true;
  };
  if (input.bytes) {
    for (size_t at = 0; at < input.bytes->size(); at += kReadChunk)
      if (!send(input.bytes->data() + at, std::min(kReadChunk, input.bytes->size() - at))) return false;
    return true;
  }
  std::unique_ptr<FILE, FileCloser> in(OpenFileUtf8(input.sourcePath, "rb"));
  if (!in) return status->Fail("cannot open " + input.sourcePath);
  uint64_t left = input.size;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer->size()));
    size_t got = std::fread(buffer->data(), 1, want, in.get());
    if (got != want) return status->Fail(input.sourcePath + " became shorter while the archive was written");
    if (!send(buffer->data(), got)) return false;
    left -= got;
  }
  if (std::fgetc(in.get()) != EOF)
    return status->Fail(input.sourcePath + " became longer while the archive was written");
  return true;
}

// Feeds every input of a job, keeping each one's size and CRC for the substreams.
bool FeedInputs(const FolderJob& job, const Consumer& consume, FolderRecord* record, const Feed& feed,
                WriteStatus* status) {
  std::vector<uint8_t> buffer(kReadChunk);
  record->substreamSizes.clear();
  record->substreamCrcs.clear();
  for (const FolderInput& input : job.inputs) {
    uint32_t crc = 0;
    if (!FeedInput(input, consume, &buffer, &crc, feed, status)) return false;
    record->substreamSizes.push_back(input.size);
    record->substreamCrcs.push_back(crc);
  }
  return true;
}

bool EncodeWhole(const FolderJob& job, const MethodChain& method, CountingSink* out, const std::string& scratchBase,
                 FolderRecord* record, const Feed& feed, WriteStatus* status) {
  FolderEncoder encoder(method, job.size, out, scratchBase, status);
  if (!encoder.Start()) return false;
  FolderRecord substreams;
  if (!FeedInputs(job, [&](const uint8_t* d, size_t n) { return encoder.Write(d, n); }, &substreams, feed, status))
    return false;
  if (!encoder.Finish(record)) return false;
  record->substreamSizes = std::move(substreams.substreamSizes);
  record->substreamCrcs = std::move(substreams.substreamCrcs);
  return true;
}

// Collects a folder's filtered stream into segments and hands each one on
// when it is complete.
class SegmentCutter : public ByteSink {
 public:
  using Emit = std::function<bool(std::vector<uint8_t>&& segment, bool last)>;
  SegmentCutter(const std::vector<uint64_t>& ends, Emit emit) : ends_(ends), emit_(std::move(emit)) { Reserve(); }

  bool Write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      // More than the folder's size: the caller checks the sizes first.
      if (next_ >= ends_.size() || position_ == ends_[next_]) return false;
      size_t take = static_cast<size_t>(std::min<uint64_t>(size, ends_[next_] - position_));
      buffer_.insert(buffer_.end(), data, data + take);
      position_ += take;
      data += take;
      size -= take;
      // The last segment waits for Finish: by then the caller has its
      // inputs' sizes and CRCs, which writing the last segment needs.
      if (position_ == ends_[next_] && next_ + 1 < ends_.size()) {
        ++next_;
        if (!emit_(std::move(buffer_), false)) return false;
        buffer_ = std::vector<uint8_t>();
        Reserve();
      }
    }
    return true;
  }
  bool Finish() override {
    if (next_ + 1 != ends_.size() || position_ != ends_[next_]) return false;
    ++next_;
    return emit_(std::move(buffer_), true);
  }

 private:
  void Reserve() {
    if (next_ < ends_.size()) buffer_.reserve(static_cast<size_t>(ends_[next_] - position_));
  }
  const std::vector<uint64_t>& ends_;
  Emit emit_;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;
  size_t next_ = 0;
};

// One unit of work: a whole folder, or one piece of a folder coded in pieces.
struct Unit {
  size_t folder = 0;
  bool whole = false;
  bool alternative = false;    // a whole folder coded by its job's alternative
  std::vector<uint8_t> input;  // the window before a continuing piece, then the piece's filtered bytes
  size_t prime = 0;            // bytes of input that are the window before
  bool last = false;           // the folder's last segment
  std::vector<uint8_t> output;
  std::unique_ptr<TempFile> file;  // a whole folder coded on a worker
  FolderRecord record;             // a whole folder's
  WriteStatus status;
  bool finished = false;
  bool ok = false;
};

class Pipeline {
 public:
  Pipeline(const std::vector<FolderJob>& jobs, const BatchSettings& settings, size_t workers, CountingSink* out,
           std::vector<FolderRecord>* records, WriteStatus* status)
      : jobs_(jobs),
        settings_(settings),
        workers_(workers),
        window_(WindowFor(jobs, workers)),
        out_(out),
        records_(records),
        status_(status),
        folders_(jobs.size()) {}

  bool Run() {
    std::vector<std::thread> threads;
    if (!StartWorkers(&threads)) return false;
    bool ok = true;
    for (size_t g = 0; g < jobs_.size() && ok; ++g) {
      if (!jobs_[g].segmentEnds.empty()) ok = Produce(g);
      else if (jobs_[g].hasAlternative) ok = SubmitPair(g);
      else ok = Submit(WholeUnit(g));
    }
    while (ok && !queue_.empty()) ok = WriteHead();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cancel_ = true;
    changed_.notify_all();
    for (std::thread& t : threads) t.join();
    if (!ok && status_->error.empty()) {
      // A worker failed: report the first real failure in order, not the units it stopped.
      for (const std::unique_ptr<Unit>& unit : queue_)
        if (unit->finished && !unit->ok && unit->status.error != kStopped) {
          status_->Fail(unit->status.error);
          break;
        }
      status_->Fail("the archive's folders could not be encoded");
    }
    queue_.clear();  // scratch files of folders not written
    return ok;
  }

 private:
  // What the calling thread keeps of a segmented folder while it is written.
  struct FolderState {
    FolderRecord substreams;  // sizes and CRCs of the inputs
    uint32_t crc = 0;
    uint64_t packStart = 0;
    bool begun = false;
  };

  // A piece waiting for a worker holds the window before it: with pieces one
  // unit waits at most, so that each thread's share of memory stays one piece's.
  static size_t WindowFor(const std::vector<FolderJob>& jobs, size_t workers) {
    for (const FolderJob& job : jobs)
      for (size_t k = 0; k < job.segmentEnds.size(); ++k)
        if (job.Continues(k)) return workers + 1;
    return kUnitsPerWorker * workers;
  }

  std::unique_ptr<Unit> WholeUnit(size_t g, bool alternative = false) {
    auto unit = std::make_unique<Unit>();
    unit->folder = g;
    unit->whole = true;
    unit->alternative = alternative;
    return unit;
  }

  // A folder and its alternative, queued together: writing the first waits
  // for both.
  bool SubmitPair(size_t g) {
    std::unique_ptr<Unit> units[2] = {WholeUnit(g), WholeUnit(g, true)};
    if (workers_ == 0) {
      for (std::unique_ptr<Unit>& unit : units) {
        RunWhole(unit.get());
        unit->finished = true;
        if (!unit->ok) return status_->Fail(unit->status.error);
        queue_.push_back(std::move(unit));
      }
      return WriteHead();
    }
    while (queue_.size() + 2 > window_)
      if (!WriteHead()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::unique_ptr<Unit>& unit : units) queue_.push_back(std::move(unit));
    }
    changed_.notify_all();
    return true;
  }

  // Codes a whole folder into a scratch file. An alternative's bytes are not
  // counted: the progress counts each file byte once.
  void RunWhole(Unit* unit) {
    const FolderJob& job = jobs_[unit->folder];
    std::string base = ScratchBase(unit->folder) + (unit->alternative ? ".alt" : "");
    auto file = std::make_unique<TempFile>(base, &unit->status);
    Feed feed{unit->alternative ? nullptr : &done_, &cancel_, nullptr};
    unit->ok = file->IsOpen() && EncodeWhole(job, unit->alternative ? job.alternative : job.method, file.get(), base,
                                             &unit->record, feed, &unit->status);
    unit->file = std::move(file);
  }

  std::string ScratchBase(size_t g) const { return settings_.scratchBase + ".part" + std::to_string(g); }

  // Reads a segmented folder's inputs on the calling thread, through the x86
  // converter when the chain has one, and submits each segment.
  bool Produce(size_t g) {
    const FolderJob& job = jobs_[g];
    FolderState& state = folders_[g];
    // The stream's last window bytes within the current segment: the preset
    // dictionary of a continuing piece.
    std::vector<uint8_t> window;
    size_t windowSize = ChainDictionary(job.method);
    if (job.primeSize > 0) windowSize = static_cast<size_t>(std::min<uint64_t>(windowSize, job.primeSize));
    size_t piece = 0;
    SegmentCutter cutter(job.segmentEnds, [&](std::vector<uint8_t>&& bytes, bool last) {
      auto unit = std::make_unique<Unit>();
      unit->folder = g;
      unit->last = last;
      bool continues = job.Continues(piece);
      bool followed = job.Continues(piece + 1);
      ++piece;
      if (!continues) window.clear();
      if (!window.empty()) {
        unit->prime = window.size();
        unit->input.reserve(window.size() + bytes.size());
        unit->input = window;
        unit->input.insert(unit->input.end(), bytes.begin(), bytes.end());
      }
      if (followed) {
        size_t keep = std::min(windowSize, window.size() + bytes.size());
        size_t fromBytes = std::min(keep, bytes.size());
        window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(keep - fromBytes));
        window.insert(window.end(), bytes.end() - static_cast<std::ptrdiff_t>(fromBytes), bytes.end());
      }
      if (unit->prime == 0) unit->input = std::move(bytes);
      return Submit(std::move(unit));
    });
    std::unique_ptr<X86Filter> x86;
    ByteSink* head = &cutter;
    if (!job.method.filters.empty()) {
      x86 = std::make_unique<X86Filter>(job.method.filters[0].value, &cutter);
      head = x86.get();
    }
    uint64_t fed = 0;
    Feed feed{nullptr, nullptr, nullptr};
    auto consume = [&](const uint8_t* data, size_t n) {
      fed += n;
      if (fed > job.size) return status_->Fail("more folder data than declared");
      state.crc = lzma_crc32(data, n, state.crc);
      return head->Write(data, n);
    };
    if (!FeedInputs(job, consume, &state.substreams, feed, status_)) return false;
    if (fed != job.size) return status_->Fail("less folder data than declared");
    // False without a message when a worker failed: Run finds its error.
    return head->Finish();
  }

  // Queues a unit (runs it at once without workers), first writing what is
  // done while the window is full.
  bool Submit(std::unique_ptr<Unit> unit) {
    if (workers_ == 0) {
      Unit* u = unit.get();
      if (u->whole) {
        // Straight into the archive: no scratch file.
        std::atomic<uint64_t> done{done_.load()};
        Feed feed{&done, nullptr, &settings_.progress};
        FolderRecord record;
        const FolderJob& job = jobs_[u->folder];
        if (!EncodeWhole(job, job.method, out_, ScratchBase(u->folder), &record, feed, status_)) return false;
        done_ = done.load();
        records_->push_back(std::move(record));
        return true;
      }
      RunSegment(u);
      queue_.push_back(std::move(unit));
      return WriteHead();
    }
    while (queue_.size() >= window_)
      if (!WriteHead()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(unit));
    }
    changed_.notify_all();
    return true;
  }

  // std::thread throws when the system cannot start one; the threads already
  // started are stopped and joined, for a joinable thread destroyed ends the process.
  bool StartWorkers(std::vector<std::thread>* threads) {
    std::string failure;
    try {
      for (size_t i = 0; i < workers_; ++i) {
        std::function<void()> work = [this] { Work(); };
        threads->push_back(settings_.startThread ? settings_.startThread(work) : std::thread(work));
      }
      return true;
    } catch (const std::system_error& e) {
      failure = e.what();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : *threads) t.join();
    return status_->Fail("cannot start a compressing thread: " + failure);
  }

  void RunSegment(Unit* unit) {
    const FolderJob& job = jobs_[unit->folder];
    std::string error;
    unit->ok = CompressSegment(job.method, unit->input.data(), unit->prime, unit->input.size() - unit->prime,
                               unit->last, &unit->output, &error);
    if (!unit->ok) unit->status.Fail(error);
    done_ += unit->input.size() - unit->prime;
    unit->input = std::vector<uint8_t>();
    unit->finished = true;
  }

  void Work() {
    for (;;) {
      Unit* unit = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || started_ < queue_.size(); });
        if (stop_) return;
        unit = queue_[started_++].get();
      }
      bool ok;
      if (cancel_) {
        unit->status.Fail(kStopped);
        ok = false;
      } else if (unit->whole) {
        Unit scratch;  // coded outside the lock, published under it
        scratch.folder = unit->folder;
        scratch.alternative = unit->alternative;
        RunWhole(&scratch);
        ok = scratch.ok;
        unit->file = std::move(scratch.file);
        unit->record = std::move(scratch.record);
        unit->status = scratch.status;
      } else {
        Unit scratch;  // coded outside the lock, published under it
        scratch.folder = unit->folder;
        scratch.last = unit->last;
        scratch.input = std::move(unit->input);
        scratch.prime = unit->prime;
        RunSegment(&scratch);
        ok = scratch.ok;
        unit->output = std::move(scratch.output);
        unit->status = scratch.status;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        unit->finished = true;
        unit->ok = ok;
      }
      if (!ok) cancel_ = true;
      changed_.notify_all();
    }
  }

  // Waits for the oldest unit and writes it into the archive. False without a
  // message when it failed (its status says why).
  bool WriteHead() {
    Unit* unit = queue_.front().get();
    WaitFor(unit);
    if (!unit->ok) return false;
    size_t written = 1;
    if (unit->whole && jobs_[unit->folder].hasAlternative) {
      // Its alternative follows it: the smaller of the two is written.
      Unit* other = queue_[1].get();
      WaitFor(other);
      if (!other->ok) return false;
      if (other->file->Size() < unit->file->Size()) unit = other;
      written = 2;
    }
    if (unit->whole) {
      // Pack sizes and CRCs were counted in the scratch file: the same bytes.
      if (!unit->file->CopyTo(out_))
        return status_->Fail(unit->status.error.empty() ? "cannot write the archive" : unit->status.error);
      records_->push_back(std::move(unit->record));
    } else if (!WriteSegment(*unit)) {
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t k = 0; k < written; ++k) {
        queue_.pop_front();
        if (started_ > 0) --started_;  // zero when units run on this thread
      }
    }
    changed_.notify_all();
    if (settings_.progress) settings_.progress(done_.load());
    return true;
  }

  void WaitFor(Unit* unit) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!unit->finished) {
      changed_.wait_for(lock, std::chrono::milliseconds(200));
      if (settings_.progress) {
        lock.unlock();
        settings_.progress(done_.load());
        lock.lock();
      }
    }
  }

  bool WriteSegment(const Unit& unit) {
    FolderState& state = folders_[unit.folder];
    if (!state.begun) {
      state.begun = true;
      state.packStart = out_->Offset();
      out_->ResetCrc();
    }
    if (!out_->Write(unit.output.data(), unit.output.size()))
      return status_->error.empty() ? status_->Fail("cannot write the archive") : false;
    if (!unit.last) return true;
    const FolderJob& job = jobs_[unit.folder];
    FolderRecord record;
    DescribePlainFolder(job.method, job.size, &record);
    record.crc = state.crc;
    record.packSizes.push_back(out_->Offset() - state.packStart);
    record.packCrcs.push_back(out_->Crc());
    record.substreamSizes = std::move(state.substreams.substreamSizes);
    record.substreamCrcs = std::move(state.substreams.substreamCrcs);
    record.segments = job.Segments();
    records_->push_back(std::move(record));
    return true;
  }

  const std::vector<FolderJob>& jobs_;
  const BatchSettings& settings_;
  const size_t workers_;
  const size_t window_;
  CountingSink* out_;
  std::vector<FolderRecord>* records_;
  WriteStatus* status_;
  std::vector<FolderState> folders_;  // the calling thread's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Unit>> queue_;  // submitted, not yet written, in order
  size_t started_ = 0;                       // units of queue_ a worker has taken
  bool stop_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<uint64_t> done_{0};
};

}  // namespace

uint32_t FolderJob::Segments() const {
  uint32_t segments = 0;
  for (size_t k = 0; k < segmentEnds.size(); ++k) segments += !Continues(k);
  return std::max<uint32_t>(segments, 1);
}

namespace {

size_t Units(const std::vector<FolderJob>& jobs) {
  size_t units = 0;
  for (const FolderJob& job : jobs) units += job.segmentEnds.empty() ? 1 + job.hasAlternative : job.segmentEnds.size();
  return units;
}

}  // namespace

bool EncodeFolders(const std::vector<FolderJob>& jobs, const BatchSettings& settings, CountingSink* out,
                   std::vector<FolderRecord>* records, WriteStatus* status) {
  records->clear();
  size_t workers = std::min<size_t>(settings.threads, Units(jobs));
  if (workers <= 1) workers = 0;
  Pipeline pipeline(jobs, settings, workers, out, records, status);
  return pipeline.Run();
}

}  // namespace archive_writer
