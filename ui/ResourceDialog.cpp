/*
 * Runs modal dialogs and turns their window messages into virtual calls. RunModal hands the object
 * to DialogBoxParamW, DialogProcedure stores it in the window, and HandleMessage picks the handler
 * for each message. A button click passes through HandleCommand, HandleControlCommand and
 * HandleButton to its own handler. The base button handlers are empty and nothing here calls
 * EndDialog, so a derived dialog must close itself.
 */
#include "ui/ResourceDialog.h"

#include "ui/Module.h"

bool ResourceDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      return HandleResize(wParam, LOWORD(lParam), HIWORD(lParam));
    case WM_NOTIFY:
      return HandleNotify(static_cast<uint32_t>(wParam), reinterpret_cast<LPNMHDR>(lParam));
    case WM_HELP:
      HandleHelp();
      return true;
    case WM_INITDIALOG:
      return InitDialog();
    case WM_COMMAND:
      return HandleCommand(wParam, lParam);
    case WM_TIMER:
      return HandleTimer(wParam, lParam);
    default:
      return false;
  }
}

// True lets the dialog manager set the default focus; an override that sets focus itself must
// return false.
bool ResourceDialog::InitDialog() { return true; }

bool ResourceDialog::HandleControlCommand(WORD code, WORD id, LPARAM control) {
  // Code 0 is a button click (BN_CLICKED); other notifications stay unhandled.
  if (code != 0) return false;
  return HandleButton(id, control);
}

bool ResourceDialog::HandleCommand(WPARAM wParam, LPARAM lParam) {
  // A wParam of 0x00000002 splits into code 0 and id 2, IDCANCEL, and so ends in
  // HandleCancelButton.
  return HandleControlCommand(HIWORD(wParam), LOWORD(wParam), lParam);
}

bool ResourceDialog::HandleResize(WPARAM, int, int) { return false; }
void ResourceDialog::HandleHelp() {}

bool ResourceDialog::HandleButton(uint32_t id, LPARAM) {
  switch (id) {
    case IDOK: HandleOkButton(); return true;
    case IDCANCEL: HandleCancelButton(); return true;
    case IDCLOSE: HandleCloseButton(); return true;
    case IDHELP: HandleHelp(); return true;
    default: return false;
  }
}

void ResourceDialog::HandleOkButton() {}
void ResourceDialog::HandleCancelButton() {}
void ResourceDialog::HandleCloseButton() {}
bool ResourceDialog::HandleNotify(uint32_t, LPNMHDR) { return false; }
bool ResourceDialog::HandleTimer(WPARAM, LPARAM) { return false; }

INT_PTR ResourceDialog::RunModal(UINT templateId, HWND owner) {
  return DialogBoxParamW(GetModuleInstance(), MAKEINTRESOURCEW(templateId), owner, DialogProcedure,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK ResourceDialog::DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
  ResourceDialog* dialog = reinterpret_cast<ResourceDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that come before WM_INITDIALOG (WM_SETFONT and the like) find no object.
  if (!dialog) return FALSE;
  // Set before dispatch, so InitDialog can already use the window handle.
  if (message == WM_INITDIALOG) dialog->window = hwnd;
  // An exception must not unwind through the system's dialog manager; the
  // message then counts as handled.
  try {
    return dialog->HandleMessage(message, wParam, lParam) ? TRUE : FALSE;
  } catch (...) {
    return TRUE;
  }
}
