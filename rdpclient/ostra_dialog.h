// COstraClientDlg, the client's one window: the dialog of template 102 that hosts the
// remote-desktop control (control 1000). Its initialisation binds the shared-data library,
// loads the slot (which ends the process when the slot has no settings), sets the slot's
// properties on the control and connects; the control's events and the launcher's messages
// then drive it. The dialog stays hidden: once connected, the control's full-screen window
// is what the user sees.
#pragma once

#include <windows.h>

#include "data_paths.h"
#include "dialog_layer/dialog.h"
#include "dialog_layer/dispatch_driver.h"
#include "mstscax1.h"
#include "ostra_resources.h"

// The dialog's timers: 1 starts the animation program once, 2 notices a minimized dialog.
enum {
  TIMER_START_ANIMATION = 1,
  TIMER_WATCH_MINIMIZE = 2,
  TIMER_PERIOD_MS = 250,
};

// 1 once timer 2 has taken the control out of full-screen mode for a minimized dialog; 0
// again when the control enters full-screen mode.
extern int g_minimizeFlag;

class COstraClientDlg : public Dialog {
 public:
  enum { IDD = OSTRA_DIALOG_RESOURCE };

  COstraClientDlg();
  // Shows the taskbar.
  ~COstraClientDlg() override;

  // Fills this slot's entry of g_slotSettings, the connecting text, the program folder and
  // the language file name; reports a slot without settings (or a slot number outside 1 to
  // 6) to the launcher and ends the process with code 0.
  void LoadSlotSettings();
  // The language file name from the system's default locale.
  void SelectLanguageFile();
  // Sets the language bar's "ShowStatus" to 4 when its key exists.
  void SetLangBarShowStatus();
  // Windows NT 6 or later.
  static bool IsVistaOrLater();

  const char* ProgramFolder() const { return programFolder_; }
  const char* LanguageFile() const { return languageFile_; }

  // Events of control 1000 (control_events.cpp).
  void OnConnectingMstscax1();
  void OnConnectedMstscax1();
  void OnDisconnectedMstscax1(long discReason);
  void OnLogonErrorMstscax1(long lError);
  void OnLeaveFullScreenModeMstscax1();
  void OnEnterFullScreenModeMstscax1();
  void OnConfirmCloseMstscax1(VARIANT_BOOL* allowClose);
  void OnFatalErrorMstscax1(long errorCode);
  void OnRequestContainerMinimizeMstscax1();

  // The launcher's messages (launcher_messages.cpp); each answers 1.
  LRESULT onFullScreenMsg(WPARAM wParam, LPARAM lParam);
  LRESULT onFullScreenMsg1(WPARAM wParam, LPARAM lParam);
  LRESULT onMinimizeMsg(WPARAM wParam, LPARAM lParam);

 protected:
  BOOL OnInitDialog() override;
  // Swallows Escape, so that it never cancels the dialog.
  BOOL PreTranslateMessage(MSG* message) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnControlEvent(int controlId, DISPID id, DISPPARAMS* params) override;

 private:
  // Properties a to s of the slot, in order.
  void SetSlotProperties();
  void OnTimer(UINT_PTR id);
  void OnClose();
  // Draws the icon of a minimized dialog; false when the dialog is not minimized.
  bool PaintMinimized();
  // Puts the dialog at the top of the always-on-top order, hidden.
  void HideOnTop();
  // The launcher hears of a connection that ended, as after a disconnect, before the process
  // ends by another way.
  void ReportEnd();
  // Deletes the slot's stored password when "isRemeberPwd" is the number 0.
  void ForgetStoredPasswordUnlessRemembered();

  HICON icon_;
  CMstscax1 mstscax1_;
  // The control's advanced-settings object, held from initialisation to destruction.
  DispatchDriver advancedSettings_;
  char caption_[OSTRA_PATH_SIZE + 16] = {0};
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  char programFolder_[OSTRA_PATH_SIZE] = {0};
  char languageFile_[16] = {0};
  char animationPath_[OSTRA_PATH_SIZE] = {0};
  bool vistaOrLater_ = false;
  bool connected_ = false;
};
