#include "window_impl_base.h"

#include <windowsx.h>

#include <string>

#include "dialog_builder.h"

LRESULT WindowImplBase::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                            BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

void WindowImplBase::OnFinalMessage(HWND hWnd) {
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.ReapObjects();
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  BOOL handled = TRUE;
  switch (message) {
    case WM_CREATE:
      result = OnCreate(message, wParam, lParam, handled);
      break;
    case WM_CLOSE:
      result = OnClose(message, wParam, lParam, handled);
      break;
    case WM_DESTROY:
      result = OnDestroy(message, wParam, lParam, handled);
      break;
    case WM_NCCALCSIZE:
      result = OnNcCalcSize(message, wParam, lParam, handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(message, wParam, lParam, handled);
      break;
    default:
      handled = FALSE;
      break;
  }
  if (handled) return result;
  result = HandleCustomMessage(message, wParam, lParam, handled);
  if (handled) return result;
  if (m_PaintManager.MessageHandler(message, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The skin draws the whole window: no native caption.
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_PaintManager.Init(m_hWnd);
  CDialogBuilder builder;
  std::string error;
  CDuiString skinFile = GetSkinFile();
  CControlUI* root = builder.Create(skinFile, &m_PaintManager, &error);
  if (root == nullptr) {
    std::wstring text = L"Cannot load the skin file ";
    text += skinFile.GetData();
    text += L": ";
    text.append(error.begin(), error.end());
    MessageBoxW(nullptr, text.c_str(), L"Skin", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    return -1;  // the window is not created
  }
  SIZE size = m_PaintManager.GetInitSize();
  if (size.cx > 0 && size.cy > 0) {
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } else {
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;  // the default closing destroys the window
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  return 0;  // the client area is the whole window
}

LRESULT WindowImplBase::OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(m_hWnd, &point);
  return m_PaintManager.IsCaptionPoint(point) ? HTCAPTION : HTCLIENT;
}
