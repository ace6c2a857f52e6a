#pragma once
// Item operations built from the single calls: deleting a file even when it is
// read-only, and creating a folder with every missing parent. Includes the
// other by-path headers so callers need only this one.
#include "base/Strings.h"
#include "fs/ItemCalls.h"
#include "fs/LookUpPath.h"
#include "fs/FolderScan.h"
#include "fs/StreamScan.h"

// Clears a set read-only bit (other bits stay), then DeleteFileW. Fails on folders.
bool ForceDeleteFile(const WChar* path);
// The folder exists afterwards: climbs to the deepest existing level, then
// creates the levels below it. With or without a trailing separator. A non-folder
// item in the way fails the call before anything is created.
bool CreateFolderChain(const WChar* path);
