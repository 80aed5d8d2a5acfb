/*
 * Runs a modal dialog from a template resource, whose class-id controls are split off and hosted
 * here instead of by the window manager. DoModal creates what remains of the template as a
 * modeless window. DialogProc ties that window to its Dialog through DWLP_USER at WM_INITDIALOG,
 * where Handle creates the hosted controls before OnInitDialog. DoModal then pumps messages
 * through PreTranslateMessage until EndDialog sets ended_, and takes the controls down before the
 * window.
 */
#include "dialog.h"

namespace {

// Messages whose answer is the dialog procedure's own return value, not DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  // For these messages a dialog procedure returns the answer itself; for all others Handle returns
  // TRUE and leaves the answer in DWLP_MSGRESULT.
  return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
         message == WM_COMPAREITEM || message == WM_VKEYTOITEM || message == WM_CHARTOITEM ||
         message == WM_QUERYDRAGICON;
}

}  // namespace

Dialog::Dialog(UINT templateId) : templateId_(templateId) {}

Dialog::~Dialog() {
  DestroyControls();
  if (window_ != nullptr) DestroyWindow(window_);
}

INT_PTR Dialog::DoModal() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(templateId_), MAKEINTRESOURCEW(5));
  HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  SplitTemplate split;
  // A template that is missing, cannot be loaded or is not an extended template gives -1 without
  // creating a window.
  if (data == nullptr || !SplitDialogTemplate(data, SizeofResource(instance, resource), &split)) {
    return -1;
  }
  controls_ = split.controls;
  showOnInit_ = (split.style & WS_VISIBLE) != 0;
  ended_ = false;
  controlsFailed_ = false;
  result_ = -1;
  // The window is created modeless and driven by the loop below. controlsFailed_ is checked too,
  // because the window is still created when WM_INITDIALOG reports that a control failed.
  if (CreateDialogIndirectParamA(instance,
                                 reinterpret_cast<LPCDLGTEMPLATEA>(split.bytes.data()), nullptr,
                                 DialogProc, reinterpret_cast<LPARAM>(this)) == nullptr ||
      controlsFailed_) {
    DestroyControls();
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    return -1;
  }
  while (!ended_) {
    MSG message;
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    // GetMessage returns 0 on WM_QUIT; the quit is posted again with its exit code so the caller's
    // loop also ends, and result_ stays -1.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got == -1) break;
    if (!PreTranslateMessage(&message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // While the window still exists: a control may raise events as it closes.
  DestroyControls();
  HWND window = window_;
  window_ = nullptr;
  DestroyWindow(window);
  return result_;
}

void Dialog::EndDialog(INT_PTR result) {
  result_ = result;
  ended_ = true;
  // Wakes the loop if it waits for a message.
  if (window_ != nullptr) PostMessageA(window_, WM_NULL, 0, 0);
}

ControlSite* Dialog::Control(int id) const {
  for (ControlSite* site : sites_) {
    if (site->Id() == id) return site;
  }
  return nullptr;
}

void Dialog::OnControlEvent(int, DISPID, DISPPARAMS*) {}

BOOL Dialog::OnInitDialog() { return TRUE; }

BOOL Dialog::PreTranslateMessage(MSG* message) {
  for (ControlSite* site : sites_) {
    if (site->ForwardAccelerator(message)) return TRUE;
  }
  return window_ != nullptr && IsDialogMessageA(window_, message);
}

bool Dialog::CreateControls() {
  for (const TemplateControl& control : controls_) {
    RECT rect = control.dialogUnits;
    // MapDialogRect turns the template's dialog units into pixels, using this dialog's font. On a
    // failure, the sites made so far stay in sites_ and DoModal takes them down.
    MapDialogRect(window_, &rect);
    ControlSite* site = ControlSite::Create(window_, control, rect, this);
    if (site == nullptr) return false;
    sites_.push_back(site);
  }
  return true;
}

void Dialog::DestroyControls() {
  // Taken out of the list first: events raised while a control closes find it gone.
  std::vector<ControlSite*> sites;
  sites.swap(sites_);
  for (ControlSite* site : sites) site->Destroy();
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

void Dialog::OnOK() { EndDialog(IDOK); }

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    // The lParam of WM_INITDIALOG is the Dialog passed to CreateDialogIndirectParamA; messages
    // arriving before it find DWLP_USER zero and get default handling.
    dialog = reinterpret_cast<Dialog*>(lParam);
    dialog->window_ = window;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
  } else {
    dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  }
  if (dialog == nullptr) return FALSE;
  return dialog->Handle(message, wParam, lParam);
}

INT_PTR Dialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (!CreateControls()) {
      controlsFailed_ = true;
      // Returning FALSE here does not stop the window from being created; DoModal sees
      // controlsFailed_ and tears the window down.
      return FALSE;
    }
    if (showOnInit_) ShowWindow(window_, SW_SHOWNORMAL);
    return OnInitDialog();
  }
  LRESULT result = 0;
  if (OnMessage(message, wParam, lParam, &result)) {
    if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(window_, DWLP_MSGRESULT, result);
    return TRUE;
  }
  // A notification code of 0 is a menu choice or a button click; the dialog manager also sends
  // IDOK for Enter, and IDCANCEL for Escape or WM_CLOSE, this way.
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  return FALSE;
}
