#include "tools/builder/support/Files.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "archive/writer/ByteSink.h"
#include "tools/builder/support/SupportMessages.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

FILE* OpenFile(const fs::path& path, const char* mode) {
  return archive_writer::OpenFileUtf8(PathToUtf8(path), mode);
}

FileRead ReadWholeFile(const fs::path& path, uint64_t limit, std::string* bytes) {
  FileRead read;
  std::error_code ec;
  read.size = fs::file_size(path, ec);
  if (ec) {
    read.result = ReadResult::kCannotOpen;
    read.why = ec.message();
    return read;
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (read.size > limit) {
    read.result = ReadResult::kTooLarge;
    return read;
  }
  FILE* f = OpenFile(path, "rb");
  if (!f) {
    read.result = ReadResult::kCannotOpen;
    read.why = strerror(errno);
    return read;
  }
  bytes->assign(size_t(read.size), '\0');
  size_t got = read.size ? fread(&(*bytes)[0], 1, bytes->size(), f) : 0;
  // A file that shrank since its size was taken also counts as a read error; *bytes then keeps its
  // full length, zeros after what was read.
  if (got != bytes->size() || ferror(f)) {
    read.result = ReadResult::kReadError;
    read.why = strerror(errno);
  }
  fclose(f);
  return read;
}

bool ReadFileHead(const fs::path& path, size_t count, std::string* head) {
  FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  head->assign(count, '\0');
  size_t got = fread(&(*head)[0], 1, count, f);
  // A shorter file is no failure: asking 64 bytes of a 10-byte file gives 10 and true.
  head->resize(got);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteBytes(FILE* f, const std::string& bytes, const fs::path& where, Diagnostics* d) {
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    return d->Error(msg::CannotWrite(where, strerror(errno)));
  return true;
}

bool CopyFileInto(FILE* to, const fs::path& from, const fs::path& where, Diagnostics* d) {
  FILE* f = OpenFile(from, "rb");
  if (!f) return d->Error(msg::CannotOpen(from, strerror(errno)));
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    size_t n = fread(buffer.data(), 1, buffer.size(), f);
    // Zero means end of file or an error, and only ferror tells which.
    if (n == 0) {
      if (ferror(f)) ok = d->Error(msg::CannotReadFile(from));
      break;
    }
    if (fwrite(buffer.data(), 1, n, to) != n) {
      ok = d->Error(msg::CannotWrite(where, strerror(errno)));
      break;
    }
  }
  fclose(f);
  return ok;
}

}  // namespace builder
