#include "archive/win/ArchiveHandler.h"

#include <oleauto.h>

namespace {

HRESULT FromWin32(uint32_t code) {
  return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

// The open's progress, passed on to the caller's IOpenProgress.
class OpenProgressAdapter : public OpenCallback {
 public:
  explicit OpenProgressAdapter(IOpenProgress* progress) : progress_(progress) {}
  int32_t CheckBreak() override { return progress_->OpenCheckBreak(); }
  int32_t SetTotal(const uint64_t* files, const uint64_t* bytes) override {
    HRESULT result = progress_->OpenSetTotal(files, bytes);
    if (result != S_OK) return result;
    // One volume: the file itself.
    const uint64_t volumes = 1;
    return progress_->OpenSetVolume(&volumes, bytes);
  }
  int32_t SetCompleted(const uint64_t* files, const uint64_t* bytes) override {
    return progress_->OpenSetCompleted(files, bytes);
  }

 private:
  IOpenProgress* progress_;
};

// How far an output file is extended ahead of the data written into it. The
// file gets its space in large runs, as when it is extended to its full size at
// once, but a header that declares 50 GiB for an item of a 100-byte archive
// cannot make the system reserve 50 GiB of disk (NTFS allocates what
// SetEndOfFile asks for) before the data runs out.
const uint64_t kReserveAhead = 64ull << 20;

// Writes one item's data into the caller's stream, all of it, extending the
// file in steps of kReserveAhead toward the declared size.
class StreamSink : public ItemSink {
 public:
  StreamSink() : stream_(nullptr), declared_(0), reserved_(0), written_(0) {}
  ~StreamSink() override { Reset(); }
  IArchiveOutStream** Slot() { return &stream_; }
  IArchiveOutStream* Stream() const { return stream_; }
  void Reset() {
    if (stream_) stream_->Release();
    stream_ = nullptr;
  }
  // Before the item's first byte: the first step of its space.
  HRESULT Begin(uint64_t declared) {
    declared_ = declared;
    written_ = 0;
    reserved_ = declared < kReserveAhead ? declared : kReserveAhead;
    return stream_->SetSize(reserved_);
  }
  int32_t Write(const uint8_t* data, size_t size) override {
    if (reserved_ < declared_ && written_ + size > reserved_) {
      uint64_t next = written_ + kReserveAhead < declared_ ? written_ + kReserveAhead : declared_;
      if (next > reserved_) {
        HRESULT result = stream_->SetSize(next);
        if (result != S_OK) return result;
        reserved_ = next;
      }
    }
    written_ += size;
    while (size > 0) {
      uint32_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(size);
      uint32_t written = 0;
      HRESULT result = stream_->Write(data, chunk, &written);
      if (result != S_OK) return result;
      if (written == 0 || written > chunk) return E_FAIL;
      data += written;
      size -= written;
    }
    return S_OK;
  }

 private:
  IArchiveOutStream* stream_;
  uint64_t declared_;
  uint64_t reserved_;  // the length last asked for
  uint64_t written_;
};

// Extract-all's callback in the form IExtractCallback expects: the stream is
// requested, the item prepared and the file's first step of space set before
// its data; the library's reference to the stream is dropped before the item's
// result.
class ExtractAdapter : public ExtractCallback {
 public:
  ExtractAdapter(const ArchiveReader& reader, IExtractCallback* callback)
      : reader_(reader), callback_(callback) {}
  int32_t SetTotal(uint64_t total) override { return callback_->ReportTotal(total); }
  int32_t SetCompleted(uint64_t completed) override { return callback_->ReportCompleted(&completed); }
  int32_t BeginItem(uint32_t index, ExtractMode mode, ItemSink** sink) override {
    int32_t askMode = mode == ExtractMode::kTest ? kAskTest : kAskExtract;
    sink_.Reset();
    HRESULT result = callback_->OpenItemStream(index, sink_.Slot(), askMode);
    if (result != S_OK) return result;
    result = callback_->PrepareItem(askMode);
    if (result != S_OK) return result;
    if (sink_.Stream()) {
      result = sink_.Begin(reader_.Item(index).size);
      if (result != S_OK) return result;
      *sink = &sink_;
    }
    return S_OK;
  }
  int32_t EndItem(uint32_t index, ItemStatus status) override {
    sink_.Reset();
    return callback_->FinishItem(static_cast<int32_t>(status));
  }

 private:
  const ArchiveReader& reader_;
  IExtractCallback* callback_;
  StreamSink sink_;
};

}  // namespace

ArchiveHandler::ArchiveHandler(CodecRegistry* registry) : references_(1), registry_(registry) {
  registry_->AddRef();
  reader_.SetMethodFilter(&ArchiveHandler::IsRegistered, registry_);
}

ArchiveHandler::~ArchiveHandler() {
  Close();
  registry_->Release();
}

bool ArchiveHandler::IsRegistered(void* context, uint64_t methodId) {
  return static_cast<CodecRegistry*>(context)->HasDecoder(methodId);
}

HRESULT ArchiveHandler::Open(const WChar* path, IOpenProgress* progress) {
  // A file that cannot be opened gives the system's own code, unwrapped.
  if (!file_.Open(path)) return file_.LastError() ? static_cast<HRESULT>(file_.LastError()) : E_FAIL;
  OpenProgressAdapter adapter(progress);
  OpenStatus status = reader_.Open(&file_, progress ? &adapter : nullptr);
  switch (status) {
    case OpenStatus::kOk: return S_OK;
    // Damaged or unreadable headers count as "no archive", like a file without one.
    case OpenStatus::kNoArchive:
    case OpenStatus::kHeadersError:
    case OpenStatus::kUnsupportedFeature: return S_FALSE;
    case OpenStatus::kReadError: return FromWin32(file_.LastError());
    case OpenStatus::kOutOfMemory: return E_OUTOFMEMORY;
    default: return reader_.StopCode();
  }
}

HRESULT ArchiveHandler::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IArchiveHandler)) {
    *object = static_cast<IArchiveHandler*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ArchiveHandler::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG ArchiveHandler::Release() {
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT ArchiveHandler::GetItemCount(uint32_t* count) {
  *count = reader_.ItemCount();
  return S_OK;
}

HRESULT ArchiveHandler::GetItemProperty(uint32_t index, PROPID id, PROPVARIANT* value) {
  value->vt = VT_EMPTY;
  if (index >= reader_.ItemCount()) return E_INVALIDARG;
  const ArchiveItem& item = reader_.Item(index);
  switch (id) {
    case kItemPath: {
      uint32_t length;
      const WChar* name = reader_.ItemName(index, &length);
      if (!name) return S_OK;
      BSTR text = SysAllocStringLen(name, length);
      if (!text) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    case kItemAttributes:
      if (item.attributesDefined) {
        value->vt = VT_UI4;
        value->ulVal = item.attributes;
      }
      return S_OK;
    case kItemIsFolder:
    case kItemIsDeletion:
      value->vt = VT_BOOL;
      value->boolVal = (id == kItemIsFolder ? item.isFolder : item.isDeletion) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case kItemModified:
      if (item.modifiedDefined) {
        value->vt = VT_FILETIME;
        value->filetime.dwLowDateTime = static_cast<DWORD>(item.modified);
        value->filetime.dwHighDateTime = static_cast<DWORD>(item.modified >> 32);
      }
      return S_OK;
    default:
      return S_OK;
  }
}

HRESULT ArchiveHandler::ExtractItems(const uint32_t* indices, uint32_t count, int32_t testMode,
                                     IExtractCallback* callback) {
  if (!reader_.IsOpen()) return E_UNEXPECTED;
  if (!callback) return E_INVALIDARG;
  ExtractAdapter adapter(reader_, callback);
  switch (reader_.ExtractItems(indices, count, testMode != 0, &adapter)) {
    case ExtractStatus::kOk: return S_OK;
    case ExtractStatus::kStopped: return reader_.StopCode();
    case ExtractStatus::kOutOfMemory: return E_OUTOFMEMORY;
    default: return E_INVALIDARG;
  }
}

HRESULT ArchiveHandler::Close() {
  reader_.Close();
  file_.Close();
  return S_OK;
}
