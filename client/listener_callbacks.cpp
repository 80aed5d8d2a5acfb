#include "listener_callbacks.h"

#include <windows.h>
#include <stdio.h>

#include "log_file.h"

// The connection-state slots only leave a trace in the log: a connection the core reports
// as ended keeps the client running until it is told to stop.
void OnStageStarting(int stage) { OnLogMessage("callback11\n"); }
void OnStageComplete(int stage) { OnLogMessage("callback12\n"); }
void OnStageFailed(int stage, int error) { OnLogMessage("callback13\n"); }
void OnConnectionStarted(void) { OnLogMessage("callback14\n"); }
void OnConnectionTerminated(int error) { OnLogMessage("callback15\n"); }
void OnListenerSlot5(void) { OnLogMessage("callback16\n"); }
void OnListenerSlot6(void) { OnLogMessage("callback17\n"); }

// "出错:0x%x。" in code page 936: the box is shown with the narrow API, so the text is
// read in the system's ANSI code page, which is 936 on the machines the client serves.
static const char kErrorCodeFormatGbk[] = "\xB3\xF6\xB4\xED:0x%x\xA1\xA3";

void ShowErrorCode(int code) {
  if (code == 0) return;
  char text[64];
  snprintf(text, sizeof text, kErrorCodeFormatGbk, static_cast<unsigned int>(code));
  MessageBoxA(nullptr, text, "Error", MB_OK);
}

ConnectionListenerCallbacks g_clientListenerCallbacks = {
    OnStageStarting,  OnStageComplete, OnStageFailed, OnConnectionStarted,
    OnConnectionTerminated, OnListenerSlot5, OnListenerSlot6, OnLogMessage,
    ShowErrorCode,    nullptr,
};
