#pragma once
// Helpers shared by the writer and round-trip tests: scratch folders, sample
// payloads, running the independent readers.
#include <cstdint>
#include <string>
#include <vector>

namespace writer_test {

// A fresh folder below the system temporary folder, removed with its content
// when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok = nullptr);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);

// Compressible text, incompressible noise, and real x86-64 machine code (this
// test program's own image), each of the given size.
std::vector<uint8_t> TextPayload(size_t size, uint32_t seed = 1);
std::vector<uint8_t> NoisePayload(size_t size, uint32_t seed = 1);
std::vector<uint8_t> CodePayload(size_t size);

// Runs a shell command; returns its exit status and, when output is given, its stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);
std::string ShellQuote(const std::string& text);

}  // namespace writer_test
