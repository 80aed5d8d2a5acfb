/*
 * Keeps process-wide settings in plain globals, and per skin window the control tree, font,
 * background brush and notifier list. A window calls Init with its handle, then AttachDialog with
 * a built tree, which creates the native child windows. Its window procedure passes messages to
 * MessageHandler, which maps a button's WM_COMMAND back to its control through FindControlByWindow
 * and sends a click to every registered notifier. ReapObjects lets the controls drop their native
 * windows; the destructor deletes the tree and the GDI objects.
 */
#include "paint_manager_ui.h"

#include <commctrl.h>
#include <stdlib.h>
#include <wchar.h>

namespace {

// Plain data, so that nothing is destroyed at process exit while another thread may run.
HINSTANCE g_instance = nullptr;
int g_resourceType = UILIB_FILE;
wchar_t g_resourcePath[MAX_PATH] = {0};

// Depth first, parent before children, so the first control in layout order with that name wins.
CControlUI* FindByName(CControlUI* control, const wchar_t* name) {
  if (control == nullptr) return nullptr;
  if (control->GetName() == name) return control;
  for (int i = 0; i < control->GetCount(); ++i) {
    if (CControlUI* found = FindByName(control->GetItemAt(i), name)) return found;
  }
  return nullptr;
}

CControlUI* FindByWindow(CControlUI* control, HWND native) {
  if (control == nullptr) return nullptr;
  if (control->GetNativeWindow() == native) return control;
  for (int i = 0; i < control->GetCount(); ++i) {
    if (CControlUI* found = FindByWindow(control->GetItemAt(i), native)) return found;
  }
  return nullptr;
}

// Labels and hidden windows do not count, so the caption strip stays draggable under them.
bool CoversPoint(CControlUI* control, POINT point) {
  if (control == nullptr) return false;
  HWND native = control->GetNativeWindow();
  if (native != nullptr && control->TakesMouse() && IsWindowVisible(native) &&
      PtInRect(&control->GetPos(), point)) {
    return true;
  }
  for (int i = 0; i < control->GetCount(); ++i) {
    if (CoversPoint(control->GetItemAt(i), point)) return true;
  }
  return false;
}

}  // namespace

CPaintManagerUI::~CPaintManagerUI() {
  delete m_pRoot;
  if (m_hFont != nullptr) DeleteObject(m_hFont);
  if (m_hbrBackground != nullptr) DeleteObject(m_hbrBackground);
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
  g_instance = instance;
  // Registers the progress bar and standard control classes before any control window is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

HINSTANCE CPaintManagerUI::GetInstance() { return g_instance; }

CDuiString CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameW(g_instance, path, MAX_PATH);
  // A zero length is a failure and MAX_PATH a truncated path; both give empty text. Otherwise
  // everything after the last backslash is cut, so C:\App\a.exe gives C:\App\.
  if (length == 0 || length >= MAX_PATH) return CDuiString();
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash != nullptr) slash[1] = L'\0';
  return CDuiString(path);
}

void CPaintManagerUI::SetResourceType(int type) { g_resourceType = type; }

int CPaintManagerUI::GetResourceType() { return g_resourceType; }

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
  lstrcpynW(g_resourcePath, path != nullptr ? path : L"", MAX_PATH);
  size_t length = wcslen(g_resourcePath);
  if (length > 0 && length + 1 < MAX_PATH && g_resourcePath[length - 1] != L'\\') {
    g_resourcePath[length] = L'\\';
    g_resourcePath[length + 1] = L'\0';
  }
}

CDuiString CPaintManagerUI::GetResourcePath() { return CDuiString(g_resourcePath); }

