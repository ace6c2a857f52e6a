// The writer pool's ordering rules with a fake file that only notes what was
// done to it, natively under the race checker (scripts/tsan.sh) and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "extraction/WriterPool.h"

namespace {

const int32_t kFailed = 0x1001, kFailedClose = 0x1002, kStop = 0x1003;

// What the fake files did, in the order they did it.
struct Log {
  // Guards only events. The two counters are atomic because FakeFile changes them outside the
  // lock.
  Mutex mutex;
  std::vector<std::string> events GUARDED_BY(mutex);
  std::atomic<int> open{0}, mostOpen{0};
  // Taken when the Log is built, so a Log has to be created on the thread that will call the pool.
  // FakeFile::Open compares against it to tell "open here" from "open".
  std::thread::id caller = std::this_thread::get_id();  // the extraction thread's
  void Note(const std::string& e) {
    MutexLock hold(mutex);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    // Returns a copy, so the caller can walk the events without holding the lock while writers go
    // on noting.
    MutexLock hold(mutex);
    return events;
  }
  // Position of e, -1 when absent.
  int At(const std::string& e) {
    std::vector<std::string> all = Events();
    // The first match wins. When an event occurs twice, as with two opens of one path, this finds
    // the earlier one.
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == e) return static_cast<int>(i);
    return -1;
  }
};

struct Behaviour {
  int openMs = 0;  // how long the open takes
  int32_t openCode = 0;
  int32_t writeCode = 0;
  int32_t closeCode = 0;
};

class FakeFile : public PoolFile {
 public:
  FakeFile(Log& log, std::string name, Behaviour b = Behaviour()) : log_(log), name_(std::move(name)), b_(b) {}
  int32_t Open(uint32_t* text) override {
    int now = ++log_.open;
    // Raises the maximum without a lock. If another thread changes mostOpen in between, the
    // exchange fails and reloads most. With now 2 and most 1, a rival storing 3 makes most 3, and
    // the loop ends without lowering it.
    for (int most = log_.mostOpen; now > most && !log_.mostOpen.compare_exchange_weak(most, now);) {}
    log_.Note(std::string(std::this_thread::get_id() == log_.caller ? "open here " : "open ") + name_);
    // The sleep comes after the count and the note, so the event marks the start of the open and
    // overlapping opens are seen together in mostOpen.
    std::this_thread::sleep_for(std::chrono::milliseconds(b_.openMs));
    *text = b_.openCode ? 7 : 0;
    // A failed open gives its count back here, so open keeps counting only files still to be
    // finished or dropped.
    if (b_.openCode) --log_.open;
    return b_.openCode;
  }
  int32_t Write(const uint8_t* data, uint32_t size) override {
    // Data is gathered silently and shown only in the close event, so a single event proves both
    // what was written and in which order, as in "close a.txt v0 +attributes".
    bytes_ += std::string(reinterpret_cast<const char*>(data), size);
    return b_.writeCode;
  }
  int32_t SetSize(uint64_t size) override {
    log_.Note("size " + name_ + " " + std::to_string(size));
    return 0;
  }
  int32_t Seek(int64_t offset, uint32_t origin) override {
    log_.Note("seek " + name_ + " " + std::to_string(offset) + " from " + std::to_string(origin));
    return 0;
  }
  int32_t Finish(bool withAttributes) override {
    --log_.open;
    log_.Note("close " + name_ + " " + bytes_ + (withAttributes ? " +attributes" : ""));
    return b_.closeCode;
  }
  void Drop() override {
    --log_.open;
    log_.Note("drop " + name_);
  }

 private:
  Log& log_;
  std::string name_;
  Behaviour b_;
  std::string bytes_;
};

PathKey KeyOf(const std::wstring& path) {
  OwnedList<WideString> parts;
  size_t from = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    // The index runs one past the last character so that the end of the text closes the last part
    // too: "d\f.txt" gives "d" and "f.txt". An empty path gives one empty part.
    if (i == path.size() || path[i] == L'\\') {
      std::wstring part = path.substr(from, i - from);
      WideString* w = new WideString();
      for (wchar_t c : part) *w += static_cast<WChar>(c);
      parts.Add(w);
      from = i + 1;
    }
  }
  return PathKey::Of(parts);
}

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The extraction thread's side: one item handed, written and ended. The
// result is the first code any step reported.
int32_t Item(WriterPool& pool, Log& log, uint32_t ordinal, const std::wstring& path, const std::string& data,
             Behaviour b = Behaviour()) {
  PathKey key = KeyOf(path);
  // The wait comes before the hand-over and uses the same key. The ordering test depends on this
  // pair of calls.
  pool.WaitForPath(key);
  PoolJob* job = nullptr;
  PoolAnswer answer = pool.Hand(ordinal, key, new FakeFile(log, Narrow(path), b), &job);
  // A refused item has no job to write to or end, so nothing further may be called for it.
  if (answer.code) return answer.code;
  int32_t code = pool.Write(job, data.data(), static_cast<uint32_t>(data.size()));
  // The job is ended even when the write reported a failure, so a job that was handed out is not
  // left open. The write's code still takes precedence in the result.
  int32_t ended = pool.End(job, true, true);
  return code ? code : ended;
}

