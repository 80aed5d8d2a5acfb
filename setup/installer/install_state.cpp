/*
 * Defines the installer's shared state and two stop checks that treat a missing stop event as
 * never set. The check polls without waiting, and the pause waits on the event in place of
 * sleeping.
 */
#include "install_state.h"

wchar_t g_installPath[INSTALL_PATH_CHARS] = {0};
wchar_t g_rootPath[INSTALL_PATH_CHARS] = {0};
wchar_t g_sourcePath[INSTALL_PATH_CHARS] = {0};

volatile LONG copys = 0;
volatile LONG files = 0;
volatile LONG folders = 0;

volatile LONG g_installOk = 1;
volatile LONG g_installCopied = 0;
HANDLE g_installDoneEvent = nullptr;
HANDLE g_installStopEvent = nullptr;
HWND g_hMainWnd = nullptr;

wchar_t g_appDataDir[INSTALL_PATH_CHARS] = {0};

bool InstallStopRequested(void) {
  return g_installStopEvent != nullptr && WaitForSingleObject(g_installStopEvent, 0) == WAIT_OBJECT_0;
}

bool PauseUnlessStopped(DWORD ms) {
  if (g_installStopEvent == nullptr) {
    Sleep(ms);
    return false;
  }
  return WaitForSingleObject(g_installStopEvent, ms) == WAIT_OBJECT_0;
}
