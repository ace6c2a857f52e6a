#include "tools/builder/support/StaleScratch.h"

#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

#include "tools/builder/support/Catalogue.h"
#include "tools/builder/support/ScratchTag.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

uint64_t OwnPid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return uint64_t(getpid());
#endif
}

// Digits at text[*at...], at least one; *at moves past them.
bool Number(const std::string& text, size_t* at, uint64_t* value) {
  size_t start = *at;
  *value = 0;
  while (*at < text.size() && *at - start < 19 && text[*at] >= '0' && text[*at] <= '9')
    *value = *value * 10 + uint64_t(text[(*at)++] - '0');
  return *at > start;
}

// A tag the builder writes, followed by "-", at text[*at...]; *at moves past both.
bool Tag(const std::string& text, size_t* at) {
  for (const char* tag : kScratchTagNames) {
    std::string word = std::string(tag) + "-";
    if (text.compare(*at, word.size(), word) == 0) {
      *at += word.size();
      return true;
    }
  }
  return false;
}

// The four-stream converter's scratch stream named at text[at...], if any.
const char* ConverterStream(const std::string& text, size_t at) {
  for (const char* stream : {"call", "jump", "rc"}) {
    size_t n = std::strlen(stream);
    if (text.compare(at, n, stream) == 0 && (at + n == text.size() || text[at + n] == '.')) return stream;
  }
  return nullptr;
}

}  // namespace

bool ScratchFileOwner(const fs::path& out, const fs::path& file, uint64_t* pid) {
  const std::string prefix = PathToUtf8(out.filename()) + ".";
  const std::string name = PathToUtf8(file.filename());
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  if (!Tag(name, &at)) return false;
  uint64_t counter = 0;
  if (!Number(name, &at, pid) || at >= name.size() || name[at++] != '-' || !Number(name, &at, &counter)) return false;
  // What the builder adds after that: the writer's ".partN" pieces and their
  // ".alt" trials, the four-stream converter's ".call", ".jump" and ".rc"
  // streams, and the signed copy's own scratch name. Anything else after it
  // ("setup.exe.archive-2023-01.txt") is a user's file.
  while (at < name.size()) {
    if (name[at++] != '.') return false;
    uint64_t number = 0;
    if (Tag(name, &at)) {
      if (!Number(name, &at, &number) || at >= name.size() || name[at++] != '-' || !Number(name, &at, &number))
        return false;
    } else if (name.compare(at, 4, "part") == 0) {
      at += 4;
      if (!Number(name, &at, &number)) return false;
    } else if (const char* stream = ConverterStream(name, at)) {
      at += std::strlen(stream);
    } else if (name.compare(at, 3, "alt") == 0 && (at + 3 == name.size() || name[at + 3] == '.')) {
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool ProcessIsAlive(uint64_t pid) {
#ifdef _WIN32
  if (pid > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  bool alive = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
#else
  if (pid == 0 || pid > uint64_t(INT32_MAX)) return false;
  return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#endif
}

void ClearStaleScratchFiles(const fs::path& out, Diagnostics* d) {
  fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  std::error_code ec;
  std::vector<std::pair<fs::path, uint64_t>> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    uint64_t pid = 0;
    if (ScratchFileOwner(out, it->path(), &pid) && pid != OwnPid()) found.push_back({it->path(), pid});
  }
  for (const auto& [path, pid] : found) {
    if (ProcessIsAlive(pid)) {
      d->Warning(msg::ScratchOfRunningBuild(path, pid));
      continue;
    }
    std::error_code removed;
    if (fs::remove(path, removed))
      d->Step(msg::RemovedStaleScratch(path, pid));
    else if (removed)
      d->Warning(msg::CannotRemoveStaleScratch(path, pid, removed.message()));
  }
}

}  // namespace builder
