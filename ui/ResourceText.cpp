#include "ui/ResourceText.h"

#include <windows.h>

#include "ui/Module.h"

namespace {
const int FirstBufferSize = 256;
}

void LoadResourceText(uint32_t id, WideString& text) {
  text.Empty();
  HINSTANCE module = GetModuleInstance();
  // LoadStringW fills the buffer up to size - 1 characters, so a count of
  // size - 1 may be a cut string: only a count at least two short of the size
  // proves the whole string arrived.
  WChar* buffer = text.GetBuffer(FirstBufferSize);
  int count = LoadStringW(module, id, buffer, FirstBufferSize);
  if (count < 0) count = 0;
  if (FirstBufferSize - count < 2) {
    int size = FirstBufferSize;
    do {
      size *= 2;
      buffer = text.GetBuffer(static_cast<uint32_t>(size - 1));
      count = LoadStringW(module, id, buffer, size);
      if (count < 0) count = 0;
    } while (size - count < 2);
  }
  buffer[count] = 0;
  text.ReleaseBuffer();
}

WideString LoadResourceText(uint32_t id) {
  WideString text;
  LoadResourceText(id, text);
  return text;
}

WideString FormatResourceText(uint32_t id, const WideString& argument) {
  WideString text = LoadResourceText(id);
  const WideString placeholder(WTEXT("{0}"));
  int pos = 0;
  while ((pos = text.Find(placeholder, static_cast<uint32_t>(pos))) >= 0) {
    text.Delete(static_cast<uint32_t>(pos), placeholder.Length());
    text.Insert(static_cast<uint32_t>(pos), argument);
    pos += static_cast<int>(argument.Length());
  }
  return text;
}
