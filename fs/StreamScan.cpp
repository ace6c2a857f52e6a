/*
 * Walks the data streams of one item on demand. Start just stores the path; the first Next opens
 * the search, and later calls continue it while listing_ is set. All scans read the same pair of
 * function addresses.
 */
#include "fs/StreamScan.h"

namespace {
// Looked up before the entry point runs (a static initialiser) and only read
// afterwards, so the extraction worker may use it without a lock. Systems before
// Vista lack both functions.
StreamApi LookUpStreamApi() {
  StreamApi api = {nullptr, nullptr};
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel != nullptr) {
    api.findFirstStream = reinterpret_cast<FindFirstStreamCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "FindFirstStreamW")));
    api.findNextStream = reinterpret_cast<FindNextStreamCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "FindNextStreamW")));
  }
  return api;
}

StreamApi g_streamApi = LookUpStreamApi();
}  // namespace

const StreamApi& TheStreamApi() { return g_streamApi; }

// Scans read this pair without a lock on each Next, so swap it while none is running.
StreamApi ReplaceStreamApiForTest(StreamApi api) {
  StreamApi previous = g_streamApi;
  g_streamApi = api;
  return previous;
}

// A search still open from an earlier path is closed by the following Next, because listing_ is
// false.
void StreamScan::Start(const WideString& path) {
  path_ = path;
  listing_ = false;
}

bool StreamScan::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return true;
  if (!FindClose(handle_)) return false;
  handle_ = INVALID_HANDLE_VALUE;
  return true;
}

bool StreamScan::Next(StreamEntry& entry, bool& found) {
  WIN32_FIND_STREAM_DATA record;
  bool ok = false;
  if (!listing_) {
    if (!Close()) return false;
    if (g_streamApi.findFirstStream == nullptr) {
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    } else {
      // Clears an older code, so that a leftover ERROR_HANDLE_EOF cannot be mistaken for the end
      // of the list below.
      SetLastError(NO_ERROR);
      handle_ = g_streamApi.findFirstStream(path_, FindStreamInfoStandard, &record, 0);
      if (handle_ != INVALID_HANDLE_VALUE) {
        listing_ = true;
        ok = true;
      }
    }
  } else if (g_streamApi.findNextStream == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  } else {
    ok = g_streamApi.findNextStream(handle_, &record) != FALSE;
  }

  if (!ok) {
    found = false;
    // An item without streams ends here on the first call: true, with found false.
    return GetLastError() == ERROR_HANDLE_EOF;  // a complete list
  }
  entry.size = static_cast<uint64_t>(record.StreamSize.QuadPart);
  entry.name = record.cStreamName;
  found = true;
  return true;
}
