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

// After this returns, OpenFileUtf8 creates no more files (it fails with EINTR),
// and no creation is under way. An interrupted program calls it before it
// removes its files, so that a worker thread cannot create one behind it.
void StopCreatingFiles();

// Counts and checksums what passes through on its way to a file; the CRC covers
// the bytes since the last ResetCrc, which is what a pack-stream digest needs.
class CountingSink : public ByteSink {
 public:
  bool Write(const uint8_t* data, size_t size) override;
  uint64_t Offset() const { return offset_; }
  void ResetCrc() { crc_ = 0; }
  uint32_t Crc() const { return crc_; }

 protected:
  virtual bool Put(const uint8_t* data, size_t size) = 0;

 private:
  uint64_t offset_ = 0;
  uint32_t crc_ = 0;
};

// Writes into an open file.
class FileSink : public CountingSink {
 public:
  FileSink(FILE* file, WriteStatus* status) : file_(file), status_(status) {}

 protected:
  bool Put(const uint8_t* data, size_t size) override;

 private:
  FILE* file_;
  WriteStatus* status_;
};

// A scratch file beside the output, for data that must wait before it goes into
// the archive (the BCJ2 side streams that follow the main stream, a folder
// encoded ahead on another thread); removed when the object goes.
class TempFile : public CountingSink {
 public:
  TempFile(const std::string& path, WriteStatus* status);
  ~TempFile() override;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Size() const { return Offset(); }
  // Streams the whole content into sink, then finishes the sink.
  bool CopyTo(ByteSink* sink);

 protected:
  bool Put(const uint8_t* data, size_t size) override;

 private:
  std::string path_;
  FILE* file_ = nullptr;
  WriteStatus* status_;
};

}  // namespace archive_writer
