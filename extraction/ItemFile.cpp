#include "extraction/ItemFile.h"

#include "fs/ItemOps.h"

ItemFile::ItemFile(const WideString& path, const FILETIME& modified, uint32_t attributes)
    : path_(path), modified_(modified), attributes_(attributes), file_(new OutputFile()) {}

int32_t ItemFile::Open(uint32_t* text) {
  // Nothing stands at a new path in the run's own folder, the usual case by
  // far, so the file is first made where nothing may be. Only when that fails
  // is the path looked up and an earlier item of the same path (read-only, say)
  // replaced: deleted, then the file created anew, so a replaced file ends as
  // if it had never been there, and a folder in the way or a name the file
  // system refuses gets the same text and code as without the first try.
  *text = kItemTextNone;
  if (file_->CreateNew(path_.Ptr())) return S_OK;
  PathInfo existing;
  if (LookUpPath(path_.Ptr(), existing) && !ForceDeleteFile(path_.Ptr())) {
    *text = kItemTextCantDelete;
    return E_FAIL;
  }
  if (!file_->Create(path_.Ptr())) {
    *text = kItemTextCantOpen;
    return E_FAIL;
  }
  return S_OK;
}

int32_t ItemFile::Write(const uint8_t* data, uint32_t size) {
  uint32_t written = 0;
  HRESULT result = file_->Write(data, size, &written);
  if (result == S_OK && written != size) return E_FAIL;
  return result;
}

int32_t ItemFile::SetSize(uint64_t size) { return file_->SetSize(size); }

int32_t ItemFile::Seek(int64_t offset, uint32_t origin) { return file_->Seek(offset, origin, nullptr); }

int32_t ItemFile::Finish(bool withAttributes) {
  // A file gets its time and attributes through its open handle in one call;
  // should the system refuse that pair (attribute bits it will not take), the
  // time and the attributes are set one after the other as for a folder, each
  // failure ignored on its own.
  bool attributesSet = withAttributes && file_->SetModifiedTimeAndAttributes(modified_, attributes_);
  if (!attributesSet) file_->SetModifiedTime(modified_);
  HRESULT closed = file_->Close();
  file_.Reset();
  if (closed != S_OK) return closed;
  if (withAttributes && !attributesSet) SetItemAttributes(path_.Ptr(), attributes_);
  return S_OK;
}

void ItemFile::Drop() { file_.Reset(); }
