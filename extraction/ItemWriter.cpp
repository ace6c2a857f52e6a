#include "extraction/ItemWriter.h"

#include <oleauto.h>
#include "base/OwnedList.h"
#include "extraction/ItemFile.h"
#include "extraction/ItemPathRules.h"
#include "fs/ItemOps.h"
#include "fs/PathText.h"
#include "ui/Messages.h"

namespace {

// One property value from the library, released with VariantClear.
class PropertyValue {
 public:
  PropertyValue() { PropVariantInit(&value); }
  ~PropertyValue() { VariantClear(reinterpret_cast<VARIANT*>(&value)); }
  PropertyValue(const PropertyValue&) = delete;
  PropertyValue& operator=(const PropertyValue&) = delete;
  PROPVARIANT value;
};

bool IsTrue(const PROPVARIANT& value) { return value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE; }

}  // namespace

void ItemWriter::Setup(IArchiveHandler* handler, const WideString& folder, const WideString& name,
                       const FILETIME& defaultTime, uint32_t defaultAttributeBits) {
  errorText.Empty();
  corrupt = false;
  defaultName = name;
  defaultModified = defaultTime;
  defaultAttributes = defaultAttributeBits;
  archiveHandler.Reset(handler);
  outputFolder = folder;
  EnsureTrailingSlash(outputFolder);
}

uint32_t ItemWriter::StartWriters(uint32_t writers, uint64_t budget) {
  return pool.Start(writers, budget, this);
}

HRESULT ItemWriter::EndWrites(HRESULT result) {
  EndOutput(false);
  PoolFailure failure = pool.Drain();
  // A writer's item came no later than the one the extraction stopped at (a
  // later one is never handed), so its failure is the first in order; what
  // the extraction thread noted for its own later item is not what happened.
  if (!failure.any) return result;
  errorText.Empty();
  corrupt = false;
  SetFailureText(failure.text);
  return failure.code;
}

void ItemWriter::SetFailureText(uint32_t text) {
  if (text == kItemTextCantDelete) errorText = TextCantDeleteOutputFile;
  if (text == kItemTextCantOpen) errorText = TextCantOpenOutputFile;
}

HRESULT ItemWriter::EndOutput(bool finished) {
  if (!outputStream) return S_OK;
  HRESULT result = outputStream->End(finished, finished && extractMode);
  outputStream.Reset();
  return result;
}

HRESULT ItemWriter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IExtractCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ItemWriter::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&referenceCount)); }

