/*
 * Plays a list of items through an IExtractCallback and answers property reads from that same
 * list, so code that consumes an archive can be driven without one. ExtractItems announces the
 * total size, then takes the items in list order through stream, data, progress and finish, and
 * the first code other than S_OK from one of those steps ends the run and is returned.
 */
#include "FakeArchive.h"

HRESULT FakeArchive::GetItemCount(uint32_t* count) {
  *count = static_cast<uint32_t>(items.size());
  return S_OK;
}

HRESULT FakeArchive::GetItemProperty(uint32_t index, PROPID id, PROPVARIANT* value) {
  PropVariantInit(value);
  const FakeItem& item = items.at(index);
  // Decided before the value is filled, so a failing read leaves the caller an empty value.
  if (item.failingProperty == id) return item.failCode;
  const FakeProperty* p = nullptr;
  switch (id) {
    case kItemPath: p = &item.path; break;
    case kItemAttributes: p = &item.attributes; break;
    case kItemIsFolder: p = &item.isFolder; break;
    case kItemIsDeletion: p = &item.isDeletion; break;
    case kItemModified: p = &item.modified; break;
    default: return S_OK;
  }
  value->vt = p->vt;
  switch (p->vt) {
    case VT_BSTR: value->bstrVal = SysAllocStringLen(p->text.data(), static_cast<UINT>(p->text.size())); break;
    case VT_UI4: value->ulVal = p->u4; break;
    case VT_BOOL: value->boolVal = p->flag ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_FILETIME: value->filetime = p->time; break;
    default: break;  // other types carry a zero value
  }
  return S_OK;
}

// The index list and count are ignored: the whole list is played.
HRESULT FakeArchive::ExtractItems(const uint32_t*, uint32_t, int32_t testMode, IExtractCallback* callback) {
  uint64_t total = 0;
  for (const FakeItem& item : items) total += item.data.size();
  HRESULT hr = callback->ReportTotal(total);
  if (hr != S_OK) return hr;
  uint64_t done = 0;
  int32_t mode = testMode ? kAskTest : kAskExtract;
  for (uint32_t i = 0; i < items.size(); ++i) {
    IArchiveOutStream* stream = nullptr;
    hr = callback->OpenItemStream(i, &stream, mode);
    // Recorded before the check, so the code that stopped a run is the last entry.
    openResults.push_back(hr);
    if (hr != S_OK) {
      if (stream) stream->Release();
      return hr;
    }
    callback->PrepareItem(mode);
    const std::string& data = items[i].data;
    if (stream) {
      // Two writes, as a decoder delivers its output in pieces.
      size_t half = data.size() / 2;
      uint32_t written = 0;
      // The 7 bytes of "partial" go out as 3 and then 4; an empty item makes two writes of 0
      // bytes.
      hr = stream->Write(data.data(), static_cast<uint32_t>(half), &written);
      if (hr == S_OK) hr = stream->Write(data.data() + half, static_cast<uint32_t>(data.size() - half), &written);
      if (hr != S_OK) {
        stream->Release();
        return hr;
      }
    }
    done += data.size();
    hr = callback->ReportCompleted(&done);
    if (hr == S_OK) hr = callback->FinishItem(items[i].result);
    // The library lets go of its stream reference after the item has ended.
    if (stream) stream->Release();
    if (hr != S_OK) return hr;
  }
  return S_OK;
}
