#include "archive/writer/FolderBatch.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/writer/FolderEncoder.h"

namespace archive_writer {

namespace {

constexpr size_t kChunk = 1 << 20;
const char kStopped[] = "stopped after a failure elsewhere";

// What a folder's encoding reports as it goes, and what stops it early.
struct Feed {
  std::atomic<uint64_t>* done;
  const std::atomic<bool>* cancel;                      // null on the calling thread
  const std::function<void(uint64_t)>* progress;        // null on worker threads
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Feeds one input into the encoder, adding its CRC.
bool FeedInput(const FolderInput& input, FolderEncoder* encoder, std::vector<uint8_t>* buffer, uint32_t* crc,
               const Feed& feed, WriteStatus* status) {
  auto send = [&](const uint8_t* data, size_t n) {
    if (feed.cancel && feed.cancel->load(std::memory_order_relaxed)) return status->Fail(kStopped);
    *crc = lzma_crc32(data, n, *crc);
    if (!encoder->Write(data, n)) return false;
    uint64_t done = feed.done->fetch_add(n, std::memory_order_relaxed) + n;
    if (feed.progress && *feed.progress) (*feed.progress)(done);
    return true;
  };
  if (input.bytes) {
    for (size_t at = 0; at < input.bytes->size(); at += kChunk)
      if (!send(input.bytes->data() + at, std::min(kChunk, input.bytes->size() - at))) return false;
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

bool EncodeOne(const FolderJob& job, CountingSink* out, const std::string& scratchBase, FolderRecord* record,
               const Feed& feed, WriteStatus* status) {
  FolderEncoder encoder(job.method, job.size, out, scratchBase, status);
  if (!encoder.Start()) return false;
  std::vector<uint8_t> buffer(kChunk);
  std::vector<uint64_t> sizes;
  std::vector<uint32_t> crcs;
  for (const FolderInput& input : job.inputs) {
    uint32_t crc = 0;
    if (!FeedInput(input, &encoder, &buffer, &crc, feed, status)) return false;
    sizes.push_back(input.size);
    crcs.push_back(crc);
  }
  if (!encoder.Finish(record)) return false;
  record->substreamSizes = std::move(sizes);
  record->substreamCrcs = std::move(crcs);
  return true;
}

bool EncodeInOrder(const std::vector<FolderJob>& jobs, const BatchSettings& settings, CountingSink* out,
                   std::vector<FolderRecord>* records, WriteStatus* status) {
  std::atomic<uint64_t> done{0};
  Feed feed{&done, nullptr, &settings.progress};
  for (size_t g = 0; g < jobs.size(); ++g) {
    FolderRecord record;
    if (!EncodeOne(jobs[g], out, settings.scratchBase + ".part" + std::to_string(g), &record, feed, status))
      return false;
    records->push_back(std::move(record));
  }
  return true;
}

// The parallel way: workers take folders in order, each into a scratch file of
// its own; the calling thread copies them into the archive in the same order.
class Batch {
 public:
  Batch(const std::vector<FolderJob>& jobs, const BatchSettings& settings, size_t workers)
      : jobs_(jobs), settings_(settings), slots_(jobs.size()), window_(2 * workers) {}

  bool Run(size_t workers, CountingSink* out, std::vector<FolderRecord>* records, WriteStatus* status) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
    bool ok = WriteAll(out, records, status);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cancel_ = true;
    changed_.notify_all();
    for (std::thread& t : threads) t.join();
    if (!ok && status->error.empty()) {
      // A worker failed: report the first real failure in folder order, not the
      // folders it stopped.
      for (const Slot& slot : slots_)
        if (slot.finished && !slot.ok && slot.status.error != kStopped) {
          status->Fail(slot.status.error);
          break;
        }
      status->Fail("the archive's folders could not be encoded");
    }
    slots_.clear();  // scratch files of folders not written
    return ok;
  }

 private:
  struct Slot {
    std::unique_ptr<TempFile> file;
    FolderRecord record;
    WriteStatus status;
    bool finished = false;
    bool ok = false;
  };

  void Work() {
    for (;;) {
      size_t g;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= jobs_.size() || next_ < written_ + window_; });
        if (stop_ || next_ >= jobs_.size()) return;
        g = next_++;
      }
      Slot& slot = slots_[g];
      std::string base = settings_.scratchBase + ".part" + std::to_string(g);
      auto file = std::make_unique<TempFile>(base, &slot.status);
      bool ok = file->IsOpen() &&
                EncodeOne(jobs_[g], file.get(), base, &slot.record, Feed{&done_, &cancel_, nullptr}, &slot.status);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.file = std::move(file);
        slot.finished = true;
        slot.ok = ok;
        if (!ok) stop_ = true;
      }
      if (!ok) cancel_ = true;
      changed_.notify_all();
    }
  }

  // False without a message when a worker failed (its slot says why).
  bool WriteAll(CountingSink* out, std::vector<FolderRecord>* records, WriteStatus* status) {
    for (size_t g = 0; g < jobs_.size(); ++g) {
      Slot& slot = slots_[g];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // After a failure no worker takes this folder if it has not begun it.
        while (!slot.finished && !(stop_ && g >= next_)) {
          changed_.wait_for(lock, std::chrono::milliseconds(200));
          if (settings_.progress) {
            lock.unlock();
            settings_.progress(done_.load());
            lock.lock();
          }
        }
      }
      if (!slot.finished || !slot.ok) return false;
      // Pack sizes and CRCs were counted in the scratch file: the same bytes.
      if (!slot.file->CopyTo(out))
        return status->Fail(slot.status.error.empty() ? "cannot write the archive" : slot.status.error);
      records->push_back(std::move(slot.record));
      slot.file.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = g + 1;
      }
      changed_.notify_all();
      if (settings_.progress) settings_.progress(done_.load());
    }
    return true;
  }

  const std::vector<FolderJob>& jobs_;
  const BatchSettings& settings_;
  std::vector<Slot> slots_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // the next folder a worker takes
  size_t written_ = 0;  // folders already in the archive
  bool stop_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<uint64_t> done_{0};
};

}  // namespace

bool EncodeFolders(const std::vector<FolderJob>& jobs, const BatchSettings& settings, CountingSink* out,
                   std::vector<FolderRecord>* records, WriteStatus* status) {
  records->clear();
  size_t workers = std::min<size_t>(settings.threads, jobs.size());
  if (workers <= 1) return EncodeInOrder(jobs, settings, out, records, status);
  Batch batch(jobs, settings, workers);
  return batch.Run(workers, out, records, status);
}

}  // namespace archive_writer
