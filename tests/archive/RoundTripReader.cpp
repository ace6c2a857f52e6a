/*
 * Opens an archive file with the reader and gathers its item list, contents and statuses in one
 * result for tests to compare. The item list is copied first, in index order, and extraction then
 * fills in data and status through a callback that writes into the same vector. That order
 * matters, because the callback indexes entries that must already exist. A failure to open ends
 * the run early with no items.
 */
#include "tests/archive/RoundTripReader.h"

#include <cstdio>
#include <memory>

namespace writer_test {

namespace {

class FileInStream : public InStream {
 public:
  explicit FileInStream(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~FileInStream() override {
    if (file_) std::fclose(file_);
  }
  // Must be checked before any other call, as the methods below use the handle without a null
  // test.
  bool ok() const { return file_ != nullptr; }
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override {
    size_t n = std::fread(buffer, 1, size, file_);
    *bytesRead = static_cast<uint32_t>(n);
    // A short count at the end of the file is still success; only a stream error returns false.
    return n == size || !std::ferror(file_);
  }
  bool Seek(uint64_t position) override { return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0; }
  bool GetSize(uint64_t* size) override {
    // The position is saved and restored, so asking for the size doesn't disturb the reads that
    // follow.
    off_t here = ftello(file_);
    if (fseeko(file_, 0, SEEK_END) != 0) return false;
    *size = static_cast<uint64_t>(ftello(file_));
    return fseeko(file_, here, SEEK_SET) == 0;
  }

 private:
  FILE* file_;
};

class Collector : public ExtractCallback, public ItemSink {
 public:
  explicit Collector(std::vector<ReadItem>* items) : items_(items) {}
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  int32_t BeginItem(uint32_t index, ExtractMode, ItemSink** sink) override {
    // Write gets no index, so the item begun last is remembered here and receives the bytes.
    current_ = index;
    *sink = this;
    return 0;
  }
  int32_t EndItem(uint32_t index, ItemStatus status) override {
    (*items_)[index].status = status;
    (*items_)[index].ended = true;
    return 0;
  }
  int32_t Write(const uint8_t* data, size_t size) override {
    std::vector<uint8_t>& out = (*items_)[current_].data;
    out.insert(out.end(), data, data + size);
    return 0;
  }

 private:
  std::vector<ReadItem>* items_;
  uint32_t current_ = 0;
};

}  // namespace

ReadResult ReadArchive(const std::string& path) {
  ReadResult result;
  FileInStream in(path);
  // A file that can't be opened leaves the defaults, kReadError and kBadArguments.
  if (!in.ok()) return result;
  ArchiveReader reader;
  result.open = reader.Open(&in, nullptr);
  if (result.open != OpenStatus::kOk) return result;
  for (uint32_t i = 0; i < reader.ItemCount(); ++i) {
    ReadItem item;
    item.info = reader.Item(i);
    uint32_t length = 0;
    const WChar* name = reader.ItemName(i, &length);
    if (name) item.name.assign(name, name + length);
    result.items.push_back(std::move(item));
  }
  Collector collector(&result.items);
  result.extract = reader.ExtractItems(nullptr, kAllItems, false, &collector);
  return result;
}

}  // namespace writer_test
