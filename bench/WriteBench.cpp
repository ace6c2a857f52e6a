// write_bench.exe PACK [WRITE_THREADS [DELETE]]: the floor the stub's writing
// and removal are measured against. Reads a tree packed by bench/PackTree.py
// into memory, writes it below the temporary-files folder with the calls the
// stub makes for a file (CreateFileW new, WriteFile, the time and attributes
// through the handle, CloseHandle), on WRITE_THREADS threads (default 1) that
// take files from a shared counter, then deletes it and prints both times.
// DELETE is a thread count for the program's own delete (files from a shared
// counter, read-only ones cleared first, then the folders deepest first;
// default: as many as write), or "tree" for the stub's own removal
// (RemoveFolderTree with its thread count), or "treeN" for it on N threads.
// Folders are made on the calling thread before any file, inside the write time.
#include <windows.h>
#include <process.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "fs/TempFolder.h"
#include "fs/TreeRemoval.h"

namespace {

struct Item {
  bool isFolder;
  uint32_t attributes;
  FILETIME modified;
  std::wstring path;
  const char* data;
  uint64_t size;
};

// The stub's writes are at most this long (what one decoded chunk hands over).
const uint64_t kWriteChunk = 1 << 20;

std::vector<Item> g_items;
std::vector<size_t> g_files;  // indexes into g_items
volatile LONG g_next = 0;
volatile LONG g_failures = 0;

double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool ReadPack(const wchar_t* path, std::vector<char>& pack) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != FALSE;
  if (ok) pack.resize(static_cast<size_t>(size.QuadPart));
  for (size_t done = 0; ok && done < pack.size();) {
    DWORD moved = 0;
    DWORD want = static_cast<DWORD>(pack.size() - done < (1u << 30) ? pack.size() - done : (1u << 30));
    ok = ReadFile(file, pack.data() + done, want, &moved, nullptr) && moved > 0;
    done += moved;
  }
  CloseHandle(file);
  return ok;
}

