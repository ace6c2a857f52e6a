// The removal's work split over threads, on an in-memory file system that
// refuses what a real one refuses (a folder with contents, an item already
// gone) and checks that nothing outside the tree is asked for. Built natively,
// so scripts/tsan.sh runs it under the race checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fs/TreeRemoval.h"

namespace {

typedef std::basic_string<WChar> Text;

Text T(const char* text) { return Text(text, text + strlen(text)); }
std::string N(const Text& text) { return std::string(text.begin(), text.end()); }

const uint32_t kNotFound = 2, kNotEmpty = 145, kDirectory = 267;

// Paths are "\"-separated; a folder's entries are the paths one level below it.
class FakeFileSystem : public RemovalSink {
 public:
  void AddFolder(const Text& path, bool isLink = false) {
    folders_.insert(path);
    if (isLink) links_.insert(path);
  }
  void AddFile(const Text& path) { files_.insert(path); }
  void FailDelete(const Text& path, uint32_t error) { failing_[path] = error; }
  void SlowDeletes(int microseconds) { delayMicroseconds_ = microseconds; }

  bool LookUpFolder(const WChar* folder, RemovalItem& item) override {
    std::lock_guard<std::mutex> hold(lock_);
    Text path(folder);
    if (files_.count(path)) return Fail(kDirectory);
    if (!folders_.count(path)) return Fail(kNotFound);
    item = ItemOf(path, true);
    return true;
  }
  bool ScanFolder(const WideString& prefix, RemovalScanTarget& target) override {
    std::vector<std::pair<Text, RemovalItem>> entries;
    {
      std::lock_guard<std::mutex> hold(lock_);
      Text folder(prefix.Ptr(), prefix.Length() - 1);
      EXPECT_EQ(0u, links_.count(folder)) << "a link's contents were listed: " << N(folder);
      scanned_.insert(folder);
      for (const Text& f : folders_)
        if (IsChild(prefix.Ptr(), f)) entries.push_back({f.substr(prefix.Length()), ItemOf(f, true)});
      for (const Text& f : files_)
        if (IsChild(prefix.Ptr(), f)) entries.push_back({f.substr(prefix.Length()), ItemOf(f, false)});
    }
    for (const auto& entry : entries)
      if (!target.Found(entry.first.c_str(), entry.second)) break;
    return true;
  }
  bool RemoveFile(const WChar* path, const RemovalItem&) override {
    int inFlight = ++inFlight_;
    if (delayMicroseconds_) std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds_));
    std::lock_guard<std::mutex> hold(lock_);
    mostInFlight_ = std::max(mostInFlight_, inFlight);
    --inFlight_;
    callers_.insert(std::this_thread::get_id());
    Text p(path);
    auto failing = failing_.find(p);
    if (failing != failing_.end()) return Fail(failing->second);
    if (!files_.erase(p)) return Fail(kNotFound);
    return true;
  }
  bool RemoveFolder(const WChar* folder, const RemovalItem&) override {
    std::lock_guard<std::mutex> hold(lock_);
    Text path(folder);
    if (!folders_.count(path)) return Fail(kNotFound);
    // A link goes even with its target's contents showing through it.
    if (!links_.count(path)) {
      for (const Text& f : folders_)
        if (IsChild(path + T("\\"), f)) return Fail(kNotEmpty);
      for (const Text& f : files_)
        if (IsChild(path + T("\\"), f)) return Fail(kNotEmpty);
    }
    folders_.erase(path);
    removedOrder_.push_back(path);
    return true;
  }
  uint32_t LastError() override { return lastError_; }

  bool Exists(const Text& path) {
    std::lock_guard<std::mutex> hold(lock_);
    return folders_.count(path) || files_.count(path);
  }
  size_t Items() { return folders_.size() + files_.size(); }
  int MostInFlight() const { return mostInFlight_; }
  const std::set<std::thread::id>& Callers() const { return callers_; }
  const std::vector<Text>& RemovedOrder() const { return removedOrder_; }

 private:
  RemovalItem ItemOf(const Text& path, bool isFolder) {
    RemovalItem item;
    item.isFolder = isFolder;
    item.isLink = links_.count(path) != 0;
    item.isPlain = true;
    return item;
  }
  static bool IsChild(const Text& prefix, const Text& path) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('\\', prefix.size()) == Text::npos;
  }
  bool Fail(uint32_t error) {
    lastError_ = error;
    return false;
  }

  std::mutex lock_;
  std::set<Text> folders_, files_, links_, scanned_;
  std::map<Text, uint32_t> failing_;
  std::vector<Text> removedOrder_;
  std::set<std::thread::id> callers_;  // threads that deleted files
  std::atomic<int> inFlight_{0};
  int mostInFlight_ = 0;
  int delayMicroseconds_ = 0;
  // Per thread, as the system's last-error code is.
  static thread_local uint32_t lastError_;
};
thread_local uint32_t FakeFileSystem::lastError_ = 0;

// top with `folders` subfolders of `files` files each, and a chain `depth` deep.
void BuildTree(FakeFileSystem& fs, const Text& top, int folders, int files, int depth) {
  fs.AddFolder(top);
  for (int d = 0; d < folders; ++d) {
    Text folder = top + T("\\d") + T(std::to_string(d).c_str());
    fs.AddFolder(folder);
    for (int f = 0; f < files; ++f) fs.AddFile(folder + T("\\f") + T(std::to_string(f).c_str()));
  }
  Text deep = top;
  for (int i = 0; i < depth; ++i) {
    deep += T("\\deep");
    fs.AddFolder(deep);
    fs.AddFile(deep + T("\\x"));
  }
}

