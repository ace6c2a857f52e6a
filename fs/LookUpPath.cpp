/*
 * Sorts a path by the form of its text, then picks the system query that can answer for that form.
 * Text after a colon in the last component leads to the stream look-up, which calls LookUpPath
 * again for most hosts and then searches the host's streams. Drive, bare and share roots get their
 * own query first and fall back to the plain FindFirstFileW look-up, which then decides the result
 * and the error code.
 */
#include "fs/LookUpPath.h"

#include "base/Text.h"
#include "fs/FolderScan.h"
#include "fs/ItemCalls.h"
#include "fs/PathText.h"
#include "fs/StreamScan.h"

namespace {
// Closes the search a look-up opens on every way out.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  // FindClose may change the last-error code, so the code the look-up leaves for its caller is put
  // back afterwards.
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      FindClose(handle_);
      SetLastError(error);
    }
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The six characters ":$DATA" alone are a stream named $DATA, not a type suffix, so "f.txt:$DATA"
// is searched for as ":$DATA:$DATA".
bool EndsWithDataType(const WideString& stream) {
  if (stream.Length() <= 6) return false;
  return EqualsAsciiNoCase(stream.Mid(stream.Length() - 6), ":$DATA");
}

bool LookUpStream(const WChar* path, int colon, PathInfo& info) {
  uint32_t c = static_cast<uint32_t>(colon);
  WideString stream(path + c);
  WideString host(path, c);
  if (!EndsWithDataType(stream)) stream += WTEXT(":$DATA");

  // "C::x" has its colon at 2 and is reported as "C::x"; "C:\:x" has it at 3, where the name stays
  // empty and the result is just ":x".
  if (HasDriveLetter(host) && (c == 2 || (c == 3 && path[2] == '\\'))) {
    // The stream belongs to the drive's root folder itself.
    info.Reset();
    if (c == 2) info.name = host;
  } else if (!LookUpPath(host, info)) {
    return false;
  }
  // The host's times are kept, but a stream on a folder must not pass for a folder or a link, so
  // PathIsFile accepts "dir:x".
  info.attributes &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  info.size = 0;

  StreamScan scan;
  scan.Start(host);
  for (;;) {
    StreamEntry entry;
    bool found = false;
    if (!scan.Next(entry, found)) return false;
    if (!found) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    if (!EqualsNoCase(entry.name, stream)) continue;
    // ":x:$DATA" is reported as ":x"; the unnamed "::$DATA" is kept whole.
    if (entry.name.Length() > 7) entry.name.DeleteFrom(entry.name.Length() - 6);
    info.name += entry.name;
    info.size = entry.size;
    info.isStream = true;
    return true;
  }
}

// A drive root or a bare "\" has no entry of its own for FindFirstFileW.
bool LookUpRootFolder(const WChar* path, const WChar* name, uint32_t nameLength, PathInfo& info) {
  uint32_t a = ReadAttributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  info.Reset();
  info.attributes = a;
  info.name.Assign(name, nameLength);
  return true;
}

// \\server\share without a trailing separator: FindFirstFileW cannot report the
// share itself, so look inside it.
bool LookUpShareRoot(const WChar* path, uint32_t serverLength, PathInfo& info) {
  const WChar* share = path + serverLength;
  WideString pattern(path);
  pattern += WTEXT("\\*");
  WIN32_FIND_DATAW record;
  FindHandle search(FindFirstFileW(pattern, &record));
  bool found = false;
  if (search.IsValid()) {
    const WChar* n = record.cFileName;
    if (n[0] == '.' && n[1] == 0) {
      FillPathInfo(record, info);
      info.name = share;
      return true;
    }
    found = true;
  }
  uint32_t a = ReadAttributes(path);
  bool valid = a != INVALID_FILE_ATTRIBUTES;
  // One entry of any name proves the share can be listed, even if its attributes cannot be read;
  // it is then reported with just the folder bit.
  if (!found && !(valid && (a & FILE_ATTRIBUTE_DIRECTORY) != 0)) return false;
  info.Reset();
  info.attributes = valid ? a : FILE_ATTRIBUTE_DIRECTORY;
  info.name = share;
  return true;
}

// FindFirstFileW would treat '*' and '?' in the last component as wildcards and
// report some other item that matches; such a path names no item of its own.
bool HasWildcardInName(const WChar* path) {
  // Restarting at each separator also steps over the '?' in a leading "\\?\".
  const WChar* name = path;
  for (const WChar* p = path; *p; ++p)
    if (IsSlash(*p)) name = p + 1;
  for (const WChar* p = name; *p; ++p)
    if (*p == '*' || *p == '?') return true;
  return false;
}

bool PlainLookUp(const WChar* path, PathInfo& info) {
  if (HasWildcardInName(path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  WIN32_FIND_DATAW record;
  FindHandle search(FindFirstFileW(path, &record));
  if (!search.IsValid()) return false;
  FillPathInfo(record, info);
  return true;
}
}  // namespace

bool LookUpPath(const WChar* path, PathInfo& info) {
  int colon = StreamColonIndex(path);
  // A colon with nothing after it names no stream, so "f.txt:" goes on to the checks below.
  if (colon >= 0 && path[colon + 1] != 0) return LookUpStream(path, colon, info);

  const WChar* q = HasLongPrefix(path) ? path + 4 : path;
  if (HasDriveRoot(q) && q[3] == 0) {
    if (LookUpRootFolder(path, q, 2, info)) return true;
    return PlainLookUp(path, info);
  }
  if (!IsSlash(path[0])) return PlainLookUp(path, info);
  if (path[1] == 0) {
    if (LookUpRootFolder(path, path, 0, info)) return true;
    return PlainLookUp(path, info);
  }
  uint32_t n = ServerPrefixLength(path);
  // True for a share with nothing after it: "\\srv\share" gives n = 6 and no further separator,
  // while "\\srv\share\" goes to the plain look-up.
  if (n > 0 && path[n] != 0 && FirstSlash(path + n) < 0) {
    if (LookUpShareRoot(path, n, info)) return true;
  }
  return PlainLookUp(path, info);
}

bool PathExists(const WChar* path) {
  PathInfo info;
  return LookUpPath(path, info);
}

bool PathIsFile(const WChar* path) {
  PathInfo info;
  return LookUpPath(path, info) && !info.IsFolder();
}