template <typename T>
T Field(const char*& at) {
  T value;
  memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

bool ParsePack(const std::vector<char>& pack, const std::wstring& top) {
  const char* at = pack.data();
  const char* end = at + pack.size();
  if (pack.size() < 8 || memcmp(at, "WBPACK1\n", 8) != 0) return false;
  at += 8;
  while (at < end) {
    if (end - at < 23) return false;
    Item item;
    item.isFolder = Field<uint8_t>(at) == 0;
    item.attributes = Field<uint32_t>(at);
    uint64_t time = Field<uint64_t>(at);
    item.modified.dwLowDateTime = static_cast<DWORD>(time);
    item.modified.dwHighDateTime = static_cast<DWORD>(time >> 32);
    uint16_t units = Field<uint16_t>(at);
    item.size = Field<uint64_t>(at);
    if (static_cast<uint64_t>(end - at) < units * 2u + item.size) return false;
    std::wstring name(units, L'\0');
    memcpy(&name[0], at, units * 2u);
    at += units * 2u;
    item.path = top + L"\\" + name;
    item.data = at;
    at += item.size;
    if (!item.isFolder) g_files.push_back(g_items.size());
    g_items.push_back(item);
  }
  return true;
}

bool WriteOne(const Item& item) {
  HANDLE file = CreateFileW(item.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (uint64_t done = 0; ok && done < item.size;) {
    DWORD want = static_cast<DWORD>(item.size - done < kWriteChunk ? item.size - done : kWriteChunk);
    DWORD written = 0;
    ok = WriteFile(file, item.data + done, want, &written, nullptr) && written == want;
    done += written;
  }
  FILE_BASIC_INFO info = {};
  info.LastWriteTime.LowPart = item.modified.dwLowDateTime;
  info.LastWriteTime.HighPart = static_cast<LONG>(item.modified.dwHighDateTime);
  info.FileAttributes = item.attributes | FILE_ATTRIBUTE_NORMAL;
  if (ok) ok = SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != FALSE;
  return CloseHandle(file) != FALSE && ok;
}

bool DeleteOne(const Item& item) {
  if (item.attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(item.path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(item.path.c_str()) != FALSE;
}

template <bool (*Step)(const Item&)>
unsigned __stdcall FileWorker(void*) {
  for (;;) {
    LONG index = InterlockedIncrement(&g_next) - 1;
    if (index >= static_cast<LONG>(g_files.size())) return 0;
    if (!Step(g_items[g_files[index]])) InterlockedIncrement(&g_failures);
  }
}

// Every file through Step on threads threads, the calling thread among them.
template <bool (*Step)(const Item&)>
void OnThreads(unsigned threads) {
  g_next = 0;
  std::vector<HANDLE> started;
  for (unsigned i = 1; i < threads; ++i) {
    uintptr_t handle = _beginthreadex(nullptr, 0, &FileWorker<Step>, nullptr, 0, nullptr);
    if (handle) started.push_back(reinterpret_cast<HANDLE>(handle));
  }
  FileWorker<Step>(nullptr);
  for (HANDLE handle : started) {
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: write_bench PACK [WRITE_THREADS [DELETE_THREADS|tree|treeN]]\n");
    return 2;
  }
  unsigned writeThreads = argc > 2 ? static_cast<unsigned>(_wtoi(argv[2])) : 1;
  if (writeThreads == 0) writeThreads = 1;
  const wchar_t* deleteMode = argc > 3 ? argv[3] : L"";
  bool stubRemoval = wcsncmp(deleteMode, L"tree", 4) == 0;
  unsigned deleteThreads = stubRemoval ? static_cast<unsigned>(_wtoi(deleteMode + 4))
                                       : (*deleteMode ? static_cast<unsigned>(_wtoi(deleteMode)) : writeThreads);
  if (!stubRemoval && deleteThreads == 0) deleteThreads = 1;

  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return 1;
  wchar_t name[64];
  swprintf(name, 64, L"write-bench-%lu", GetCurrentProcessId());
  std::wstring top = std::wstring(temp) + name;

  std::vector<char> pack;
  if (!ReadPack(argv[1], pack) || !ParsePack(pack, top)) {
    fprintf(stderr, "write_bench: cannot read the pack\n");
    return 1;
  }

  double start = Now();
  bool ok = CreateDirectoryW(top.c_str(), nullptr) != FALSE;
  for (const Item& item : g_items)
    if (item.isFolder && !CreateDirectoryW(item.path.c_str(), nullptr)) ok = false;
  if (ok) OnThreads<WriteOne>(writeThreads);
  double written = Now();

  if (stubRemoval) {
    bool removed = deleteThreads ? RemoveFolderTree(top.c_str(), deleteThreads) : RemoveFolderTree(top.c_str());
    if (!removed) ok = false;
  } else {
    OnThreads<DeleteOne>(deleteThreads);
    for (size_t i = g_items.size(); i-- > 0;)
      if (g_items[i].isFolder && !RemoveDirectoryW(g_items[i].path.c_str())) ok = false;
    if (!RemoveDirectoryW(top.c_str())) ok = false;
  }
  double deleted = Now();

  char deleteText[32];
  if (stubRemoval)
    snprintf(deleteText, sizeof deleteText, "stub removal, %u", deleteThreads ? deleteThreads : RemovalThreadCount());
  else
    snprintf(deleteText, sizeof deleteText, "%u", deleteThreads);
  uint64_t bytes = 0;
  size_t folders = g_items.size() - g_files.size();
  for (size_t index : g_files) bytes += g_items[index].size;
  printf("write %.3f s (%u threads), delete %.3f s (%s threads): %zu files, %zu folders, %llu bytes%s\n",
         written - start, writeThreads, deleted - written, deleteText, g_files.size(), folders,
         static_cast<unsigned long long>(bytes), ok && g_failures == 0 ? "" : ", FAILED");
  return ok && g_failures == 0 ? 0 : 1;
}
