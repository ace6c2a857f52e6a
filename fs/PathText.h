#pragma once
// Path text rules: separators, root forms, the stream colon, "." and ".."
// components, the absolute form of a relative path and the split into folder and
// name. Pure text functions (no Windows headers) so they build and are tested
// natively as well; the one exception, ToAbsolutePath without a base, reads the
// current folder through ReadCurrentFolderText.
//
// Text arguments are NUL-terminated; "the text from position n" is simply t + n,
// and every rule stops at the terminator, so short texts are never read past
// their end. Indexes are int (-1 for "none"); lengths are uint32_t.
#include <cstdint>
#include "base/Strings.h"

// Backslash or forward slash. Where the program adds a separator it adds '\\'.
bool IsSlash(WChar c);
// Index of the first separator in t, or -1.
int FirstSlash(const WChar* t);
// Index of the last separator in s, or -1 (also for an empty string).
int LastSlash(const WideString& s);

// t begins with an ASCII letter and a colon.
bool HasDriveLetter(const WChar* t);
// t begins with an ASCII letter, a colon and a separator.
bool HasDriveRoot(const WChar* t);
// t begins with separator, separator, '?', separator (either separator in each place).
bool HasLongPrefix(const WChar* t);
// HasLongPrefix, then "UNC" in any case, then a separator.
bool HasLongUncPrefix(const WChar* t);

// Length of a leading "server\share\" (both separators required), else 0.
uint32_t ServerShareLength(const WChar* t);
// Root length of a text that has the long prefix; 0 when it has none.
uint32_t LongRootLength(const WChar* t);
// Number of leading characters that form the root: 3 for C:\, 4 for \\.\,
// the long forms, 2 + server\share\ for a share, 1 for \dir, 0 for relative
// texts (dir, C:x) and incomplete shares (\\srv, \\srv\share).
uint32_t RootLength(const WChar* t);
// Length of the leading separator pair plus server name and its separator
// (after \\?\UNC\ for the long form); 0 for anything that names no server.
uint32_t ServerPrefixLength(const WChar* t);

// Index of the first colon of the last component (a leading drive's colon never
// counts), or -1.
int StreamColonIndex(const WChar* t);
// A drive root with nothing after it, with or without the long prefix.
bool IsBareDriveRoot(const WChar* t);

// Appends '\\' unless s is empty or already ends with a separator.
void EnsureTrailingSlash(WideString& s);
// Removes "." and ".." components in place; false when ".." climbs above the
// start of the text (s may then hold a partly collapsed text).
bool CollapseDots(WideString& s);
// Absolute form of path. base == nullptr means the current folder. A rooted path
// keeps its root; a ".." that would climb above the root leaves it unchanged.
bool ToAbsolutePath(const WChar* base, const WChar* path, WideString& result);
// folder = absolute form of path up to and including its last separator (empty
// when there is none), name = the rest. When the absolute form cannot be made,
// the path is split as it is and the result is false.
bool SplitAbsolutePath(const WChar* path, WideString& folder, WideString& name);

// The current folder as ToAbsolutePath sees it: on Windows GetCurrentDirectoryW
// into a 261-character buffer, accepted for a length of 1 to 260. Natively the
// process's working folder, widened byte by byte (it never has a drive root, so
// relative paths do not resolve natively without a base).
bool ReadCurrentFolderText(WideString& folder);

// Tests replace the current-folder reading; nullptr restores the system's.
typedef bool (*CurrentFolderReader)(WideString& folder);
void SetCurrentFolderReaderForTest(CurrentFolderReader reader);
