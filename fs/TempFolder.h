#pragma once
// TempFolder: the installer's private folder below the user's temporary-files
// folder: created under a name no item has, removed with all its contents only
// through Remove (destroying the object never deletes anything).
#include <cstdint>
#include "base/Strings.h"

struct PathInfo;

class TempFolder {
 public:
  TempFolder() : ownsFolder(false) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Removes a folder still owned (failing at once if that fails), then creates
  // temp path + prefix + eight hex digits.
  bool Create(const WChar* prefix);
  // Removes the owned folder and its contents; true when nothing is owned.
  // On failure the folder stays owned; path is never cleared.
  bool Remove();

  bool ownsFolder;
  WideString path;  // no trailing separator; empty before Create and after a failed one
};

// Creates base + eight upper-case hex digits (least significant nibble first),
// trying at most 100 names; only "already exists" (80, 183) goes on to the next.
// path is empty on failure.
bool CreateUniqueFolder(const WChar* base, WideString& path);
// Removal of the folder and everything in it, on as many threads as
// RemovalThreadCount allows (fs/TreeRemoval.h): each folder goes after its
// contents, the folder itself last. A reparse point's contents are never visited;
// read-only files lose only that bit; each folder gets attributes 0 just before
// its removal. The first failure stops the removal (the folders above the failing
// item stay) and leaves its reason. A file path fails with ERROR_DIRECTORY.
bool RemoveFolderTree(const WChar* folder);
// The same on at most threads threads (bench/WriteBench.cpp compares counts).
bool RemoveFolderTree(const WChar* folder, uint32_t threads);

// The three system readings that seed and step the unique name. Tests replace
// them to check the name sequence; a null member restores the system's reading.
struct UniqueNameReadings {
  uint32_t (*processId)();
  uint32_t (*threadId)();
  uint32_t (*tickCount)();
};
UniqueNameReadings ReplaceUniqueNameReadingsForTest(UniqueNameReadings readings);
// Writes value as eight upper-case hex digits, least significant nibble first.
void AppendReversedHex(WideString& text, uint32_t value);

// The attribute look-up RemoveFolderTree uses for the folder it is given (below
// it, a folder's scan tells what each entry is); tests replace it to stand in for
// reparse points, which some test systems cannot create, and a replaced look-up
// is asked about every subfolder too. Null restores.
typedef bool (*FolderLookUp)(const WChar* path, PathInfo& info);
FolderLookUp ReplaceRemovalLookUpForTest(FolderLookUp lookUp);
