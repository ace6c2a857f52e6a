/*
 * Shows the error boxes and builds the launch failure text, taking captions and messages from
 * constants, resources and the system.
 */
#include "ui/Messages.h"

#include "resources/ResourceIds.h"
#include "ui/ResourceText.h"
#include "ui/SystemErrorText.h"

int ErrorBox(HWND owner, const WChar* text) {
  return MessageBoxW(owner, text, ErrorBoxCaption, MB_ICONERROR);
}

int ExtractionErrorBox(const WChar* text) {
  WideString caption = LoadResourceText(IDS_EXTRACT_FAILED_CAPTION);
  return MessageBoxW(nullptr, text, caption, ExtractionErrorFlags);
}

WideString StartFailureText(DWORD errorCode, const WideString& program) {
  WideString text = SystemErrorText(errorCode);
  int pos = text.Find(WideString(WTEXT("%1")));
  if (pos >= 0) {
    // The 2 is the length of "%1"; inserting at the same position puts program exactly where it
    // stood.
    text.Delete(static_cast<uint32_t>(pos), 2);
    text.Insert(static_cast<uint32_t>(pos), program);
  }
  return text;
}