TEST(WriterPool, ItemsOfOnePathFollowEachOtherAndOthersOverlap) {
  // Row: the path of each of four items; which must close before which opens.
  struct Case {
    const char* name;
    std::vector<std::wstring> paths;
    std::vector<std::pair<int, int>> ordered;  // item a closes before item b opens
  };
  const Case cases[] = {
      {"duplicates", {L"a.txt", L"b.txt", L"a.txt", L"c.txt"}, {{0, 2}}},
      {"same file in another spelling", {L"Dir\\A.TXT", L"x", L"dir\\a.txt. ", L"y"}, {{0, 2}}},
      {"file over a folder of a later item", {L"blocker", L"x", L"blocker\\inside.txt", L"y"}, {{0, 2}}},
      {"folder of an earlier item's file", {L"d\\f.txt", L"x", L"d", L"y"}, {{0, 2}}},
      {"a short name may be any name", {L"longname.txt", L"x", L"LONGNA~1.TXT", L"y"}, {{0, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    WriterPool pool;
    ASSERT_EQ(pool.Start(3, 1 << 20, nullptr), 3u);
    for (size_t i = 0; i < c.paths.size(); ++i) {
      Behaviour slow;
      // An open of 40 ms is long enough for unrelated items to overlap, and for a wrongly started
      // item to be noted before the earlier one closes.
      slow.openMs = 40;
      // The data carries the item's index, which keeps the closes of one path apart: the two a.txt
      // items end in "v0" and "v2".
      EXPECT_EQ(Item(pool, log, static_cast<uint32_t>(i + 1), c.paths[i], "v" + std::to_string(i), slow), 0);
    }
    // Draining first means the closes are in the log before their positions are compared.
    EXPECT_FALSE(pool.Drain().any);
    for (auto order : c.ordered) {
      std::string first = Narrow(c.paths[order.first]), second = Narrow(c.paths[order.second]);
      int closed = log.At("close " + first + " v" + std::to_string(order.first) + " +attributes");
      // Takes the last open of the second path, because Log::At would return the first. In the
      // duplicates row a.txt opens for item 0 and again for item 2, and only the later open must
      // follow the close of v0.
      int opened = -1;
      std::vector<std::string> all = log.Events();
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == "open " + second && static_cast<int>(i) > opened) opened = static_cast<int>(i);
      ASSERT_GE(closed, 0);
      EXPECT_LT(closed, opened) << first << " then " << second;
    }
    // The slow opens of different paths ran side by side.
    EXPECT_GE(log.mostOpen.load(), 2);
  }
}

// Item 3 fails first in time but item 2 comes first in the archive. FailureCode therefore shows
// kFailedClose early on, while Drain settles on ordinal 2 with kFailed.
TEST(WriterPool, FirstFailureInArchiveOrderDecidesAndNoLaterItemStarts) {
  Log log;
  WriterPool pool;
  ASSERT_EQ(pool.Start(2, 1 << 20, nullptr), 2u);
  Behaviour slowFailure, quickFailure;
  slowFailure.openMs = 150;
  slowFailure.openCode = kFailed;
  quickFailure.writeCode = kFailedClose;
  EXPECT_EQ(Item(pool, log, 1, L"one", "1"), 0);
  EXPECT_EQ(Item(pool, log, 2, L"slow-failure", "2", slowFailure), 0);
  EXPECT_EQ(Item(pool, log, 3, L"quick-failure", "3", quickFailure), 0);
  // The quick failure is known while the slow one still opens: the extraction
  // thread hears of it and no later item is taken. (Waited for, not slept
  // for: a loaded machine may take its writer longer than any fixed pause.)
  for (int waited = 0; pool.FailureCode() == 0 && waited < 140; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(pool.FailureCode(), kFailedClose);
  EXPECT_EQ(Item(pool, log, 4, L"later", "4"), kFailedClose);
  PoolFailure failure = pool.Drain();
  ASSERT_TRUE(failure.any);
  EXPECT_EQ(failure.ordinal, 2u);
  EXPECT_EQ(failure.code, kFailed);
  // FakeFile sets 7 only when an open fails, so this shows that the text travelled with the
  // failing open's code.
  EXPECT_EQ(failure.text, 7u);
  EXPECT_EQ(log.At("open later"), -1);
  // Item 3 had opened before its write failed, so it must be dropped, not finished.
  EXPECT_GE(log.At("drop quick-failure"), 0);
}

TEST(WriterPool, AfterAStopNothingStartsAndTheDrainWaitsForEveryWriter) {
  struct StopAfter : PoolGate {
    std::atomic<int> left{2};
    // With left at 2, the first two calls leave 1 and 0 and allow a start. The third leaves -1 and
    // returns kStop, as does each call after it.
    int32_t MayStart() override { return --left >= 0 ? 0 : kStop; }
  } gate;
  Log log;
  WriterPool pool;
  ASSERT_EQ(pool.Start(2, 1 << 20, &gate), 2u);
  Behaviour slow;
  slow.openMs = 30;
  for (uint32_t i = 1; i <= 20; ++i) {
    int32_t code = Item(pool, log, i, L"f" + std::to_wstring(i), "x", slow);
    // Which item first gets the stop code depends on timing, so only the code is checked, not the
    // index.
    if (code) {
      EXPECT_EQ(code, kStop);
      break;
    }
  }
  PoolFailure failure = pool.Drain();
  EXPECT_TRUE(failure.any);
  EXPECT_EQ(failure.code, kStop);
  EXPECT_EQ(log.open.load(), 0);  // every opened file was closed before Drain returned
  int opened = 0;
  // Each match adds 1. The prefix also covers "open here", so an open on the calling thread would
  // be counted as well. The total must equal the two starts the gate allowed.
  for (const std::string& e : log.Events()) opened += e.compare(0, 5, "open ") == 0;
  EXPECT_EQ(opened, 2);
}

TEST(WriterPool, DataInFlightStaysWithinTheBudget) {
  Log log;
  WriterPool pool;
  const uint64_t budget = 64 * 1024;
  ASSERT_EQ(pool.Start(2, budget, nullptr), 2u);
  // Four chunks of 16 KiB make 65536 bytes, exactly the budget, so each "big" item is the largest
  // that still goes to a writer. The "larger" item has eight chunks, 131072 bytes, and must open
  // on the calling thread.
  std::string chunk(16 * 1024, 'z');
  Behaviour slow;
  slow.openMs = 5;
  for (uint32_t i = 1; i <= 40; ++i) {
    PathKey key = KeyOf(L"big" + std::to_wstring(i));
    pool.WaitForPath(key);
    PoolJob* job = nullptr;
    ASSERT_EQ(pool.Hand(i, key, new FakeFile(log, "big", slow), &job).code, 0);
    // The size is announced before any data, while the pool can still choose where the file is
    // written.
    EXPECT_EQ(pool.SetSize(job, chunk.size() * 4), 0);
    EXPECT_EQ(pool.Seek(job, 0, 1), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pool.Write(job, chunk.data(), static_cast<uint32_t>(chunk.size())), 0);
    // The last argument is false here, so the expected close events carry no "+attributes" ending.
    EXPECT_EQ(pool.End(job, true, false), 0);
  }
  // A file larger than the budget is written where it is decoded, whole.
  PathKey key = KeyOf(L"larger");
  pool.WaitForPath(key);
  PoolJob* job = nullptr;
  ASSERT_EQ(pool.Hand(41, key, new FakeFile(log, "larger"), &job).code, 0);
  EXPECT_EQ(pool.SetSize(job, budget * 2), 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(pool.Write(job, chunk.data(), static_cast<uint32_t>(chunk.size())), 0);
  EXPECT_EQ(pool.End(job, true, false), 0);
  EXPECT_FALSE(pool.Drain().any);
  EXPECT_LE(pool.PeakBytes(), budget);
  EXPECT_GE(log.At("close big " + std::string(chunk.size() * 4, 'z')), 0);
  EXPECT_GE(log.At("size big 65536"), 0);
  EXPECT_GE(log.At("seek big 0 from 1"), 0);
  EXPECT_EQ(log.At("open here big"), -1);
  EXPECT_GE(log.At("open here larger"), 0);
  EXPECT_GE(log.At("close larger " + std::string(chunk.size() * 8, 'z')), 0);
}

// Start is not called, so there are no writers and each call reports its own result. The failed
// open comes straight back from Hand, and the failed close from End.
TEST(WriterPool, WithoutWritersEveryCallWorksAtOnce) {
  Log log;
  WriterPool pool;
  Behaviour failing;
  failing.openCode = kFailed;
  PoolJob* job = nullptr;
  PoolAnswer answer = pool.Hand(1, KeyOf(L"bad"), new FakeFile(log, "bad", failing), &job);
  EXPECT_EQ(answer.code, kFailed);
  EXPECT_EQ(answer.text, 7u);
  EXPECT_EQ(job, nullptr);
  Behaviour closing;
  closing.closeCode = kFailedClose;
  EXPECT_EQ(Item(pool, log, 2, L"good", "data", closing), kFailedClose);
  EXPECT_GE(log.At("close good data +attributes"), 0);
  // Both failures were already returned by the calls themselves, so none is left for Drain to
  // report.
  EXPECT_FALSE(pool.Drain().any);
}

// Only limits are checked, which leaves the formula between them free to change. One processor
// must give 0, the case tested above without Start.
TEST(WriterPool, WriterCountFollowsTheProcessors) {
  EXPECT_EQ(WritersFor(1), 0u);  // written where decoded
  EXPECT_GE(WritersFor(2), 2u);
  EXPECT_LE(WritersFor(64), 16u);
}

}  // namespace
