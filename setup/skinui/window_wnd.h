// A top-level window owned by a C++ object: the object registers its class, receives the
// window's messages in HandleMessage and hears of the window's end in OnFinalMessage.
#pragma once

#include <windows.h>

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT: used as the window

  // Null when the class cannot be registered or the window refuses to be created.
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int cx,
              int cy, HMENU menu = nullptr);
  // Centres the window on its owner, or on the work area of its monitor.
  void CenterWindow();
  // Asks the window to close, with `ret` in WM_CLOSE's wParam.
  void Close(UINT ret = IDOK);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return 0; }
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY: the handle is gone; the object may delete itself here.
  virtual void OnFinalMessage(HWND hWnd) {}

  HWND m_hWnd = nullptr;

 private:
  bool RegisterWindowClass();
  static LRESULT CALLBACK WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};
