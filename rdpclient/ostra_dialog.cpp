/*
 * Runs the client's hidden, topmost dialog that hosts the remote-desktop control. OnInitDialog
 * binds the control and the launcher library, copies the slot's settings into the control's
 * properties and connects at the screen's size. A one-shot timer starts the companion program, and
 * another watches for the window being minimized. Launcher messages change full-screen state, and
 * WM_CLOSE reports the end before the library is unloaded; g_minimizeFlag, once non-zero, keeps
 * the minimize watch from acting again.
 */
#include "ostra_dialog.h"

#include <shellapi.h>
#include <stdio.h>

#include "desktop_messages.h"
#include "launcher_link.h"
#include "mstscax_ids.h"
#include "ostra_log.h"
#include "slot_settings.h"
#include "taskbar.h"

int g_minimizeFlag = 0;

COstraClientDlg::COstraClientDlg()
    : Dialog(IDD), icon_(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(OSTRA_ICON_RESOURCE))) {}

// Shows the taskbar again however the dialog ends, since onFullScreenMsg1 may have hidden it.
COstraClientDlg::~COstraClientDlg() { ShowTaskbar(); }

BOOL COstraClientDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // If the dialog hosts no such control nothing is attached, and every later mstscax1_ call
  // returns E_POINTER.
  mstscax1_.Bind(*this, OSTRA_CONTROL_ID);
  SendMessageA(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

  BindPlexcore();
  LoadSlotSettings();

  screenWidth_ = GetSystemMetrics(SM_CXSCREEN);
  screenHeight_ = GetSystemMetrics(SM_CYSCREEN);
  SetWindowPos(mstscax1_.Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  // Hidden through its placement; the positions are the dialog's own, for nothing but the
  // hiding is wanted of them.
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  GetWindowPlacement(Window(), &placement);
  // The window is hidden now, and when later restored from minimized it comes back maximized.
  placement.flags = WPF_RESTORETOMAXIMIZED;
  placement.showCmd = SW_HIDE;
  SetWindowPlacement(Window(), &placement);
  vistaOrLater_ = IsVistaOrLater();

  // For a slot number outside 1 to 6 the caption and slot properties are left unset, yet the
  // control still connects below.
  if (IsSlotNumber(inIniloca)) {
    if (inIniloca == 1) {
      snprintf(caption_, sizeof caption_, "QuelinNorvex");
    } else {
      // Slot number 3 shows as "<server>---RDP2".
      snprintf(caption_, sizeof caption_, "%s---RDP%d", g_slotSettings[inIniloca - 1].server,
               inIniloca - 1);
    }
    SetSlotProperties();
  }
  SetWindowTextA(Window(), caption_);

  // The first tick starts the companion program once the dialog is up (see OnTimer).
  SetTimer(Window(), TIMER_START_ANIMATION, TIMER_PERIOD_MS, nullptr);
  HideOnTop();
  RECT screen = {0, 0, screenWidth_, screenHeight_};
  mstscax1_.Move(screen);
  // The remote desktop gets the primary screen's full size in pixels.
  mstscax1_.PutNumber(MSTSCAX_DESKTOP_WIDTH, screenWidth_);
  mstscax1_.PutNumber(MSTSCAX_DESKTOP_HEIGHT, screenHeight_);
  mstscax1_.CallMethod(MSTSCAX_CONNECT);
  return TRUE;
}

void COstraClientDlg::SetSlotProperties() {
  // inIniloca must already be a valid slot number; OnInitDialog checks it.
  const SlotSettings& slot = g_slotSettings[inIniloca - 1];
  // A colour depth or port of zero leaves the control's own default.
  if (slot.colorDepth != 0) mstscax1_.PutNumber(MSTSCAX_COLOR_DEPTH, slot.colorDepth);
  mstscax1_.PutText(MSTSCAX_FULL_SCREEN_TITLE, slot.pcName, sizeof slot.pcName);
  mstscax1_.PutText(MSTSCAX_SERVER, slot.server, sizeof slot.server);
  mstscax1_.PutText(MSTSCAX_USER_NAME, slot.userName, sizeof slot.userName);
  // If this get fails, advancedSettings_ holds no object and every advanced put below returns
  // E_POINTER.
  mstscax1_.GetDispatch(MSTSCAX_ADVANCED_SETTINGS, &advancedSettings_);

  DispatchDriver& advanced = advancedSettings_;
  if (slot.port != 0) advanced.PutNumber(ADVANCED_RDP_PORT, slot.port);
  // Font smoothing on, no desktop feature turned off.
  advanced.PutNumber(ADVANCED_PERFORMANCE_FLAGS, 0x80);
  advanced.PutFlag(ADVANCED_CONNECT_TO_SERVER_CONSOLE, true);
  // No password is a null text, not an empty one.
  advanced.PutText(ADVANCED_CLEAR_TEXT_PASSWORD, slot.password[0] != 0 ? slot.password : nullptr,
                   sizeof slot.password);
  advanced.PutFlag(ADVANCED_SMART_SIZING, true);
  advanced.PutFlag(ADVANCED_DISPLAY_CONNECTION_BAR, false);
  advanced.PutFlag(ADVANCED_CONNECTION_BAR_SHOW_MINIMIZE_BUTTON, false);
  advanced.PutFlag(ADVANCED_CONNECTION_BAR_SHOW_RESTORE_BUTTON, false);
  advanced.PutNumber(ADVANCED_MAXIMIZE_SHELL, 0);
  advanced.PutFlag(ADVANCED_CONNECTION_BAR_SHOW_PIN_BUTTON, false);
  advanced.PutFlag(ADVANCED_REDIRECT_CLIPBOARD, true);
  advanced.PutFlag(ADVANCED_REDIRECT_DRIVES, true);
  advanced.PutFlag(ADVANCED_REDIRECT_PRINTERS, true);
  if (vistaOrLater_) advanced.PutFlag(ADVANCED_CONNECT_TO_ADMINISTER_SERVER, true);
}

bool COstraClientDlg::IsVistaOrLater() {
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof version;  // 156
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return false;
  // True only for major version 6 or above on the NT platform.
  return version.dwMajorVersion > 5 && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void COstraClientDlg::SetLangBarShowStatus() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\CTF\\LangBar", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    // Without the key nothing is written.
    return;
  }
  const DWORD showStatus = 4;
  RegSetValueExA(key, "ShowStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&showStatus),
                 sizeof showStatus);
  RegCloseKey(key);
}

