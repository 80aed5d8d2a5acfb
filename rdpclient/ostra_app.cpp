/*
 * Initialises common controls and control containment, reads the slot number into the global
 * inIniloca, then runs the client dialog modally until it ends.
 */
#include "ostra_app.h"

#include <windows.h>
#include <commctrl.h>

#include "ostra_dialog.h"
#include "slot_settings.h"

BOOL COstraClientApp::InitInstance() {
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = 8;
  controls.dwICC = 0xFF;
  InitCommonControlsEx(&controls);
  // The remote-desktop control cannot be hosted without it.
  EnableControlContainer();

  inIniloca = SlotNumberFromCommandLine(GetCommandLineA());

  COstraClientDlg dialog;
  dialog.DoModal();
  return FALSE;
}
