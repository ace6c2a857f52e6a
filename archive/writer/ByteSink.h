#pragma once
// Byte sinks: the stages an encoded folder flows through (liblzma stages, the
// BCJ2 splitter, the archive file itself). Each stage pushes what it produces
// into the next one, so a payload of any size passes through in bounded memory.
#include <cstdint>
#include <cstdio>
#include <string>

namespace archive_writer {

// Where a stage reports why it failed; the first failure wins.
struct WriteStatus {
  std::string error;
  bool Fail(const std::string& text) {
    if (error.empty()) error = text;
    return false;
  }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // End of the stream: stages flush what they hold back and finish the next stage.
  virtual bool Finish() { return true; }
};

// Opens a file by a UTF-8 path (on Windows through the wide API so that any name
// works, and with delete sharing so that an interrupted program can remove it).
FILE* OpenFileUtf8(const std::string& path, const char* mode);
bool RemoveFileUtf8(const std::string& path);

// Writes into an open file and counts what went through; the CRC covers the
// bytes since the last ResetCrc, which is what a pack-stream digest needs.
class FileSink : public ByteSink {
 public:
  FileSink(FILE* file, WriteStatus* status) : file_(file), status_(status) {}
  bool Write(const uint8_t* data, size_t size) override;
  uint64_t Offset() const { return offset_; }
  void ResetCrc() { crc_ = 0; }
  uint32_t Crc() const { return crc_; }

 private:
  FILE* file_;
  WriteStatus* status_;
  uint64_t offset_ = 0;
  uint32_t crc_ = 0;
};

// A scratch file beside the output, for the BCJ2 side streams that must follow
// the main stream in the archive; removed when the object goes.
class TempFile : public ByteSink {
 public:
  TempFile(const std::string& path, WriteStatus* status);
  ~TempFile() override;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  bool Write(const uint8_t* data, size_t size) override;
  uint64_t Size() const { return size_; }
  // Streams the whole content into sink, then finishes the sink.
  bool CopyTo(ByteSink* sink);

 private:
  std::string path_;
  FILE* file_ = nullptr;
  WriteStatus* status_;
  uint64_t size_ = 0;
};

}  // namespace archive_writer
