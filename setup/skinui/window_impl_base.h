// A skin window: its layout comes from a skin file, its controls notify it, and whatever it
// does not handle itself reaches HandleCustomMessage. The window draws no frame of its own:
// the whole window is client area, and the layout's caption strip moves it.
#pragma once

#include <windows.h>

#include "dui_string.h"
#include "notify_ui.h"
#include "paint_manager_ui.h"
#include "window_wnd.h"

class WindowImplBase : public CWindowWnd, public INotifyUI {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  // Called once the layout is built and its controls exist.
  virtual void InitWindow() {}
  void Notify(TNotifyUI& msg) override {}
  virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

 protected:
  virtual CDuiString GetSkinFile() = 0;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  virtual LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcCalcSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  CPaintManagerUI m_PaintManager;
};
