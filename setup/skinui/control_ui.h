// Controls of a skin window. Each control that the user sees is a native child window of the
// skin window; containers group controls and carry no window of their own. Positions are
// client coordinates of the skin window.
#pragma once

#include <windows.h>

#include <vector>

#include "dui_string.h"

class CPaintManagerUI;

class CControlUI {
 public:
  CControlUI() = default;
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The user data (GWLP_USERDATA) of the control's native window is the address of its name,
  // NUL-terminated UTF-16 in this process, for as long as the window is the control's: tools
  // outside the process (accessibility, test drivers) find controls by name there. Nothing of
  // it goes into the session's atom table, whose entries outlive a program that ends without
  // destroying its windows.
  const CDuiString& GetName() const { return m_sName; }
  void SetName(const wchar_t* name);

  virtual CDuiString GetText() const;
  virtual void SetText(const wchar_t* text);

  bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enable = true);

  virtual void SetVisible(bool visible = true);

  const RECT& GetPos() const { return m_rcPos; }
  CControlUI* GetParent() const { return m_pParent; }
  HWND GetNativeWindow() const { return m_hWnd; }
  COLORREF GetTextColor() const { return m_textColor; }
  bool HasTextColor() const { return m_bHasTextColor; }

  // Attributes of the skin element: name, text, pos ("left,top,right,bottom"), enabled,
  // visible, textcolor ("#AARRGGBB") and whatever the control's kind adds.
  virtual void SetAttribute(const wchar_t* name, const wchar_t* value);

  virtual int GetCount() const { return 0; }
  virtual CControlUI* GetItemAt(int index) const { return nullptr; }

  // False for a control whose window lets the mouse through to the skin window (a label):
  // over the caption strip it leaves the window draggable.
  virtual bool TakesMouse() const { return true; }

  // The paint manager's side: native windows are made once the skin window exists, and are
  // shown while the control and every container above it are visible.
  void SetParent(CControlUI* parent) { m_pParent = parent; }
  virtual void DoInit(CPaintManagerUI* manager, HWND window);
  virtual void UpdateShown(bool containerShown);
  virtual void ReleaseNative();

 protected:
  // Null for controls without a native window.
  virtual const wchar_t* NativeClass() const { return nullptr; }
  virtual DWORD NativeStyle() const { return 0; }
  virtual DWORD NativeExStyle() const { return 0; }
  virtual void OnNativeCreated() {}
  bool IsShownWithContainers() const;

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  HWND m_hWnd = nullptr;
  CDuiString m_sName;
  CDuiString m_sText;
  RECT m_rcPos = {0, 0, 0, 0};
  bool m_bEnabled = true;
  bool m_bVisible = true;
  bool m_bHasTextColor = false;
  COLORREF m_textColor = 0;

 private:
  void PublishName();
};

class CLabelUI : public CControlUI {
 public:
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  bool TakesMouse() const override { return false; }

 protected:
  const wchar_t* NativeClass() const override { return L"STATIC"; }
  DWORD NativeStyle() const override;

  DWORD m_align = SS_LEFT;
};

class CButtonUI : public CControlUI {
 protected:
  const wchar_t* NativeClass() const override { return L"BUTTON"; }
  DWORD NativeStyle() const override { return BS_PUSHBUTTON | WS_TABSTOP; }
};

class CEditUI : public CControlUI {
 protected:
  const wchar_t* NativeClass() const override { return L"EDIT"; }
  DWORD NativeStyle() const override { return ES_AUTOHSCROLL | WS_TABSTOP; }
  DWORD NativeExStyle() const override { return WS_EX_CLIENTEDGE; }
};

class CProgressUI : public CControlUI {
 public:
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;

  void SetMinValue(int value);
  void SetMaxValue(int value);
  int GetValue() const { return m_value; }
  // Values outside the range are held at its ends.
  void SetValue(int value);

 protected:
  const wchar_t* NativeClass() const override;
  DWORD NativeStyle() const override;
  void OnNativeCreated() override;

 private:
  int m_min = 0;
  int m_max = 100;
  int m_value = 0;
};

class CContainerUI : public CControlUI {
 public:
  ~CContainerUI() override;

  // The container owns what it holds.
  bool Add(CControlUI* control);
  int GetCount() const override { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const override;

  void DoInit(CPaintManagerUI* manager, HWND window) override;
  void UpdateShown(bool containerShown) override;
  void ReleaseNative() override;

 protected:
  std::vector<CControlUI*> m_items;
};

// Shows one of its items (the pages) at a time.
class CTabLayoutUI : public CContainerUI {
 public:
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;

  int GetCurSel() const { return m_curSel; }
  // False, with nothing changed, for an index that names no page.
  bool SelectItem(int index);

  void DoInit(CPaintManagerUI* manager, HWND window) override;

 private:
  int m_curSel = 0;
};
