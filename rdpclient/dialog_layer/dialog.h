// A modal dialog made from a dialog template resource, with a modal loop of our own. The
// template's class-id controls are hosted by the dialog (ControlSite), created once the window
// exists and before OnInitDialog, their events delivered to OnControlEvent; the window manager
// makes the rest.
#pragma once

#include <windows.h>

#include <vector>

#include "control_site.h"
#include "dialog_template.h"
#include "event_sink.h"

class Dialog : public ControlEventTarget {
 public:
  explicit Dialog(UINT templateId);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the dialog, runs the modal loop until EndDialog, takes its controls down, destroys
  // the window and returns EndDialog's result; -1 when the dialog or one of its controls cannot
  // be made (OnInitDialog then does not run). A WM_QUIT ends the loop too (with -1) and is
  // posted again for the caller's loop.
  INT_PTR DoModal();
  // Ends the modal loop once the current message has been handled.
  void EndDialog(INT_PTR result);

  HWND Window() const { return window_; }
  const std::vector<TemplateControl>& TemplateControls() const { return controls_; }
  // The hosted control with this id, or null.
  ControlSite* Control(int id) const;

  // A hosted control's event; the default ignores it.
  void OnControlEvent(int controlId, DISPID id, DISPPARAMS* params) override;

 protected:
  // Called once the window and its template controls exist; TRUE lets the system set the
  // focus. A template that asks for a visible dialog has it shown just before, so what this
  // does to the dialog's visibility is what stays.
  virtual BOOL OnInitDialog();
  // Every message of the modal loop passes here first; TRUE when handled, so it goes no
  // further. The default lets a hosted control take keyboard messages sent to it as its
  // accelerators, then gives the dialog its keyboard handling (IsDialogMessage).
  virtual BOOL PreTranslateMessage(MSG* message);
  // The dialog's messages other than its initialisation; false leaves a message to the
  // default processing, which turns WM_CLOSE and Escape into OnCancel.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void OnOK();
  virtual void OnCancel();

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool CreateControls();
  void DestroyControls();

  const UINT templateId_;
  HWND window_ = nullptr;
  std::vector<TemplateControl> controls_;
  std::vector<ControlSite*> sites_;
  bool controlsFailed_ = false;
  bool showOnInit_ = false;
  bool ended_ = false;
  INT_PTR result_ = -1;
};
