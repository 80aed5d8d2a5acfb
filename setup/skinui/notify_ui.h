// Notifications from controls to the window that holds them.
#pragma once

#include <windows.h>

#include "dui_string.h"

class CControlUI;

// The type text of a button press.
#define DUI_MSGTYPE_CLICK L"click"

struct TNotifyUI {
  CDuiString sType;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};
