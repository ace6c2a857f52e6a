#pragma once
// FolderScan: one pass over a folder's entries (FindFirstFileW/FindNextFileW),
// skipping "." and "..". The search handle is closed when the scan is destroyed.
#include <windows.h>
#include "base/Strings.h"
#include "fs/PathInfo.h"

// Fills info from a find record (also used by LookUpPath's plain lookup).
void FillPathInfo(const WIN32_FIND_DATAW& record, PathInfo& info);

class FolderScan {
 public:
  FolderScan() : handle_(INVALID_HANDLE_VALUE) {}
  ~FolderScan() { Close(); }
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  // prefix ends with a separator; the pattern becomes prefix + "*". No system call.
  void Start(const WideString& prefix);
  // Next entry other than "." and "..". False at the end (last-error
  // ERROR_NO_MORE_FILES) or on an error.
  bool Next(PathInfo& info);
  // FindClose on an open handle; a failure leaves the handle in place.
  bool Close();

 private:
  HANDLE handle_;
  bool searching_ = false;
  WideString pattern_;
};
