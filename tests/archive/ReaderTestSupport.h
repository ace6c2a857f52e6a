#pragma once
// Helpers for the reader's native tests: extract an archive held in memory into
// a list of items, make source trees and archives with the independent writers
// installed on the build machine (py7zr, bsdtar), and compare.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"

namespace reader_test {

struct Extracted {
  uint32_t index = 0;
  std::string name;  // UTF-8, '/' as stored
  bool hasName = false;
  std::vector<uint8_t> data;
  ItemStatus status = ItemStatus::kOther;
  bool ended = false;  // EndItem was called
  bool isFolder = false;
  bool isDeletion = false;
  bool hasStream = false;
  bool attributesDefined = false;
  uint32_t attributes = 0;
  bool modifiedDefined = false;
  uint64_t modified = 0;
};

struct Outcome {
  OpenStatus open = OpenStatus::kReadError;
  ExtractStatus extract = ExtractStatus::kBadArguments;
  uint64_t total = 0;
  uint64_t completed = 0;
  std::vector<Extracted> items;

  const Extracted* Find(const std::string& name) const;
};

// Opens and extracts every item; capLimit bounds what one item may write (the
// sink refuses more, which stops the extraction).
Outcome ExtractAll(const std::vector<uint8_t>& archive, uint64_t memoryLimit = 1ull << 30,
                   size_t capLimit = 64u << 20);

// A fresh folder below /tmp, removed with its content at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);
int Run(const std::string& command);

// Deterministic payloads: compressible text, noise, and x86-64 code (this test
// program's own image, which has plenty of call and jump opcodes).
std::vector<uint8_t> TextPayload(size_t size, uint32_t seed = 1);
std::vector<uint8_t> NoisePayload(size_t size, uint32_t seed = 1);
std::vector<uint8_t> CodePayload(size_t size);

// The FILETIME of a Unix time.
inline uint64_t FileTimeOf(int64_t unixSeconds) {
  return static_cast<uint64_t>(unixSeconds) * 10000000ull + 116444736000000000ull;
}

}  // namespace reader_test
