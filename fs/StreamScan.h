#pragma once
// Lists the data streams of a file or folder through FindFirstStreamW and
// FindNextStreamW, which older systems lack: StreamApi holds their addresses,
// looked up once by a static initialiser before the entry point (either may be null).
#include <windows.h>
#include <cstdint>
#include "base/Strings.h"

typedef HANDLE(WINAPI* FindFirstStreamCall)(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD);
typedef BOOL(WINAPI* FindNextStreamCall)(HANDLE, LPVOID);

struct StreamApi {
  FindFirstStreamCall findFirstStream;
  FindNextStreamCall findNextStream;
};
// The process-wide look-up result.
const StreamApi& TheStreamApi();
// Tests stand in for a system without (or with other) stream functions; returns
// the previous value.
StreamApi ReplaceStreamApiForTest(StreamApi api);

struct StreamEntry {
  uint64_t size = 0;
  WideString name;  // ":name:$DATA"; the unnamed data stream reads "::$DATA"
};

class StreamScan {
 public:
  StreamScan() : handle_(INVALID_HANDLE_VALUE) {}
  ~StreamScan() { Close(); }
  StreamScan(const StreamScan&) = delete;
  StreamScan& operator=(const StreamScan&) = delete;

  // No system call yet.
  void Start(const WideString& path);
  // false only on an error; found is false at the orderly end of the list
  // (ERROR_HANDLE_EOF). Without the stream functions: false with error 120.
  bool Next(StreamEntry& entry, bool& found);
  bool Close();

 private:
  HANDLE handle_;
  bool listing_ = false;
  WideString path_;
};
