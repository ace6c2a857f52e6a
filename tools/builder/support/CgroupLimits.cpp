#include "tools/builder/support/CgroupLimits.h"

#include <sstream>
#include <vector>

#include "tools/builder/support/Files.h"
#include "tools/builder/support/Numbers.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// The kernel's files are small; a longer one is not what it seems.
constexpr size_t kMaxProcFile = 1 << 20;

std::string ReadSmall(const fs::path& path) {
  std::string text;
  if (!ReadFileHead(path, kMaxProcFile, &text)) return {};
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& line, char separator) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(line);
  while (std::getline(in, word, separator)) words.push_back(word);
  return words;
}

bool HasWord(const std::string& list, const std::string& word) {
  for (const std::string& w : Words(list, ','))
    if (w == word) return true;
  return false;
}

// mountinfo writes a blank, tab, line feed or backslash in a path as "\ooo".
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto octal = [&](size_t at, char high) { return at < text.size() && text[at] >= '0' && text[at] <= high; };
    if (text[i] == '\\' && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Digits only, as the kernel writes a byte count or a quota; false otherwise
// ("max", "-1", a blank file).
bool Number(const std::string& text, uint64_t* value) {
  size_t end = text.find_last_not_of(" \n");
  return end != std::string::npos && ParseDecimal(std::string_view(text).substr(0, end + 1), UINT64_MAX, value);
}

struct Hierarchy {
  bool v2 = false;
  std::string controllers;  // v1: "cpu,cpuacct", "memory"
  std::string mountRoot;    // the part of the hierarchy the mount shows
  fs::path mountPoint;      // under the root folder
};

// Where the process's cgroup path (as proc/self/cgroup writes it) lies under
// the mount, when the mount shows it.
bool CgroupFolder(const Hierarchy& h, const std::string& cgroupPath, fs::path* folder) {
  std::string rest;
  if (h.mountRoot == "/") {
    rest = cgroupPath;
  } else if (cgroupPath.compare(0, h.mountRoot.size(), h.mountRoot) == 0 &&
             (cgroupPath.size() == h.mountRoot.size() || cgroupPath[h.mountRoot.size()] == '/')) {
    rest = cgroupPath.substr(h.mountRoot.size());
  } else {
    return false;
  }
  *folder = h.mountPoint;
  for (const std::string& part : Words(rest, '/'))
    if (!part.empty()) {
      if (part == "..") return false;
      *folder /= part;
    }
  return true;
}

// Whether a line of proc/self/cgroup (by its controller list) is about h.
bool SameHierarchy(const Hierarchy& h, const std::string& controllers) {
  if (h.v2) return controllers.empty();
  std::vector<std::string> names = Words(controllers, ',');
  return !names.empty() && HasWord(h.controllers, names[0]);
}

class Walk {
 public:
  Walk(const Hierarchy& h, const std::string& cgroupPath, LimitsFound* found)
      : h_(h), path_(cgroupPath), found_(found) {}

  // From the process's cgroup up to the mount, the tightest limits.
  void Run() {
    fs::path folder;
    if (!CgroupFolder(h_, path_, &folder)) return;
    std::string path = path_;
    for (;;) {
      if (h_.v2) {
        ReadV2(folder, path);
      } else {
        if (HasWord(h_.controllers, "cpu")) ReadCpuV1(folder, path);
        if (HasWord(h_.controllers, "memory")) Memory(folder / "memory.limit_in_bytes", "memory.limit_in_bytes", path);
      }
      if (folder == h_.mountPoint || !folder.has_relative_path()) return;
      folder = folder.parent_path();
      size_t slash = path.find_last_of('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }

 private:
  void Processors(double processors, const std::string& file, const std::string& path) {
    if (processors <= 0 || (found_->processors != 0 && processors >= found_->processors)) return;
    found_->processors = processors;
    found_->processorsFrom = "cgroup " + file + " of " + path;
  }

  void Memory(const fs::path& file, const std::string& name, const std::string& path) {
    uint64_t bytes = 0;
    if (!Number(ReadSmall(file), &bytes) || bytes == 0) return;
    if (found_->memory != 0 && bytes >= found_->memory) return;
    found_->memory = bytes;
    found_->memoryFrom = "cgroup " + name + " of " + path;
  }

  void ReadV2(const fs::path& folder, const std::string& path) {
    std::vector<std::string> cpu = Words(ReadSmall(folder / "cpu.max"), ' ');
    uint64_t quota = 0, period = 0;
    if (cpu.size() == 2 && Number(cpu[0], &quota) && Number(cpu[1], &period) && period > 0)
      Processors(double(quota) / double(period), "cpu.max", path);
    Memory(folder / "memory.max", "memory.max", path);
  }

  void ReadCpuV1(const fs::path& folder, const std::string& path) {
    uint64_t quota = 0, period = 0;
    if (Number(ReadSmall(folder / "cpu.cfs_quota_us"), &quota) &&
        Number(ReadSmall(folder / "cpu.cfs_period_us"), &period) && period > 0)
      Processors(double(quota) / double(period), "cpu.cfs_quota_us", path);
  }

  const Hierarchy& h_;
  const std::string& path_;
  LimitsFound* found_;
};

}  // namespace

LimitsFound ReadCgroupLimits(const fs::path& root) {
  std::vector<Hierarchy> mounts;
  // "36 25 0:30 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw": the root
  // within the hierarchy and the mount point come 4th and 5th, the file
  // system type after the "-".
  for (const std::string& line : Lines(ReadSmall(root / "proc/self/mountinfo"))) {
    std::vector<std::string> f = Words(line, ' ');
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 5 || dash + 3 > f.size()) continue;
    Hierarchy h;
    const std::string& type = f[dash + 1];
    if (type == "cgroup2") {
      h.v2 = true;
    } else if (type == "cgroup") {
      h.controllers = dash + 3 < f.size() ? f[dash + 3] : "";
    } else {
      continue;
    }
    h.mountRoot = Unescape(f[3]);
    h.mountPoint = root / fs::path(Unescape(f[4])).relative_path();
    mounts.push_back(h);
  }
  LimitsFound found;
  // "0::/user.slice/..." for v2, "4:memory:/docker/1f2e..." for a v1 controller.
  for (const std::string& line : Lines(ReadSmall(root / "proc/self/cgroup"))) {
    size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    for (const Hierarchy& h : mounts) {
      if (SameHierarchy(h, controllers)) Walk(h, path, &found).Run();
    }
  }
  return found;
}

}  // namespace builder
