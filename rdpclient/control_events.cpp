// The handlers of control 1000's events: what the dialog does, and tells the launcher, as the
// connection comes up, runs and ends.
#include <windows.h>
#include <stdlib.h>

#include "desktop_messages.h"
#include "dialog_layer/dialog_app.h"
#include "launcher_link.h"
#include "logon_error_text.h"
#include "mstscax_ids.h"
#include "ostra_dialog.h"
#include "ostra_log.h"
#include "slot_settings.h"
#include "taskbar.h"

namespace {

// The event's argument `index` (0: the first), as the control passed it: arguments arrive
// last to first.
VARIANT* Argument(DISPPARAMS* params, UINT index) {
  if (params == nullptr || index >= params->cArgs) return nullptr;
  // rgvarg holds the arguments in reverse, so with cArgs 3 index 0 reads rgvarg[2].
  return &params->rgvarg[params->cArgs - 1 - index];
}

// Converts the argument with VariantChangeType to VT_I4; a missing or unconvertible argument
// yields 0, which a handler cannot tell from a real 0.
long LongArgument(DISPPARAMS* params, UINT index) {
  VARIANT* argument = Argument(params, index);
  if (argument == nullptr) return 0;
  VARIANT number;
  VariantInit(&number);
  long value = 0;
  if (SUCCEEDED(VariantChangeType(&number, argument, 0, VT_I4))) value = number.lVal;
  VariantClear(&number);
  return value;
}

// Only a by-reference VARIANT_BOOL is passed on; any other argument gives null.
VARIANT_BOOL* FlagPointerArgument(DISPPARAMS* params, UINT index) {
  VARIANT* argument = Argument(params, index);
  return argument != nullptr && argument->vt == (VT_BOOL | VT_BYREF) ? argument->pboolVal : nullptr;
}

}  // namespace

void COstraClientDlg::OnControlEvent(int controlId, DISPID id, DISPPARAMS* params) {
  // Events from other control ids are ignored, and DISPIDs not listed in the switch do nothing.
  if (controlId != OSTRA_CONTROL_ID) return;
  switch (id) {
    case MSTSCAX_ON_CONNECTING: OnConnectingMstscax1(); break;
    case MSTSCAX_ON_CONNECTED: OnConnectedMstscax1(); break;
    case MSTSCAX_ON_DISCONNECTED: OnDisconnectedMstscax1(LongArgument(params, 0)); break;
    case MSTSCAX_ON_LOGON_ERROR: OnLogonErrorMstscax1(LongArgument(params, 0)); break;
    case MSTSCAX_ON_LEAVE_FULL_SCREEN_MODE: OnLeaveFullScreenModeMstscax1(); break;
    case MSTSCAX_ON_ENTER_FULL_SCREEN_MODE: OnEnterFullScreenModeMstscax1(); break;
    case MSTSCAX_ON_CONFIRM_CLOSE: OnConfirmCloseMstscax1(FlagPointerArgument(params, 0)); break;
    case MSTSCAX_ON_FATAL_ERROR: OnFatalErrorMstscax1(LongArgument(params, 0)); break;
    case MSTSCAX_ON_REQUEST_CONTAINER_MINIMIZE: OnRequestContainerMinimizeMstscax1(); break;
  }
}

void COstraClientDlg::OnConnectingMstscax1() {
  mstscax1_.PutText(MSTSCAX_CONNECTING_TEXT, g_connectingText, sizeof g_connectingText);
}

void COstraClientDlg::OnConnectedMstscax1() {
  WriteLog("OnConnectedMstscax1---START");
  ReportSlotWindow(inIniloca, Window());
  ReportSlotStatus(inIniloca, LOGINED_STATUS_ON_SCREEN);
  ReportDesktopState(DESKTOP_STATE_ON_SCREEN);
  SetLangBarShowStatus();
  // Full screen is requested only once connected, and the minimize-watch timer then fires every
  // TIMER_PERIOD_MS on the dialog's window.
  mstscax1_.PutFlag(MSTSCAX_FULL_SCREEN, true);
  SetTimer(Window(), TIMER_WATCH_MINIMIZE, TIMER_PERIOD_MS, nullptr);
  connected_ = true;
  ForgetStoredPasswordUnlessRemembered();
  WriteLog("OnConnectedMstscax1---END");
}

void COstraClientDlg::OnDisconnectedMstscax1(long discReason) {
  WriteLog("OnDisconnectedMstscax1---START");
  // The reason goes to the login window as WPARAM before the end is reported and the taskbar
  // restored; exit(0) follows, so nothing after this handler runs.
  PostNotice(CallGetLoginOperateWnd(), WM_DESKTOP_DISCONNECTED, static_cast<WPARAM>(discReason), 0);
  ReportEnd();
  ShowTaskbar();
  WriteLog("OnDisconnectedMstscax1---END");
  exit(0);
}

void COstraClientDlg::OnLogonErrorMstscax1(long lError) {
  WriteLog("OnLogonErrorMstscax1---START");
  // Sets the control's shutdown timeout to 3000 before the message box, which blocks until
  // dismissed; the text comes from inIniloca and the error code, cut to 256 bytes.
  advancedSettings_.PutNumber(ADVANCED_SHUTDOWN_TIMEOUT, 3000);
  char text[256];
  FormatLogonErrorText(inIniloca, lError, text, sizeof text);
  AppMessageBox(Window(), text, MB_OK);
  WriteLog("OnLogonErrorMstscax1---END");
}

void COstraClientDlg::OnLeaveFullScreenModeMstscax1() {
  WriteLog("OnLeaveFullScreenModeMstscax1---START");
  // Leaving full screen restores the taskbar and hides the dialog rather than showing a windowed
  // session.
  ShowTaskbar();
  ShowWindow(Window(), SW_HIDE);
  WriteLog("OnLeaveFullScreenModeMstscax1---END");
}

void COstraClientDlg::OnEnterFullScreenModeMstscax1() {
  WriteLog("OnEnterFullScreenModeMstscax1---START");
  ShowWindow(Window(), SW_HIDE);
  // Clears g_minimizeFlag, then blocks the UI thread for 300 ms before control returns to the
  // control.
  g_minimizeFlag = 0;
  Sleep(300);
  WriteLog("OnEnterFullScreenModeMstscax1---END");
}

// The close is never vetoed: the flag pointer is ignored and the process exits.
void COstraClientDlg::OnConfirmCloseMstscax1(VARIANT_BOOL*) {
  WriteLog("OnConfirmCloseMstscax1---START");
  ShowTaskbar();
  // The launcher would otherwise show the slot on screen with the window of a process that
  // is gone.
  ReportEnd();
  WriteLog("OnConfirmCloseMstscax1---END");
  exit(0);
}

// The error code is ignored; the taskbar is restored, the end reported, and the process exits with
// 0.
void COstraClientDlg::OnFatalErrorMstscax1(long) {
  WriteLog("OnFatalErrorMstscax1");
  ShowTaskbar();
  ReportEnd();
  exit(0);
}

void COstraClientDlg::OnRequestContainerMinimizeMstscax1() {
  WriteLog("OnRequestContainerMinimizeMstscax1---START");
  ShowWindow(Window(), SW_HIDE);
  WriteLog("OnRequestContainerMinimizeMstscax1---END");
}
