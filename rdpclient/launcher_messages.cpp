// The launcher's three messages to the dialog: full screen, full screen without the taskbar,
// and put away.
#include <windows.h>

#include "desktop_messages.h"
#include "launcher_link.h"
#include "mstscax_ids.h"
#include "ostra_dialog.h"
#include "ostra_log.h"
#include "slot_settings.h"
#include "taskbar.h"

LRESULT COstraClientDlg::onFullScreenMsg(WPARAM, LPARAM) {
  WriteLog("onFullScreenMsg---START");
  WriteLog("onFullScreenMsg---STATUS_CLOUD");
  ReportSlotStatus(inIniloca, LOGINED_STATUS_ON_SCREEN);
  ReportDesktopState(DESKTOP_STATE_ON_SCREEN);
  mstscax1_.PutFlag(MSTSCAX_FULL_SCREEN, true);
  HideOnTop();
  WriteLog("onFullScreenMsg---END");
  return 1;
}

LRESULT COstraClientDlg::onFullScreenMsg1(WPARAM, LPARAM) {
  WriteLog("onFullScreenMsg1---START");
  ReportSlotStatus(inIniloca, LOGINED_STATUS_ON_SCREEN);
  ReportDesktopState(DESKTOP_STATE_ON_SCREEN);
  mstscax1_.PutFlag(MSTSCAX_FULL_SCREEN, true);
  HideOnTop();
  ShowWindow(Window(), SW_HIDE);
  // Before the connection is up there is no full-screen desktop to give the taskbar's room to.
  if (connected_) HideTaskbar();
  WriteLog("onFullScreenMsg1---END");
  return 1;
}

LRESULT COstraClientDlg::onMinimizeMsg(WPARAM, LPARAM) {
  WriteLog("onMinimizeMsg---START");
  ReportSlotStatus(inIniloca, LOGINED_STATUS_PUT_AWAY);
  ReportDesktopState(DESKTOP_STATE_OFF_SCREEN);
  // Leaving full-screen mode makes the control raise OnLeaveFullScreenMode, which shows the
  // taskbar.
  mstscax1_.PutFlag(MSTSCAX_FULL_SCREEN, false);
  SetLangBarShowStatus();
  SetWindowPos(Window(), HWND_TOP, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  WriteLog("onMinimizeMsg---END");
  return 1;
}