bool Remove(FakeFileSystem& fs, const Text& top, uint32_t threads, uint32_t& error) {
  return RemoveTree(fs, WideString(top.c_str()), threads, error);
}

TEST(TreeRemoval, RemovesEveryItemChildrenFirstAndTheTopLast) {
  for (uint32_t threads : {1u, 2u, 4u, 16u, 40u}) {
    FakeFileSystem fs;
    BuildTree(fs, T("C:\\t"), 20, 37, 40);
    fs.AddFolder(T("C:\\t\\empty"));
    fs.AddFolder(T("C:\\beside"));
    fs.AddFile(T("C:\\t-file"));
    uint32_t error = 99;
    EXPECT_TRUE(Remove(fs, T("C:\\t"), threads, error)) << threads << " threads, error " << error;
    EXPECT_EQ(0u, error);
    // A folder with contents cannot be removed here, so every folder went after
    // its contents; the top is the last of all.
    EXPECT_EQ(2u, fs.Items()) << threads;
    EXPECT_TRUE(fs.Exists(T("C:\\beside")));
    EXPECT_TRUE(fs.Exists(T("C:\\t-file")));
    ASSERT_FALSE(fs.RemovedOrder().empty());
    EXPECT_EQ(T("C:\\t"), fs.RemovedOrder().back());
  }
}

TEST(TreeRemoval, FilesOfOneFolderAreDeletedOnSeveralThreads) {
  FakeFileSystem fs;
  BuildTree(fs, T("C:\\t"), 1, 100, 0);
  fs.SlowDeletes(1000);
  uint32_t error = 0;
  EXPECT_TRUE(Remove(fs, T("C:\\t"), 4, error));
  EXPECT_GT(fs.MostInFlight(), 1);
  EXPECT_LE(fs.MostInFlight(), 4);
}

TEST(TreeRemoval, ASmallTreeStartsNoThread) {
  FakeFileSystem fs;
  BuildTree(fs, T("C:\\t"), 0, 0, 0);
  for (int f = 0; f < 8; ++f) fs.AddFile(T("C:\\t\\f") + T(std::to_string(f).c_str()));
  uint32_t error = 0;
  EXPECT_TRUE(Remove(fs, T("C:\\t"), 4, error));
  ASSERT_EQ(1u, fs.Callers().size());
  EXPECT_EQ(std::this_thread::get_id(), *fs.Callers().begin());
}

TEST(TreeRemoval, ALinkIsRemovedWithoutVisitingItsContents) {
  for (uint32_t threads : {1u, 4u}) {
    FakeFileSystem fs;
    BuildTree(fs, T("C:\\t"), 3, 5, 0);
    fs.AddFolder(T("C:\\t\\d1\\link"), true);
    fs.AddFile(T("C:\\t\\d1\\link\\target-file"));
    uint32_t error = 0;
    EXPECT_TRUE(Remove(fs, T("C:\\t"), threads, error)) << error;
    EXPECT_TRUE(fs.Exists(T("C:\\t\\d1\\link\\target-file"))) << threads;
  }
  // The top itself a link: only it goes.
  FakeFileSystem fs;
  fs.AddFolder(T("C:\\link"), true);
  fs.AddFile(T("C:\\link\\target-file"));
  uint32_t error = 0;
  EXPECT_TRUE(Remove(fs, T("C:\\link"), 4, error));
  EXPECT_TRUE(fs.Exists(T("C:\\link\\target-file")));
}

TEST(TreeRemoval, TheFirstFailureStopsTheRemovalAndKeepsTheFoldersAboveIt) {
  for (uint32_t threads : {1u, 2u, 8u}) {
    FakeFileSystem fs;
    BuildTree(fs, T("C:\\t"), 30, 40, 12);
    Text deepest = T("C:\\t");
    for (int i = 0; i < 12; ++i) deepest += T("\\deep");
    fs.FailDelete(deepest + T("\\x"), 32);  // held open by another process
    uint32_t error = 0;
    EXPECT_FALSE(Remove(fs, T("C:\\t"), threads, error)) << threads;
    EXPECT_EQ(32u, error) << threads;
    for (Text folder = deepest; folder.size() >= 4; folder = folder.substr(0, folder.rfind('\\')))
      EXPECT_TRUE(fs.Exists(folder)) << N(folder) << ", " << threads << " threads";
    EXPECT_TRUE(fs.Exists(deepest + T("\\x")));
  }
}

TEST(TreeRemoval, ATopThatIsNoFolderOrMissingDeletesNothing) {
  struct Case { const char* top; uint32_t error; } cases[] = {{"C:\\file", kDirectory}, {"C:\\missing", kNotFound}};
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddFile(T("C:\\file"));
    BuildTree(fs, T("C:\\t"), 2, 2, 0);
    size_t before = fs.Items();
    uint32_t error = 0;
    EXPECT_FALSE(Remove(fs, T(c.top), 4, error)) << c.top;
    EXPECT_EQ(c.error, error) << c.top;
    EXPECT_EQ(before, fs.Items()) << c.top;
  }
}

}  // namespace
