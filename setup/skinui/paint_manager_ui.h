// The paint manager: process-wide, where the skin files are; per skin window, the controls
// built from its layout, its font and colours, and the notifications of its controls.
#pragma once

#include <windows.h>

#include <vector>

#include "control_ui.h"
#include "dui_string.h"
#include "notify_ui.h"

// Resource types: only a folder of plain files is supported.
enum { UILIB_FILE = 1 };

class CPaintManagerUI {
 public:
  CPaintManagerUI() = default;
  ~CPaintManagerUI();  // deletes the control tree
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The folder of the running program, ending in a backslash.
  static CDuiString GetInstancePath();
  static void SetResourceType(int type);
  static int GetResourceType();
  static void SetResourcePath(const wchar_t* path);
  static CDuiString GetResourcePath();
  // Runs until WM_QUIT.
  static void MessageLoop();

  void Init(HWND window);

  // Window attributes of the layout's root element.
  void SetInitSize(SIZE size) { m_initSize = size; }
  SIZE GetInitSize() const { return m_initSize; }
  void SetCaptionRect(const RECT& rect) { m_rcCaption = rect; }
  void SetBkColor(COLORREF color);
  void SetDefaultFont(const wchar_t* face, int height);
  HFONT GetDefaultFont() const;

  // Takes ownership of the tree and makes its native windows on the paint window.
  bool AttachDialog(CControlUI* root);
  // Null when no control has that name.
  CControlUI* FindControl(const wchar_t* name) const;
  CControlUI* FindControlByWindow(HWND native) const;

  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* control, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);

  int NextControlId() { return m_nextControlId++; }
  // True for a point of the caption strip (client coordinates) that no control taking the
  // mouse covers.
  bool IsCaptionPoint(POINT point) const;

  // Clicks, control colours and the background; true when the message was handled here.
  bool MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Lets go of the native windows (the paint window is being destroyed).
  void ReapObjects();

 private:
  HWND m_hWnd = nullptr;
  CControlUI* m_pRoot = nullptr;
  std::vector<INotifyUI*> m_notifiers;
  SIZE m_initSize = {0, 0};
  RECT m_rcCaption = {0, 0, 0, 0};
  bool m_bHasBkColor = false;
  COLORREF m_bkColor = 0;
  HBRUSH m_hbrBackground = nullptr;
  HFONT m_hFont = nullptr;
  int m_nextControlId = 1000;
};
