// A modal dialog made from a dialog template resource, with a modal loop of our own. The
// template's class-id controls are set aside (TemplateControls) for a control container to
// create; the window manager makes the rest.
#pragma once

#include <windows.h>

#include <vector>

#include "dialog_template.h"

class Dialog {
 public:
  explicit Dialog(UINT templateId);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the dialog, runs the modal loop until EndDialog, destroys the window and returns
  // EndDialog's result; -1 when the dialog cannot be made. A WM_QUIT ends the loop too (with
  // -1) and is posted again for the caller's loop.
  INT_PTR DoModal();
  // Ends the modal loop once the current message has been handled.
  void EndDialog(INT_PTR result);

  HWND Window() const { return window_; }
  const std::vector<TemplateControl>& TemplateControls() const { return controls_; }

 protected:
  // Called once the window and its template controls exist; TRUE lets the system set the
  // focus. A template that asks for a visible dialog has it shown just before, so what this
  // does to the dialog's visibility is what stays.
  virtual BOOL OnInitDialog();
  // Every message of the modal loop passes here first; TRUE when handled, so it goes no
  // further. The default gives the dialog its keyboard handling (IsDialogMessage).
  virtual BOOL PreTranslateMessage(MSG* message);
  // The dialog's messages other than its initialisation; false leaves a message to the
  // default processing, which turns WM_CLOSE and Escape into OnCancel.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void OnOK();
  virtual void OnCancel();

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  const UINT templateId_;
  HWND window_ = nullptr;
  std::vector<TemplateControl> controls_;
  bool showOnInit_ = false;
  bool ended_ = false;
  INT_PTR result_ = -1;
};
