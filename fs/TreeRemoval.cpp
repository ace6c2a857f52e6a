#include "fs/TreeRemoval.h"

namespace {

// Files deleted by one task: small, so that the files of one folder spread over
// every thread, yet one lock round for several deletes.
const uint32_t kBatch = 8;
// Beyond four threads the deletes under Wine only wait on its server
// (docs/performance.md, the removal phase).
const uint32_t kMostThreads = 4;
const uint32_t kThreadSlots = 16;

struct Folder {
  Folder(const WideString& folderPath, const RemovalItem& what, Folder* up)
      : path(folderPath), item(what), parent(up), pending(1), next(nullptr) {}
  WideString path;
  RemovalItem item;
  Folder* parent;
  // Tasks of this folder not yet done and subfolders not yet removed, plus one
  // while the folder is scanned; the folder goes when it reaches 0. Guarded by
  // the removal's lock.
  uint32_t pending;
  Folder* next;  // every folder of the removal, for the clean-up
};

struct Task {
  explicit Task(Folder* of, bool isScan) : folder(of), scan(isScan), count(0), next(nullptr) {}
  Folder* folder;
  bool scan;  // scan the folder; otherwise delete the names below
  uint32_t count;
  WideString names[kBatch];
  RemovalItem items[kBatch];
  Task* next;
};

class Removal {
 public:
  Removal(RemovalSink& sink, uint32_t threads) : sink_(sink), threads_(threads) {}
  ~Removal();

  bool Run(const WideString& top, uint32_t& error);

 private:
  static void ThreadBody(void* self) { static_cast<Removal*>(self)->Work(); }
  void Work() EXCLUDES(lock_);
  void Perform(Task* task) EXCLUDES(lock_);
  void Scan(Folder* folder) EXCLUDES(lock_);
  void DeleteFiles(Task* task) EXCLUDES(lock_);
  // Drops one pending count of folder and removes every folder that brings to 0.
  void Done(Folder* folder) EXCLUDES(lock_);
  friend class FolderEntries;
  void AddFolder(Folder* parent, const WideString& path, const RemovalItem& item) EXCLUDES(lock_);
  // Counts the task on its folder and queues it; wakes a waiting thread, or
  // starts one more while more than one task waits and there are fewer
  // threads than allowed.
  void Queue(Task* task) EXCLUDES(lock_);
  void QueueLocked(Task* task) REQUIRES(lock_);
  void Fail(uint32_t error) EXCLUDES(lock_);
  bool Failed() EXCLUDES(lock_);

  RemovalSink& sink_;
  const uint32_t threads_;
  Thread pool_[kThreadSlots];

  Mutex lock_;
  CondVar wake_;
  Task* head_ GUARDED_BY(lock_) = nullptr;
  Task* tail_ GUARDED_BY(lock_) = nullptr;
  Folder* folders_ GUARDED_BY(lock_) = nullptr;
  uint32_t queued_ GUARDED_BY(lock_) = 0;   // tasks in the queue
  uint32_t busy_ GUARDED_BY(lock_) = 0;     // threads performing a task
  uint32_t waiting_ GUARDED_BY(lock_) = 0;  // threads waiting for one
  uint32_t started_ GUARDED_BY(lock_) = 1;  // the caller counts
  bool failed_ GUARDED_BY(lock_) = false;
  uint32_t error_ GUARDED_BY(lock_) = 0;
  bool topRemoved_ GUARDED_BY(lock_) = false;
};

Removal::~Removal() {
  for (Thread& thread : pool_) thread.Join();
  MutexLock hold(lock_);
  while (head_) {
    Task* task = head_;
    head_ = task->next;
    delete task;
  }
  while (folders_) {
    Folder* folder = folders_;
    folders_ = folder->next;
    delete folder;
  }
}

bool Removal::Run(const WideString& top, uint32_t& error) {
  RemovalItem item;
  if (!sink_.LookUpFolder(top, item)) {
    error = sink_.LastError();
    return false;
  }
  Folder* folder = new Folder(top, item, nullptr);
  {
    MutexLock hold(lock_);
    folder->next = folders_;
    folders_ = folder;
    Task* task = new Task(folder, true);
    task->next = nullptr;
    head_ = tail_ = task;  // the scan holds the folder's first count
    queued_ = 1;
  }
  Work();
  for (Thread& thread : pool_) thread.Join();
  MutexLock hold(lock_);
  error = error_;
  return !failed_ && topRemoved_;
}

void Removal::Work() {
  for (;;) {
    Task* task;
    {
      MutexLock hold(lock_);
      while (failed_ || !head_) {
        // Nothing to take and nobody who could queue more (or start a thread):
        // the others are done too.
        if (busy_ == 0) {
          wake_.WakeAll();
          return;
        }
        ++waiting_;
        wake_.Wait(lock_);
        --waiting_;
      }
      task = head_;
      head_ = task->next;
      if (!head_) tail_ = nullptr;
      --queued_;
      ++busy_;
    }
    Perform(task);
    delete task;
    MutexLock hold(lock_);
    --busy_;
    if (busy_ == 0 && waiting_ > 0) wake_.WakeAll();
  }
}

void Removal::Perform(Task* task) {
  if (task->scan) {
    Scan(task->folder);
  } else {
    DeleteFiles(task);
  }
}

// What one scan found: subfolders are queued at once, files in batches. Lives
// on the stack of the thread that scans.
class FolderEntries : public RemovalScanTarget {
 public:
  FolderEntries(Removal& removal, Folder* folder) : removal_(removal), folder_(folder), prefix(folder->path) {
    prefix += static_cast<WChar>('\\');
  }
  ~FolderEntries() { delete batch_; }

