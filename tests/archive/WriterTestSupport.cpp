/*
 * Makes the folders, files and payloads that the archive tests work on, and runs shell commands
 * for them. A ScratchDir owns one folder for its lifetime, and tests save payloads in it with
 * WriteFileBytes or hand them to the writer from memory. Text and noise follow from size and seed
 * alone, so equal calls give equal bytes, while code is read from the running program through
 * ReadFileBytes.
 */
#include "tests/archive/WriterTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace writer_test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "writer-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy. If
  // it fails, path_ stays empty and the destructor removes nothing.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> TextPayload(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"installer ", "render ", "node ", "package ", "folder ", "setup\n",
                                       "stub ",      "temp ",   "file ", "extract ", "0123 ",  "worker\r\n"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    // The last word is cut where the size is reached, so the length is exact.
    for (; *w && out.size() < size; ++w) out.push_back(static_cast<uint8_t>(*w));
  }
  return out;
}

std::vector<uint8_t> NoisePayload(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

std::vector<uint8_t> CodePayload(size_t size) {
  std::vector<uint8_t> image = ReadFileBytes("/proc/self/exe");
  std::vector<uint8_t> out;
  // A short image is repeated, and one that cannot be read gives an empty result instead of an
  // endless loop.
  while (out.size() < size && !image.empty())
    out.insert(out.end(), image.begin(), image.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(image.size(), size - out.size())));
  return out;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace writer_test
