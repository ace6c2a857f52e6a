#pragma once
// Base of a modal dialog built from a dialog template resource. One window
// procedure serves every dialog: it finds the object in the window's
// GWLP_USERDATA slot and dispatches to the virtual handlers below; a derived
// dialog overrides only what it needs.
#include <windows.h>
#include <cstdint>

class ResourceDialog {
 public:
  ResourceDialog() = default;
  virtual ~ResourceDialog() = default;
  ResourceDialog(const ResourceDialog&) = delete;
  ResourceDialog& operator=(const ResourceDialog&) = delete;

  // The handlers, in slot order. "true" means handled: the procedure then
  // returns TRUE and the dialog manager's default processing is skipped.
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool InitDialog();
  virtual bool HandleControlCommand(WORD code, WORD id, LPARAM control);
  virtual bool HandleCommand(WPARAM wParam, LPARAM lParam);
  virtual bool HandleResize(WPARAM kind, int width, int height);
  virtual void HandleHelp();
  virtual bool HandleButton(uint32_t id, LPARAM lParam);
  virtual void HandleOkButton();
  virtual void HandleCancelButton();
  virtual void HandleCloseButton();
  virtual bool HandleNotify(uint32_t id, LPNMHDR header);
  virtual bool HandleTimer(WPARAM timerId, LPARAM lParam);

  // DialogBoxParamW from the stub's module; returns its value (-1 when the
  // dialog could not be created).
  INT_PTR RunModal(UINT templateId, HWND owner);

  HWND Window() const { return window; }

  static INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  HWND window = nullptr;
};