ULONG ItemWriter::Release() {
  LONG count = InterlockedDecrement(&referenceCount);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT ItemWriter::ReportTotal(uint64_t total) {
  progressDialog.Progress().ResetTotal(total);
  return S_OK;
}

HRESULT ItemWriter::ReportCompleted(const uint64_t* completed) {
  HRESULT result = CheckContinue();
  if (result != S_OK) return result;
  if (completed) progressDialog.Progress().StoreCompleted(*completed);
  return S_OK;
}

HRESULT ItemWriter::PrepareItem(int32_t askMode) {
  extractMode = askMode == kAskExtract;
  return S_OK;
}

HRESULT ItemWriter::OpenItemStream(uint32_t index, IArchiveOutStream** stream, int32_t askMode) {
  if (stream) *stream = nullptr;
  if (progressDialog.Progress().AbortRequested()) return E_ABORT;
  EndOutput(false);
  ++itemOrdinal;
  // After a writer's failure no later item starts.
  HRESULT failed = pool.FailureCode();
  if (failed != S_OK) return failed;

  WideString itemPath;
  {
    PropertyValue path;
    HRESULT result = archiveHandler->GetItemProperty(index, kItemPath, &path.value);
    if (FAILED(result)) return result;
    if (path.value.vt == VT_EMPTY)
      itemPath = defaultName;
    else if (path.value.vt == VT_BSTR)
      itemPath.Assign(path.value.bstrVal, SysStringLen(path.value.bstrVal));
    else
      return E_FAIL;
  }
  if (askMode != kAskExtract) return S_OK;

  {
    PropertyValue value;
    HRESULT result = archiveHandler->GetItemProperty(index, kItemAttributes, &value.value);
    if (FAILED(result)) return result;
    if (value.value.vt == VT_EMPTY)
      attributes = defaultAttributes;
    else if (value.value.vt == VT_UI4)
      attributes = value.value.ulVal;
    else
      return E_FAIL;
  }
  {
    PropertyValue value;
    HRESULT result = archiveHandler->GetItemProperty(index, kItemIsFolder, &value.value);
    if (FAILED(result)) return result;
    isFolder = IsTrue(value.value);
  }
  bool isDeletion;
  {
    PropertyValue value;
    HRESULT result = archiveHandler->GetItemProperty(index, kItemIsDeletion, &value.value);
    if (FAILED(result)) return result;
    isDeletion = IsTrue(value.value);
  }
  {
    PropertyValue value;
    HRESULT result = archiveHandler->GetItemProperty(index, kItemModified, &value.value);
    if (FAILED(result)) return result;
    if (value.value.vt == VT_EMPTY)
      modified = defaultModified;
    else if (value.value.vt == VT_FILETIME)
      modified = value.value.filetime;
    else
      return E_FAIL;
  }

  // ".." components are dropped; a component Windows would turn into a parent
  // reference or a device refuses the item like an empty path does.
  OwnedList<WideString> components;
  if (!SplitItemPath(itemPath, components)) return E_FAIL;

  // Whatever is still being written at this path, at a folder of it or below
  // it ends first, so this item meets what a one-by-one extraction would.
  PathKey key = PathKey::Of(components);
  pool.WaitForPath(key);

  uint32_t folderCount = components.Size();
  if (!isFolder && folderCount > 0) --folderCount;
  WideString path = outputFolder;
  for (uint32_t i = 0; i < folderCount; ++i) {
    path += components[i];
    // A folder that really cannot be made shows up as a failure to create the
    // file.
    if (!isDeletion) MakeFolderOnce(path);
    path += WChar('\\');
  }
  for (uint32_t i = folderCount; i < components.Size(); ++i) {
    if (i > folderCount) path += WChar('\\');
    path += components[i];
  }
  if (isFolder && folderCount > 0) path.DeleteBack();

  if (isFolder) {
    outputPath = path;
    if (isDeletion) {
      // What was made below may be gone with it; the next items make their
      // folders again.
      if (RemoveEmptyFolder(outputPath.Ptr())) madeFolders.Clear();
    } else {
      SetTimesByPath(outputPath.Ptr(), nullptr, nullptr, &modified);
    }
    return S_OK;
  }

  if (isDeletion) {
    PathInfo existing;
    if (LookUpPath(path.Ptr(), existing) && !ForceDeleteFile(path.Ptr())) {
      errorText = TextCantDeleteOutputFile;
      return E_FAIL;
    }
    outputPath = path;
    return S_OK;
  }

  outputPath = path;
  return HandFile(path, key, stream);
}

HRESULT ItemWriter::HandFile(const WideString& path, const PathKey& key, IArchiveOutStream** stream) {
  PoolJob* job = nullptr;
  PoolAnswer answer = pool.Hand(itemOrdinal, key, new ItemFile(path, modified, attributes), &job);
  if (answer.code != S_OK) {
    SetFailureText(answer.text);
    return answer.code;
  }
  PooledStream* file = new PooledStream(pool, job);
  outputStream.Reset(file);
  if (stream) {
    file->AddRef();
    *stream = file;
  }
  return S_OK;
}

void ItemWriter::MakeFolderOnce(const WideString& path) {
  if (madeFolders.Contains(path)) return;
  // A folder that already stood is not noted: the output folder is this run's
  // own, so that happens only for another spelling of a folder made here.
  if (MakeFolder(path.Ptr())) madeFolders.Add(path);
}

HRESULT ItemWriter::FinishItem(int32_t itemResult) {
  if (itemResult != kItemOk) {
    EndOutput(false);
    if (itemResult == kItemUnsupportedMethod)
      errorText = TextUnsupportedMethod;
    else
      corrupt = true;
    return E_FAIL;
  }
  if (outputStream) return EndOutput(true);
  if (extractMode) SetItemAttributes(outputPath.Ptr(), attributes);
  return S_OK;
}

HRESULT ItemWriter::OpenCheckBreak() { return CheckContinue(); }
HRESULT ItemWriter::OpenSetTotal(const uint64_t*, const uint64_t*) { return S_OK; }
HRESULT ItemWriter::OpenSetCompleted(const uint64_t*, const uint64_t*) { return CheckContinue(); }
HRESULT ItemWriter::OpenSetVolume(const uint64_t*, const uint64_t*) { return S_OK; }
