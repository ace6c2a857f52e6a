#pragma once
// One file item as a writer of the pool does it: created where nothing stands
// (or what stands there replaced), written, stamped with its time and
// attributes and closed, all on the same thread, so each failure's last-error
// code is that thread's own.
#include <windows.h>
#include <cstdint>
#include "base/Strings.h"
#include "extraction/ComRef.h"
#include "extraction/OutputFile.h"
#include "extraction/WriterPool.h"

// The error texts a file item can fail with (PoolFile's text ids).
enum ItemFileText : uint32_t { kItemTextNone = 0, kItemTextCantDelete = 1, kItemTextCantOpen = 2 };

class ItemFile : public PoolFile {
 public:
  ItemFile(const WideString& path, const FILETIME& modified, uint32_t attributes);
  ~ItemFile() override = default;

  int32_t Open(uint32_t* text) override;
  int32_t Write(const uint8_t* data, uint32_t size) override;
  int32_t SetSize(uint64_t size) override;
  int32_t Seek(int64_t offset, uint32_t origin) override;
  int32_t Finish(bool withAttributes) override;
  void Drop() override;

 private:
  WideString path_;
  FILETIME modified_;
  uint32_t attributes_;
  ComRef<OutputFile> file_;
};
