#pragma once
// Thin wrappers of single Win32 calls on paths. Each returns the call's success
// and leaves the reason for a failure in the last-error code; paths go to the
// system exactly as given. Folder-text queries use a 261-character buffer and
// accept a returned length of 1 to 260.
#include <windows.h>
#include <cstdint>
#include "base/Strings.h"

// GetFileAttributesW; INVALID_FILE_ATTRIBUTES on failure.
uint32_t ReadAttributes(const WChar* path);
bool SetItemAttributes(const WChar* path, uint32_t attributes);
// CreateDirectoryW with default security.
bool MakeFolder(const WChar* path);
// RemoveDirectoryW.
bool RemoveEmptyFolder(const WChar* path);
bool ChangeCurrentFolder(const WChar* path);
// The string receives the buffer's text in every case (empty when nothing fit).
bool QueryCurrentFolder(WideString& folder);
bool QueryTempPath(WideString& folder);
// Opens path (file or folder) for writing with backup semantics and sets the
// given times; a null time stays unchanged.
bool SetTimesByPath(const WChar* path, const FILETIME* created, const FILETIME* accessed,
                    const FILETIME* modified);
