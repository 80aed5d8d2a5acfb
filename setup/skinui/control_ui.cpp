/*
 * Skin controls, each of which may own a native child window. A control keeps its text, enabled
 * and visible state and position in members, and mirrors them to its window once DoInit has
 * created it from NativeClass, NativeStyle and NativeExStyle. Containers own their children, pass
 * DoInit, visibility and ReleaseNative down the tree, and delete the children when they are
 * destroyed. Skin attributes arrive as name and value strings through SetAttribute: each subclass
 * takes its own names and passes the rest to its base. A progress control clamps its value to
 * min..max, and a tab layout shows only its selected child.
 */
#include "control_ui.h"

#include <commctrl.h>
#include <wchar.h>
#include <stdlib.h>

#include "paint_manager_ui.h"
#include "skin_values.h"

// --- CControlUI

CControlUI::~CControlUI() { ReleaseNative(); }

void CControlUI::SetName(const wchar_t* name) {
  m_sName = name;
  PublishName();
}

void CControlUI::PublishName() {
  if (m_hWnd == nullptr) return;
  // GWLP_USERDATA points at m_sName's own buffer, so every rename publishes again, and
  // ReleaseNative clears the pointer.
  SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_sName.GetData()));
}

CDuiString CControlUI::GetText() const {
  if (m_hWnd == nullptr) return m_sText;
  int length = GetWindowTextLengthW(m_hWnd);
  // The extra character holds the terminator; the string is then cut to the count actually read,
  // or to empty on failure.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(m_hWnd, &text[0], length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return CDuiString(text);
}

void CControlUI::SetText(const wchar_t* text) {
  m_sText = text;
  if (m_hWnd != nullptr) SetWindowTextW(m_hWnd, m_sText);
}

void CControlUI::SetEnabled(bool enable) {
  m_bEnabled = enable;
  if (m_hWnd != nullptr) EnableWindow(m_hWnd, enable ? TRUE : FALSE);
}

void CControlUI::SetVisible(bool visible) {
  m_bVisible = visible;
  // A control shows only when it and every one of its containers are visible: a visible button
  // inside a hidden page stays hidden.
  UpdateShown(m_pParent == nullptr || m_pParent->IsShownWithContainers());
}

bool CControlUI::IsShownWithContainers() const {
  for (const CControlUI* control = this; control != nullptr; control = control->m_pParent) {
    if (!control->m_bVisible) return false;
  }
  return true;
}

void CControlUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (wcscmp(name, L"name") == 0) {
    SetName(value);
  } else if (wcscmp(name, L"text") == 0) {
    SetText(value);
  } else if (wcscmp(name, L"pos") == 0) {
    ParseSkinRect(value, &m_rcPos);
  } else if (wcscmp(name, L"enabled") == 0) {
    SetEnabled(ParseSkinBool(value));
  } else if (wcscmp(name, L"visible") == 0) {
    SetVisible(ParseSkinBool(value));
  } else if (wcscmp(name, L"textcolor") == 0) {
    // A colour that does not parse leaves the control with no text colour.
    m_bHasTextColor = ParseSkinColor(value, &m_textColor);
  }
}

void CControlUI::DoInit(CPaintManagerUI* manager, HWND window) {
  m_pManager = manager;
  // The manager is recorded even for controls without a native class; a second DoInit makes no
  // second window.
  if (NativeClass() == nullptr || m_hWnd != nullptr) return;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | NativeStyle();
  // Applies a disabled state that the skin set before the window existed.
  if (!m_bEnabled) style |= WS_DISABLED;
  m_hWnd = CreateWindowExW(NativeExStyle(), NativeClass(), m_sText, style, m_rcPos.left, m_rcPos.top,
                           m_rcPos.right - m_rcPos.left, m_rcPos.bottom - m_rcPos.top, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(manager->NextControlId())),
                           CPaintManagerUI::GetInstance(), nullptr);
  if (m_hWnd == nullptr) return;
  // FALSE sets the manager's default font without a redraw.
  SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetDefaultFont()), FALSE);
  PublishName();
  // Lets a subclass send state that only a live window accepts, such as the progress range.
  OnNativeCreated();
}