  bool Found(const WChar* name, const RemovalItem& item) override {
    if (removal_.Failed()) return false;
    if (item.isFolder) {
      WideString path(prefix);
      path += name;
      removal_.AddFolder(folder_, path, item);
      return true;
    }
    if (!batch_) batch_ = new Task(folder_, false);
    batch_->items[batch_->count] = item;
    batch_->names[batch_->count++] = name;
    if (batch_->count == kBatch) Flush();
    return true;
  }
  void Flush() {
    Task* batch = batch_;
    batch_ = nullptr;
    if (batch) removal_.Queue(batch);
  }

 private:
  Removal& removal_;
  Folder* folder_;
  Task* batch_ = nullptr;

 public:
  WideString prefix;
};

void Removal::Scan(Folder* folder) {
  if (!folder->item.isLink) {
    FolderEntries entries(*this, folder);
    bool scanned = sink_.ScanFolder(entries.prefix, entries);
    if (!scanned) {
      Fail(sink_.LastError());
      return;
    }
    entries.Flush();
  }
  Done(folder);
}

void Removal::AddFolder(Folder* parent, const WideString& path, const RemovalItem& item) {
  Folder* child = new Folder(path, item, parent);
  Task* task = new Task(child, true);
  {
    MutexLock hold(lock_);
    child->next = folders_;
    folders_ = child;
  }
  Queue(task);
}

void Removal::DeleteFiles(Task* task) {
  WideString path;
  for (uint32_t i = 0; i < task->count; ++i) {
    if (Failed()) return;
    path = task->folder->path;
    path += static_cast<WChar>('\\');
    path += task->names[i];
    if (!sink_.RemoveFile(path, task->items[i])) {
      Fail(sink_.LastError());
      return;
    }
  }
  Done(task->folder);
}

void Removal::Done(Folder* folder) {
  while (folder) {
    {
      MutexLock hold(lock_);
      if (--folder->pending != 0 || failed_) return;
    }
    if (!sink_.RemoveFolder(folder->path, folder->item)) {
      Fail(sink_.LastError());
      return;
    }
    if (!folder->parent) {
      MutexLock hold(lock_);
      topRemoved_ = true;
    }
    folder = folder->parent;
  }
}

void Removal::Queue(Task* task) {
  uint32_t slot = kThreadSlots;
  {
    MutexLock hold(lock_);
    QueueLocked(task);
    // One task waiting is the next one for the thread that queued it: a small
    // tree starts no thread.
    if (queued_ > 1 && waiting_ == 0 && started_ < threads_ && started_ - 1 < kThreadSlots) slot = started_++ - 1;
  }
  // Started outside the lock; the thread that reserved the slot is busy until
  // this returns, and no thread leaves Work while one is busy, so the join
  // cannot come first. When no thread can be started, the ones running take
  // the work.
  if (slot < kThreadSlots) pool_[slot].Start(ThreadBody, this);
}

void Removal::QueueLocked(Task* task) {
  // A scan stands for a subfolder not yet removed: it counts on the parent (the
  // subfolder's own count starts at 1, its scan).
  Folder* counted = task->scan ? task->folder->parent : task->folder;
  ++counted->pending;
  // Scans go first: each finds more work for the threads, and the deletes it
  // queues keep them busy meanwhile.
  if (task->scan) {
    task->next = head_;
    head_ = task;
    if (!tail_) tail_ = task;
  } else {
    task->next = nullptr;
    if (tail_) {
      tail_->next = task;
    } else {
      head_ = task;
    }
    tail_ = task;
  }
  ++queued_;
  if (waiting_ > 0) wake_.WakeAll();
}

void Removal::Fail(uint32_t error) {
  MutexLock hold(lock_);
  if (!failed_) {
    failed_ = true;
    error_ = error;
  }
  wake_.WakeAll();
}

bool Removal::Failed() {
  MutexLock hold(lock_);
  return failed_;
}

}  // namespace

uint32_t RemovalThreadCount() {
  uint32_t count = ProcessorCount();
  return count < kMostThreads ? count : kMostThreads;
}

bool RemoveTree(RemovalSink& sink, const WideString& folder, uint32_t threads, uint32_t& error) {
  error = 0;
  Removal removal(sink, threads == 0 ? 1 : threads);
  return removal.Run(folder, error);
}
