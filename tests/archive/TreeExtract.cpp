// tree_extract ARCHIVE DIR: extracts every item with our reader and the stub's
// item-path rules into a Linux folder and prints the time, for the scale rows of
// docs/reliability.md (scripts/scale-native.sh): the same trees as under Wine,
// without Wine's file creation, which slows as a folder fills.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "archive/ArchiveReader.h"
#include "archive/posix/FdInStream.h"
#include "extraction/ItemPathRules.h"

namespace {

// ASCII names only: the scale trees use nothing else.
std::string Narrow(const WideString& text) {
  std::string out;
  for (uint32_t i = 0; i < text.Length(); i++) out += text.Ptr()[i] < 0x80 ? static_cast<char>(text.Ptr()[i]) : '_';
  return out;
}

// As the item writer does: the folder chain, then the file.
class TreeWriter : public ExtractCallback, public ItemSink {
 public:
  // Keeps a reference to the reader, which must therefore outlive the writer; the root path is
  // copied.
  TreeWriter(const ArchiveReader& reader, const std::string& root) : reader_(reader), root_(root) {}
  ~TreeWriter() override { Close(); }
  int failures = 0;
  uint32_t files = 0;
  int32_t SetTotal(uint64_t) override { return 0; }
  int32_t SetCompleted(uint64_t) override { return 0; }
  // Returns 0 to go on and 1 for a failure. A folder is finished here and gets no sink; for a file
  // the object hands out itself, so the data arrives in Write and EndItem closes it. There is one
  // descriptor, so one file can be open at a time.
  int32_t BeginItem(uint32_t index, ExtractMode, ItemSink** sink) override {
    uint32_t length = 0;
    const WChar* name = reader_.ItemName(index, &length);
    OwnedList<WideString> parts;
    if (!name || !SplitItemPath(WideString(name, length), parts)) return 1;
    bool folder = reader_.Item(index).isFolder;
    std::string path = root_;
    // A file's last part is its own name: the parts a, b, c.txt make two folders for a file and
    // three for a folder.
    uint32_t folders = folder ? parts.Size() : parts.Size() - 1;
    for (uint32_t i = 0; i < folders; i++) {
      path += "/" + Narrow(parts[i]);
      // The result is not looked at, since most chains exist already from earlier items; if a
      // file's folder is really absent, the open below fails.
      mkdir(path.c_str(), 0755);
    }
    if (folder) return 0;
    path += "/" + Narrow(parts[parts.Size() - 1]);
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) return 1;
    files++;
    *sink = this;
    return 0;
  }
  int32_t Write(const uint8_t* data, size_t size) override {
    // A partial write, as on a full disk, counts as a failure.
    return write(fd_, data, size) == static_cast<ssize_t>(size) ? 0 : 1;
  }
  // A bad item is only counted, so extraction carries on; main turns the count into the exit code.
  int32_t EndItem(uint32_t, ItemStatus status) override {
    if (status != ItemStatus::kOk) failures++;
    return Close() ? 0 : 1;
  }

 private:
  // Resetting fd_ makes a second call harmless, which the destructor relies on after EndItem. With
  // no file open it reports success.
  bool Close() {
    bool ok = fd_ < 0 || close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  const ArchiveReader& reader_;
  std::string root_;
  int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tree_extract ARCHIVE DIR\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  FdInStream in(argv[1]);
  ArchiveReader reader;
  if (!in.IsOpen() || reader.Open(&in, nullptr) != OpenStatus::kOk) return 1;
  mkdir(argv[2], 0755);
  TreeWriter writer(reader, argv[2]);
  if (reader.ExtractItems(nullptr, kAllItems, false, &writer) != ExtractStatus::kOk || writer.failures) return 1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u items, %u files, %.2f s\n", reader.ItemCount(), writer.files, seconds);
  return 0;
}