void COstraClientDlg::HideOnTop() {
  SetWindowPos(Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

BOOL COstraClientDlg::PreTranslateMessage(MSG* message) {
  // Escape is consumed here, before the dialog's own handling sees it.
  if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) return TRUE;
  return Dialog::PreTranslateMessage(message);
}

bool COstraClientDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_TIMER:
      OnTimer(wParam);
      return false;  // and the default processing
    case WM_CLOSE:
      OnClose();
      *result = 0;
      return true;
    case WM_PAINT:
      // When not minimized, painting falls through to the default processing.
      return PaintMinimized();
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(icon_);
      return true;
    case WM_ERASEBKGND:
      *result = TRUE;
      return true;
    case WM_DESKTOP_FULLSCREEN:
      *result = onFullScreenMsg(wParam, lParam);
      return true;
    case WM_DESKTOP_MINIMIZE:
      *result = onMinimizeMsg(wParam, lParam);
      return true;
    case WM_DESKTOP_FULLSCREEN_NOTASKBAR:
      *result = onFullScreenMsg1(wParam, lParam);
      return true;
  }
  return false;
}

void COstraClientDlg::OnTimer(UINT_PTR id) {
  if (id == TIMER_START_ANIMATION) {
    // Stopped before the start: starting a program may run a message loop, in which this
    // timer would fire again and start the program a second time.
    KillTimer(Window(), TIMER_START_ANIMATION);
    char parameters[16];
    // Slot number 2 gives "-CTC2".
    snprintf(parameters, sizeof parameters, "-CTC%d", inIniloca);
    // The program is started only when the full path fits; a truncated path is skipped.
    if (snprintf(animationPath_, sizeof animationPath_, "%s%s", programFolder_, "Fennimo.exe") <
        static_cast<int>(sizeof animationPath_)) {
      ShellExecuteA(nullptr, nullptr, animationPath_, parameters, programFolder_, SW_SHOW);
    }
  } else if (id == TIMER_WATCH_MINIMIZE) {
    // Acts only on a tick that finds the window minimized while g_minimizeFlag is still zero.
    if (g_minimizeFlag != 0 || !IsIconic(Window())) return;
    ShowTaskbar();
    g_minimizeFlag = 1;
    // The same steps as onMinimizeMsg: leave full screen, write the language-bar setting, then
    // hide the window.
    mstscax1_.PutFlag(MSTSCAX_FULL_SCREEN, false);
    SetLangBarShowStatus();
    SetWindowPos(Window(), HWND_TOP, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  }
}

void COstraClientDlg::OnClose() {
  WriteLog("OnClose---START");
  // Both timers stop first, so neither can fire into the closing dialog.
  KillTimer(Window(), TIMER_START_ANIMATION);
  KillTimer(Window(), TIMER_WATCH_MINIMIZE);
  // Told while the library is still there: the process ends with this dialog.
  ReportEnd();
  UnbindPlexcore();
  // OnCancel ends the modal loop, after which DoModal returns.
  OnCancel();
  WriteLog("OnClose---END");
}

void COstraClientDlg::ReportEnd() { ReportConnectionEnded(inIniloca); }

bool COstraClientDlg::PaintMinimized() {
  if (!IsIconic(Window())) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Window(), &paint);
  SendMessageA(Window(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(Window(), &client);
  // Centres the icon: a client area 36 pixels wide with a 32-pixel icon gives x = (36 - 32 + 1) /
  // 2 = 2.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, icon_);
  EndPaint(Window(), &paint);
  return true;
}