void CPaintManagerUI::MessageLoop() {
  MSG message;
  // GetMessageW gives 0 on WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void CPaintManagerUI::Init(HWND window) { m_hWnd = window; }

void CPaintManagerUI::SetBkColor(COLORREF color) {
  m_bkColor = color;
  m_bHasBkColor = true;
  if (m_hbrBackground != nullptr) DeleteObject(m_hbrBackground);
  // Each call replaces the previous brush; the destructor deletes the last one.
  m_hbrBackground = CreateSolidBrush(color);
}

void CPaintManagerUI::SetDefaultFont(const wchar_t* face, int height) {
  LOGFONTW font = {};
  // A negative lfHeight asks for that character height; zero or negative input falls back to 12.
  font.lfHeight = -(height > 0 ? height : 12);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(font.lfFaceName, face != nullptr ? face : L"", LF_FACESIZE);
  HFONT made = CreateFontIndirectW(&font);
  if (made == nullptr) return;
  if (m_hFont != nullptr) DeleteObject(m_hFont);
  m_hFont = made;
}

HFONT CPaintManagerUI::GetDefaultFont() const {
  // The stock font is not owned, so the destructor leaves it alone.
  return m_hFont != nullptr ? m_hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  // Init must have run first, since the native windows need the skin window as their parent.
  if (root == nullptr || m_hWnd == nullptr) return false;
  delete m_pRoot;
  m_pRoot = root;
  // The tree gets its manager and native windows first, then visibility is applied starting from a
  // shown top.
  m_pRoot->DoInit(this, m_hWnd);
  m_pRoot->UpdateShown(true);
  return true;
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* name) const {
  // An empty name would match the root container, which has none.
  if (name == nullptr || *name == L'\0') return nullptr;
  return FindByName(m_pRoot, name);
}

CControlUI* CPaintManagerUI::FindControlByWindow(HWND native) const {
  if (native == nullptr) return nullptr;
  return FindByWindow(m_pRoot, native);
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  for (INotifyUI* known : m_notifiers) {
    if (known == notifier) return false;
  }
  // Duplicates are refused, so each notifier hears a notification once.
  m_notifiers.push_back(notifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  for (size_t i = 0; i < m_notifiers.size(); ++i) {
    if (m_notifiers[i] == notifier) {
      m_notifiers.erase(m_notifiers.begin() + static_cast<ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::SendNotify(CControlUI* control, const wchar_t* type, WPARAM wParam,
                                 LPARAM lParam) {
  TNotifyUI notification;
  notification.sType = type;
  notification.pSender = control;
  notification.dwTimestamp = GetTickCount();
  notification.wParam = wParam;
  notification.lParam = lParam;
  // A notifier may remove itself (or close the window) while it is notified.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers) notifier->Notify(notification);
}

bool CPaintManagerUI::IsCaptionPoint(POINT point) const {
  RECT client = {0, 0, 0, 0};
  GetClientRect(m_hWnd, &client);
  RECT caption = m_rcCaption;
  // Zero right and bottom edges stand for the client's.
  if (caption.right == 0) caption.right = client.right;
  if (caption.bottom == 0) return false;
  return PtInRect(&caption, point) && !CoversPoint(m_pRoot, point);
}

bool CPaintManagerUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      // Only button clicks from a child window count; menus and accelerators come with lParam 0.
      if (HIWORD(wParam) != BN_CLICKED || lParam == 0) return false;
      CControlUI* control = FindControlByWindow(reinterpret_cast<HWND>(lParam));
      if (control == nullptr) return false;
      SendNotify(control, DUI_MSGTYPE_CLICK);
      result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      CControlUI* control = FindControlByWindow(reinterpret_cast<HWND>(lParam));
      // The text colour is set even without a window background, in which case the default brush
      // is kept.
      if (control != nullptr && control->HasTextColor()) SetTextColor(dc, control->GetTextColor());
      if (!m_bHasBkColor) return false;
      ::SetBkColor(dc, m_bkColor);
      // The returned brush paints the static control's background in the window colour.
      result = reinterpret_cast<LRESULT>(m_hbrBackground);
      return true;
    }
    case WM_ERASEBKGND: {
      if (!m_bHasBkColor) return false;
      RECT client;
      GetClientRect(m_hWnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, m_hbrBackground);
      result = 1;
      return true;
    }
    default:
      return false;
  }
}

void CPaintManagerUI::ReapObjects() {
  // The tree itself stays until the destructor or the next AttachDialog.
  if (m_pRoot != nullptr) m_pRoot->ReleaseNative();
}
