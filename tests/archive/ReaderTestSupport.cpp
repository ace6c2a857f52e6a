/*
 * Feeds an archive held in memory to the reader and gathers what its callbacks report into an
 * Outcome, and supplies the scratch folders, file access, shell commands and repeatable payloads
 * that tests need. ExtractAll opens the archive, then passes ExtractItems a Collector, which
 * appends one record per item and hands the reader a sink that writes straight into that record.
 * The sink points into the growing item list, so items must arrive one at a time, each ended
 * before the next begins.
 */
#include "ReaderTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/Utf.h"

namespace reader_test {
namespace {

class VectorSink : public ItemSink {
 public:
  VectorSink(std::vector<uint8_t>* data, size_t cap) : data_(data), cap_(cap) {}
  int32_t Write(const uint8_t* data, size_t size) override {
    // Checked before inserting, so a refused block leaves the data as it was. With a cap of 10 and
    // 8 bytes held, 2 more are taken and 3 are refused.
    if (data_->size() + size > cap_) return -1;
    data_->insert(data_->end(), data, data + size);
    return 0;
  }

 private:
  std::vector<uint8_t>* data_;
  size_t cap_;
};

// Keeps a reference to the reader and a pointer to the outcome, so both must outlive it.
class Collector : public ExtractCallback {
 public:
  Collector(const ArchiveReader& reader, Outcome* outcome, size_t cap)
      : reader_(reader), outcome_(outcome), cap_(cap) {}
  int32_t SetTotal(uint64_t total) override {
    outcome_->total = total;
    return 0;
  }
  int32_t SetCompleted(uint64_t completed) override {
    outcome_->completed = completed;
    return 0;
  }
  int32_t BeginItem(uint32_t index, ExtractMode mode, ItemSink** sink) override {
    Extracted item;
    const ArchiveItem& info = reader_.Item(index);
    item.index = index;
    // Left unset because it is read only when a name came back.
    uint32_t length;
    const WChar* name = reader_.ItemName(index, &length);
    item.hasName = name != nullptr;
    if (name) item.name = Utf16ToUtf8Lenient(reinterpret_cast<const char16_t*>(name), length);
    item.isFolder = info.isFolder;
    item.isDeletion = info.isDeletion;
    item.hasStream = info.hasStream;
    item.attributesDefined = info.attributesDefined;
    item.attributes = info.attributes;
    item.modifiedDefined = info.modifiedDefined;
    item.modified = info.modified;
    outcome_->items.push_back(item);
    // Made after push_back, since the sink needs the address of the stored record's data, not of
    // the local copy. The next push_back may move the records and leave that address stale.
    sink_.reset(new VectorSink(&outcome_->items.back().data, cap_));
    *sink = sink_.get();
    return 0;
  }
  int32_t EndItem(uint32_t index, ItemStatus status) override {
    // Takes the last record without looking at index, which relies on EndItem following the
    // BeginItem of the same item.
    outcome_->items.back().status = status;
    outcome_->items.back().ended = true;
    sink_.reset();
    return 0;
  }

 private:
  const ArchiveReader& reader_;
  Outcome* outcome_;
  size_t cap_;
  std::unique_ptr<VectorSink> sink_;
};

}  // namespace

// Exact match; of several items with the same name the first wins. The pointer goes into items and
// dies with the Outcome or when the list grows.
const Extracted* Outcome::Find(const std::string& name) const {
  for (const Extracted& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

Outcome ExtractAll(const std::vector<uint8_t>& archive, uint64_t memoryLimit, size_t capLimit) {
  Outcome outcome;
  MemoryInStream stream(archive.data(), archive.size());
  ArchiveReader reader;
  reader.SetMemoryLimit(memoryLimit);
  outcome.open = reader.Open(&stream, nullptr);
  // After a failed open, extract keeps its initial kBadArguments and items stays empty.
  if (outcome.open != OpenStatus::kOk) return outcome;
  Collector collector(reader, &outcome, capLimit);
  outcome.extract = reader.ExtractItems(nullptr, kAllItems, false, &collector);
  return outcome;
}

ScratchDir::ScratchDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/reader-test-XXXXXX";
  path_ = mkdtemp(pattern);
}

ScratchDir::~ScratchDir() {
  // With an error_code, a failed removal does not throw a filesystem error out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

int Run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  // A shell ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> TextPayload(size_t size, uint32_t seed) {
  static const char* words[] = {"installer ", "package ", "folder ", "archive ", "stream ",
                                "decoder ", "setup\n", "render ", "node ", "value = 42;\n"};
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const char* w = words[random() % 10];
    out.insert(out.end(), w, w + strlen(w));
  }
  // The last word may overshoot, so the tail is cut to the exact size.
  out.resize(size);
  return out;
}

std::vector<uint8_t> NoisePayload(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

std::vector<uint8_t> CodePayload(size_t size) {
  std::vector<uint8_t> image = ReadFile("/proc/self/exe");
  std::vector<uint8_t> out;
  while (out.size() < size) out.insert(out.end(), image.begin(), image.end());
  // The image is repeated until it covers size, then trimmed.
  out.resize(size);
  return out;
}

}  // namespace reader_test
