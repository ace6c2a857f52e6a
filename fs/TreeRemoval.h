#pragma once
// TreeRemoval: empties and removes a folder tree on several threads. Under Wine
// every delete is a round trip to the server and on Windows each one waits for
// the file system, so one thread deleting item after item leaves the machine
// idle; here folders are scanned and files deleted by a small set of threads,
// and the only order kept is the one the file system needs: a folder goes after
// everything in it, the top folder last. The first failure stops every thread
// before its next item, and the folders above the failing item stay.
// Portable: the file system is reached only through a RemovalSink, so the work
// split runs natively under the race checker with a fake file system.
#include <cstdint>

#include "base/ThreadSafety.h"
#include "base/Threads.h"
#include "base/Strings.h"

// What the removal knows of an item from its folder's scan (or, for the top
// folder, from its look-up), so that no item is looked at twice.
struct RemovalItem {
  bool isFolder = false;
  bool isLink = false;   // a folder that is a link: its contents are never visited
  bool isPlain = false;  // nothing to clear before the item's removal (no read-only file,
                         // no folder attribute beyond the folder bit)
};

class RemovalScanTarget {
 public:
  // One entry of the folder being scanned; false stops the scan.
  virtual bool Found(const WChar* name, const RemovalItem& item) = 0;

 protected:
  ~RemovalScanTarget() {}
};

// The single-item calls of the removal. Each may be called on any of the
// removal's threads at once, for different items.
class RemovalSink {
 public:
  // The top folder: false when it cannot be looked up or is no folder.
  virtual bool LookUpFolder(const WChar* folder, RemovalItem& item) = 0;
  // Hands every entry but "." and ".." to target; entries that the sink cannot
  // vouch for are looked up on the way. prefix ends with a separator. False when
  // an entry's look-up failed; a scan error is not reported: entries left behind
  // make the folder's own removal fail.
  virtual bool ScanFolder(const WideString& prefix, RemovalScanTarget& target) = 0;
  virtual bool RemoveFile(const WChar* path, const RemovalItem& item) = 0;
  // Removes the folder itself, now empty (a link: the link only).
  virtual bool RemoveFolder(const WChar* folder, const RemovalItem& item) = 0;
  // The reason for the failure the calling thread's last call reported.
  virtual uint32_t LastError() = 0;

 protected:
  ~RemovalSink() {}
};

// Threads the removal of a tree uses at most, the calling thread included.
uint32_t RemovalThreadCount();

// Removes folder with everything in it, on at most threads threads (the caller's
// own among them; fewer when no more can be started). On failure error holds the
// reason of the first failing item.
bool RemoveTree(RemovalSink& sink, const WideString& folder, uint32_t threads, uint32_t& error);
