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

#include "tools/builder/support/Files.h"
#include "tools/builder/support/Numbers.h"
#include "tools/builder/support/ScratchTag.h"
#include "tools/builder/support/SupportMessages.h"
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

// A number at text[*at...] as std::to_string writes it (digits, no leading
// zero but in "0" itself) and at most max; *at moves past it. Anything else is
// not a number the builder wrote ("030769", a process id past 32 bits).
bool Number(const std::string& text, size_t* at, uint64_t* value, uint64_t max = UINT32_MAX) {
  size_t start = *at;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') ++*at;
  std::string_view digits(text.data() + start, *at - start);
  return ParseDecimal(digits, max, value) && (digits[0] != '0' || digits.size() == 1);
}

// A tag the builder writes, followed by "-", at text[*at...]; *at moves past
// both and *found names the tag.
bool Tag(const std::string& text, size_t* at, std::string* found) {
  for (const char* tag : kScratchTagNames) {
    std::string word = std::string(tag) + "-";
    if (text.compare(*at, word.size(), word) == 0) {
      *at += word.size();
      *found = tag;
      return true;
    }
  }
  return false;
}

// "<tag>-<pid>-<n>" at text[*at...].
bool TaggedName(const std::string& text, size_t* at, std::string* tag, uint64_t* pid) {
  uint64_t counter = 0;
  return Tag(text, at, tag) && Number(text, at, pid) && *pid != 0 && *at < text.size() && text[(*at)++] == '-' &&
         Number(text, at, &counter);
}

// How the builder's file under each tag begins: a partial or signed installer
// with the stub's "MZ", the archive with the 32 zero bytes that keep the place
// of its signature header, or with that header once written. A file under such
// a name that begins otherwise (a user's notes) is not the builder's.
bool BeginsAsTheBuilderWrites(const fs::path& path, const std::string& tag) {
  std::string head;
  if (!ReadFileHead(path, 32, &head)) return false;
  if (tag == ScratchTagName(ScratchTag::kArchive))
    return head.find_first_not_of('\0') == std::string::npos || head.compare(0, 6, "7z\xBC\xAF\x27\x1C") == 0;
  return std::string("MZ").compare(0, head.size(), head, 0, 2) == 0;
}

// The four-stream converter's scratch stream named at text[at...], if any.
const char* ConverterStream(const std::string& text, size_t at) {
  for (const char* stream : {"call", "jump", "rc"}) {
    size_t n = std::strlen(stream);
    if (text.compare(at, n, stream) == 0 && (at + n == text.size() || text[at + n] == '.')) return stream;
  }
  return nullptr;
}

// The writer's ".alt" trial of a piece, or the ".header" stream it codes the
// archive's header into, named at text[at...], if any.
const char* WriterWord(const std::string& text, size_t at) {
  for (const char* word : {"alt", "header"}) {
    size_t n = std::strlen(word);
    if (text.compare(at, n, word) == 0 && (at + n == text.size() || text[at + n] == '.')) return word;
  }
  return nullptr;
}

}  // namespace

bool ScratchFileOwner(const fs::path& out, const fs::path& file, uint64_t* pid, std::string* wholeTag) {
  const std::string prefix = PathToUtf8(out.filename()) + ".";
  const std::string name = PathToUtf8(file.filename());
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t at = prefix.size();
  std::string tag;
  if (!TaggedName(name, &at, &tag, pid)) return false;
  // What the builder adds after that: the writer's ".partN" pieces, their
  // ".alt" trials and its ".header" stream, the four-stream converter's ".call", ".jump" and ".rc"
  // streams, and the signed copy's own scratch name. Anything else after it
  // ("setup.exe.archive-2023-01.txt") is a user's file.
  while (at < name.size()) {
    if (name[at++] != '.') return false;
    uint64_t number = 0;
    size_t tagged = at;
    if (TaggedName(name, &tagged, &tag, &number)) {
      at = tagged;
      continue;
    } else if (name.compare(at, 4, "part") == 0) {
      at += 4;
      if (!Number(name, &at, &number, UINT64_MAX)) return false;
    } else if (const char* stream = ConverterStream(name, at)) {
      at += std::strlen(stream);
    } else if (const char* word = WriterWord(name, at)) {
      at += std::strlen(word);
    } else {
      return false;
    }
    tag.clear();  // a piece: the writer's own bytes
  }
  if (wholeTag) *wholeTag = tag;
  return true;
}

bool ProcessIsAlive(uint64_t pid) {
#ifdef _WIN32
  if (pid > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  // Any other failure, such as denied access, counts as running, so the file stays.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  bool alive = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
#else
  // kill gives zero and negative ids a group meaning, so neither may reach it.
  if (pid == 0 || pid > uint64_t(INT32_MAX)) return false;
  // Signal 0 only tests for existence; a refusal other than ESRCH still means a process is there.
  return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#endif
}

void ClearStaleScratchFiles(const fs::path& out, Diagnostics* d) {
  fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  std::error_code ec;
  std::vector<std::pair<fs::path, uint64_t>> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    uint64_t pid = 0;
    std::string tag;
    if (ScratchFileOwner(out, it->path(), &pid, &tag) && pid != OwnPid() &&
        (tag.empty() || BeginsAsTheBuilderWrites(it->path(), tag)))
      found.push_back({it->path(), pid});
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
