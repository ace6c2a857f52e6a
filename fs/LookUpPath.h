#pragma once
// What a path names: a file, folder, drive root, bare root, share root or an
// alternate data stream ("f.txt:x", "f.txt::$DATA"). Every search opened here is
// closed before the call returns.
#include "base/Strings.h"
#include "fs/PathInfo.h"

bool LookUpPath(const WChar* path, PathInfo& info);
bool PathExists(const WChar* path);
// Exists and is not a folder.
bool PathIsFile(const WChar* path);
