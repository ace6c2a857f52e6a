#pragma once
// Small file helpers for the builder's tests: a scratch folder removed after the
// test, whole-file reads and writes, and a minimal PE image to serve as stub.
#include <filesystem>
#include <string>
#include <vector>

namespace builder_test {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A header-only PE32+ image (no sections) padded to size bytes: enough for the
// builder's checks and for osslsigncode.
std::string MinimalPe(size_t size = 1024, uint16_t machine = 0x8664);

// Runs the builder executable (BUILDER_EXE) with args, its stdout and stderr
// going to outputFile; gives its exit code (-1 when it could not be run) and
// what it printed.
int RunBuilder(const std::vector<std::string>& args, std::string* output, const std::filesystem::path& outputFile);

}  // namespace builder_test