void CControlUI::UpdateShown(bool containerShown) {
  // SW_SHOWNA shows the window without activating it.
  if (m_hWnd != nullptr) ShowWindow(m_hWnd, containerShown && m_bVisible ? SW_SHOWNA : SW_HIDE);
}

void CControlUI::ReleaseNative() {
  // A window that outlives its control must not point at a name that is gone.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
  m_hWnd = nullptr;
}

// --- CLabelUI

void CLabelUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (wcscmp(name, L"align") == 0) {
    if (wcscmp(value, L"center") == 0) {
      m_align = SS_CENTER;
    } else if (wcscmp(value, L"right") == 0) {
      m_align = SS_RIGHT;
    } else {
      // Any other value, including an empty one, means left alignment.
      m_align = SS_LEFT;
    }
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// SS_CENTERIMAGE centres the text vertically, and SS_NOPREFIX shows "&" as it is.
DWORD CLabelUI::NativeStyle() const { return m_align | SS_CENTERIMAGE | SS_NOPREFIX; }

// --- CProgressUI

void CProgressUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (wcscmp(name, L"min") == 0) {
    SetMinValue(_wtoi(value));
  } else if (wcscmp(name, L"max") == 0) {
    SetMaxValue(_wtoi(value));
  } else if (wcscmp(name, L"value") == 0) {
    SetValue(_wtoi(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CProgressUI::SetMinValue(int value) {
  m_min = value;
  // Keeps min <= max: with max 5, setting min 10 raises max to 10.
  if (m_max < m_min) m_max = m_min;
  // When the window exists, this sends the new range and clamps the value to it again.
  OnNativeCreated();
}

void CProgressUI::SetMaxValue(int value) {
  m_max = value;
  if (m_min > m_max) m_min = m_max;
  OnNativeCreated();
}

void CProgressUI::SetValue(int value) {
  // Clamps the value: with a range of 0..100, 120 becomes 100 and -5 becomes 0.
  m_value = value < m_min ? m_min : value > m_max ? m_max : value;
  if (m_hWnd != nullptr) SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(m_value), 0);
}

const wchar_t* CProgressUI::NativeClass() const { return PROGRESS_CLASSW; }

DWORD CProgressUI::NativeStyle() const { return PBS_SMOOTH; }

void CProgressUI::OnNativeCreated() {
  if (m_hWnd == nullptr) return;
  SendMessageW(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(m_min), static_cast<LPARAM>(m_max));
  SetValue(m_value);
}

// --- CContainerUI

CContainerUI::~CContainerUI() {
  for (CControlUI* item : m_items) delete item;
}

bool CContainerUI::Add(CControlUI* control) {
  if (control == nullptr) return false;
  // A null control is refused and never stored.
  control->SetParent(this);
  m_items.push_back(control);
  return true;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_items[static_cast<size_t>(index)];
}

void CContainerUI::DoInit(CPaintManagerUI* manager, HWND window) {
  CControlUI::DoInit(manager, window);
  // The container's own window is made first, then each child's, all as children of the same
  // top-level window.
  for (CControlUI* item : m_items) item->DoInit(manager, window);
}

void CContainerUI::UpdateShown(bool containerShown) {
  CControlUI::UpdateShown(containerShown);
  // A child shows only when every container above it and this one are both visible.
  for (CControlUI* item : m_items) item->UpdateShown(containerShown && m_bVisible);
}

void CContainerUI::ReleaseNative() {
  // Children are released before the container itself.
  for (CControlUI* item : m_items) item->ReleaseNative();
  CControlUI::ReleaseNative();
}

// --- CTabLayoutUI

void CTabLayoutUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (wcscmp(name, L"selectedid") == 0) {
    // Stored without a range check; DoInit falls back to page 0 when the value does not fit.
    m_curSel = _wtoi(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  m_curSel = index;
  // Each page goes through SetVisible, which takes the layout's own ancestors into account.
  for (int i = 0; i < GetCount(); ++i) m_items[static_cast<size_t>(i)]->SetVisible(i == index);
  return true;
}

void CTabLayoutUI::DoInit(CPaintManagerUI* manager, HWND window) {
  CContainerUI::DoInit(manager, window);
  // With no children both selections fail, and nothing is shown.
  if (!SelectItem(m_curSel)) SelectItem(0);
}
