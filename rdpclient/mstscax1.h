// CMstscax1: the dialog's hold on control 1000, the remote-desktop control, bound to it as the
// dialog initialises. Every property of the control is set, and its method called, by
// dispatch id through this member (mstscax_ids.h); it adds nothing of its own.
#pragma once

#include <windows.h>

#include "dialog_layer/dispatch_driver.h"

class Dialog;

class CMstscax1 : public DispatchDriver {
 public:
  // Binds to the dialog's hosted control `id`; false when the dialog hosts none.
  bool Bind(const Dialog& dialog, int id);
  // The control's window; null before binding.
  HWND Window() const { return window_; }
  // Places the control at `rect` in the dialog's client area, while the dialog hosts it.
  void Move(const RECT& rect);

 private:
  const Dialog* dialog_ = nullptr;
  int id_ = 0;
  HWND window_ = nullptr;
};
