// What the client tells the launcher and the user when its start goes wrong: every start-up
// message box text and the notice that goes before a given-up start.
#pragma once

#include <windows.h>

enum StartFailure {
  // The shared-data library does not report the interface version the client was built for.
  START_FAILURE_WRONG_VERSION,
  // The stream core did not start, or there was no launch data to start it with; the box
  // shows the code.
  START_FAILURE_CONNECT,
  START_FAILURE_VIDEO_DECODER,  // InitDxVideoDecoRender failed
  START_FAILURE_RENDER_THREAD,  // StartDxVideoThread failed
  START_FAILURE_AUDIO_THREAD,   // the AudioDecodeProc thread could not be created
};

// The code the connect-failure box shows when GetKestrioData handed over no record.
enum { START_ERROR_NO_LAUNCH_DATA = 0x6001 };

// Posts CLIENT_STATE_START_FAILED to `noticeTarget` (dropped when null) first, so that the
// launcher knows before the user answers; then shows the failure's system-modal box owned by
// `owner` (null: no owner) and returns when the user has closed it. `code` is shown by
// START_FAILURE_CONNECT only. Returns the exit code that ends the process.
int GiveUpStart(StartFailure failure, HWND noticeTarget, HWND owner, int code);

// The box for a shared-data library that knows no launcher window; the client goes on.
void WarnNoLauncherWindow(HWND owner);

// The boxes for a mouse capture that could not be set up (InitDirectInput) or whose thread
// did not start; the client goes on without relative mouse input.
void WarnInputSetupFailed(HWND owner);
void WarnMouseThreadFailed(HWND owner);
