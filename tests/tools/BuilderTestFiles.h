#pragma once
// Small file helpers for the builder's tests: a scratch folder removed after the
// test, whole-file reads and writes, and a minimal PE image to serve as stub.
#include <filesystem>
#include <string>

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

}  // namespace builder_test
