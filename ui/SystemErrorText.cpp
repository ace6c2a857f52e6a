/*
 * Turns a Windows error code into display text. The system's message comes first; ErrorNumberText
 * steps in when there is none or trimming leaves it empty.
 */
#include "ui/SystemErrorText.h"

#include <windows.h>

namespace {

// The system frees nothing for us: the buffer FormatMessageW allocates belongs to
// the caller until LocalFree.
class LocalBuffer {
 public:
  LocalBuffer() = default;
  ~LocalBuffer() {
    if (ptr_) LocalFree(ptr_);
  }
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  WCHAR** Out() { return &ptr_; }
  const WCHAR* Get() const { return ptr_; }

 private:
  WCHAR* ptr_ = nullptr;
};

WideString ErrorNumberText(uint32_t code) {
  static const char digits[] = "0123456789ABCDEF";
  WideString text(WTEXT("Error #"));
  // Starts at the top four bits, so leading zeros stay: code 5 gives "Error #00000005".
  for (int shift = 28; shift >= 0; shift -= 4) text += static_cast<WChar>(digits[(code >> shift) & 0xF]);
  return text;
}

}  // namespace

WideString SystemErrorText(uint32_t code) {
  LocalBuffer buffer;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // hence the cast.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(buffer.Out()), 0, nullptr);
  if (length == 0 || !buffer.Get()) return ErrorNumberText(code);
  WideString text(buffer.Get());
  uint32_t n = text.Length();
  // The length test comes first because n is unsigned and n - 2 would wrap for shorter texts.
  if (n >= 2 && text[n - 2] == 13 && text[n - 1] == 10) text.DeleteFrom(n - 2);
  if (text.IsEmpty()) return ErrorNumberText(code);
  return text;
}
