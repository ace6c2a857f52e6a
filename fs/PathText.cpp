/*
 * Splits path text into a root and components and builds absolute paths from them. ToAbsolutePath
 * measures the root with RootLength and lets CollapseDots work on the text behind it, so a ".."
 * cannot eat into a drive or share. A path without a root is first joined to the base or current
 * folder. SplitAbsolutePath cuts that result at its last separator. The one piece of shared state
 * is the replaceable current-folder reader.
 */
#include "fs/PathText.h"

// Every rule walks NUL-terminated text one character at a time and stops at the
// terminator, so a short or incomplete path is never read past its end.

bool IsSlash(WChar c) { return c == '\\' || c == '/'; }

int FirstSlash(const WChar* t) {
  for (int i = 0; t[i] != 0; ++i)
    if (IsSlash(t[i])) return i;
  return -1;
}

int LastSlash(const WideString& s) {
  for (uint32_t i = s.Length(); i > 0; --i)
    if (IsSlash(s[i - 1])) return static_cast<int>(i - 1);
  return -1;
}

namespace {
bool IsAsciiLetter(WChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLetterNoCase(WChar c, char upper) { return c == static_cast<WChar>(upper) || c == static_cast<WChar>(upper + 0x20); }
}  // namespace

bool HasDriveLetter(const WChar* t) { return IsAsciiLetter(t[0]) && t[1] == ':'; }

bool HasDriveRoot(const WChar* t) { return HasDriveLetter(t) && IsSlash(t[2]); }

// Each test runs only after the one before matched a character other than the terminator, which is
// what keeps short texts within bounds; reordering the tests would lose that.
bool HasLongPrefix(const WChar* t) {
  return IsSlash(t[0]) && IsSlash(t[1]) && t[2] == '?' && IsSlash(t[3]);
}

bool HasLongUncPrefix(const WChar* t) {
  return HasLongPrefix(t) && IsLetterNoCase(t[4], 'U') && IsLetterNoCase(t[5], 'N') &&
         IsLetterNoCase(t[6], 'C') && IsSlash(t[7]);
}

uint32_t ServerShareLength(const WChar* t) {
  int c1 = FirstSlash(t);
  if (c1 < 0) return 0;
  int c2 = FirstSlash(t + c1 + 1);
  if (c2 < 0) return 0;
  // Two indexes become a length by adding one for each separator: "srv\share\x" gives 3 + 5 + 2 =
  // 10.
  return static_cast<uint32_t>(c1 + c2 + 2);
}

uint32_t LongRootLength(const WChar* t) {
  if (!HasLongPrefix(t)) return 0;
  if (HasLongUncPrefix(t)) {
    uint32_t n = ServerShareLength(t + 8);
    return n == 0 ? 0 : n + 8;
  }
  // Whatever stands between the prefix and the next separator counts as root: "\\?\C:\dir" gives 2
  // + 5 = 7.
  int c = FirstSlash(t + 4);
  return c < 0 ? 0 : static_cast<uint32_t>(c + 5);
}

uint32_t RootLength(const WChar* t) {
  // The device and long forms also begin with two separators, so they must be tested before the
  // share rule, which would read '.' or '?' as a server name.
  if (IsSlash(t[0]) && IsSlash(t[1]) && t[2] == '.' && IsSlash(t[3])) return 4;
  if (HasLongPrefix(t)) return LongRootLength(t);
  if (HasDriveRoot(t)) return 3;
  if (!IsSlash(t[0])) return 0;
  if (!IsSlash(t[1])) return 1;
  uint32_t n = ServerShareLength(t + 2);
  return n == 0 ? 0 : n + 2;
}

uint32_t ServerPrefixLength(const WChar* t) {
  if (!IsSlash(t[0]) || !IsSlash(t[1])) return 0;
  uint32_t start;
  if (HasLongUncPrefix(t)) {
    start = 8;
  } else {
    if (t[2] == '.' || t[2] == '?') return 0;
    start = 2;
  }
  int c = FirstSlash(t + start);
  return c < 0 ? 0 : start + static_cast<uint32_t>(c) + 1;
}

int StreamColonIndex(const WChar* t) {
  int i = HasDriveLetter(t) ? 2 : 0;
  int colon = -1;
  for (; t[i] != 0; ++i) {
    // A colon in an earlier component does not count: "C:\a:b\f.txt:x" drops the one at 4 and
    // returns 12.
    if (IsSlash(t[i]))
      colon = -1;
    else if (t[i] == ':' && colon < 0)
      colon = i;
  }
  return colon;
}

bool IsBareDriveRoot(const WChar* t) {
  if (HasLongPrefix(t)) t += 4;
  return HasDriveRoot(t) && t[3] == 0;
}

void EnsureTrailingSlash(WideString& s) {
  // An empty text stays empty, since a lone separator would turn it into a root.
  if (!s.IsEmpty() && !IsSlash(s.Back())) s += static_cast<WChar>('\\');
}

// Deletes in place and steps i back to the join after each removal, so the text that moved up is
// examined next. Names such as ".git", "a." and "..." pass through unchanged.
bool CollapseDots(WideString& s) {
  uint32_t i = 0;
  while (i < s.Length()) {
    bool componentStart = i == 0 || IsSlash(s[i - 1]);
    if (s[i] != '.' || !componentStart) {
      ++i;
      continue;
    }
    WChar next = s[i + 1];  // the terminator when the dot ends the text
    if (next == 0 || IsSlash(next)) {
      // "." component.
      if (i > 0) {
        // The separator before the dot goes and the one after it stays: "a\.\b" becomes "a\b". At
        // the start of the text there is none before, so the one after goes instead.
        s.Delete(i - 1, 2);
        i -= 1;
      } else {
        s.Delete(0, next == 0 ? 1 : 2);
      }
      continue;
    }
    if (next == '.' && (s[i + 2] == 0 || IsSlash(s[i + 2]))) {
      // ".." component: remove it with the component before it.
      if (i == 0) return false;
      // Signed, because i can be 1 here and the walk back must be able to pass index 0.
      int k = static_cast<int>(i) - 2;
      while (k >= 0 && IsSlash(s[k])) --k;
      if (k < 0) return false;
      while (k >= 0 && !IsSlash(s[k])) --k;
      if (k >= 0) {
        uint32_t j = static_cast<uint32_t>(k);
        // In "a\b\..\c", i is 4 and j is 1, so five characters go and "a\c" remains.
        s.Delete(j, i + 2 - j);
        i = j;
      } else {
        bool ends = s[i + 2] == 0;
        // The removed component was the first, so the separator after ".." goes too: "a\..\b"
        // becomes "b", not "\b".
        s.Delete(0, ends ? i + 2 : i + 3);
        i = 0;
      }
      continue;
    }
    ++i;
  }
  return true;
}

namespace {
// A "." or ".." component anywhere in t (which starts a component).
bool HasDotComponent(const WChar* t) {
  for (uint32_t i = 0; t[i] != 0; ++i) {
    if (t[i] != '.' || (i > 0 && !IsSlash(t[i - 1]))) continue;
    WChar next = t[i + 1];
    if (next == 0 || IsSlash(next)) return true;
    if (next == '.' && (t[i + 2] == 0 || IsSlash(t[i + 2]))) return true;
  }
  return false;
}

CurrentFolderReader g_currentFolderReader = nullptr;
}  // namespace

void SetCurrentFolderReaderForTest(CurrentFolderReader reader) { g_currentFolderReader = reader; }

bool ToAbsolutePath(const WChar* base, const WChar* path, WideString& result) {
  // Set first, so result holds the path as given when a later step returns false.
  result = path;
  uint32_t r = RootLength(path);
  if (r > 0) {
    if (!HasDotComponent(path + r)) return true;
    WideString tail(path + r);
    // A ".." above the root keeps the path as given; the system then judges it.
    if (CollapseDots(tail)) {
      result.Assign(path, r);
      result += tail;
    }
    return true;
  }

  WideString cur;
  if (base != nullptr) {
    cur = base;
  } else {
    bool ok = g_currentFolderReader ? g_currentFolderReader(cur) : ReadCurrentFolderText(cur);
    if (!ok) return false;
  }
  // Completes a share such as "\\srv\share", which has no root length without its last separator,
  // and lets path be appended directly.
  EnsureTrailingSlash(cur);

  uint32_t k;
  if (HasLongPrefix(cur)) {
    k = LongRootLength(cur);
    if (k == 0) return false;
  } else if (HasDriveRoot(cur)) {
    k = 3;
  } else if (IsSlash(cur[0]) && IsSlash(cur[1])) {
    k = ServerShareLength(cur.Ptr(2));
    if (k == 0) return false;
    k += 2;
  } else {
    return false;
  }

  WideString tail;
  if (IsSlash(path[0])) {
    tail = path + 1;
  } else {
    tail = cur.Ptr(k);
    // With "C:\work\" and "..\x", k is 3 and the tail "work\..\x" collapses to "x", giving "C:\x".
    tail += path;
  }
  // Unlike a rooted path, a relative one that climbs above the root is a failure.
  if (!CollapseDots(tail)) return false;
  result.Assign(cur.Ptr(), k);
  result += tail;
  return true;
}

bool SplitAbsolutePath(const WChar* path, WideString& folder, WideString& name) {
  bool ok = ToAbsolutePath(nullptr, path, folder);
  if (!ok) folder = path;
  // With no separator LastSlash gives -1, so k is 0 and the whole text becomes the name. The name
  // must be copied before the folder is cut.
  uint32_t k = static_cast<uint32_t>(LastSlash(folder) + 1);
  name = folder.Ptr(k);
  folder.DeleteFrom(k);
  return ok;
}
