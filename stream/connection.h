// Start of the stream core: the process-wide inputs the application fills before the start,
// the core's copies of the application's callback tables, the connection stages with their
// teardown, and the once-only report of a fatal connection error.
#pragma once

#include <windows.h>

#include "callbacks.h"

// --- Inputs, filled by the application before LiStartConnection and not changed afterwards.
extern char g_serverAddress[32];          // host name or dotted IPv4 address, zero-terminated
extern char g_accessString[32];           // sent unchanged in the stream-start packet
extern unsigned int g_controlPort;        // low 16 bits used
extern unsigned int g_videoPort;
extern unsigned int g_audioPort;
extern int g_screenWidth;
extern int g_screenHeight;
extern ConnectionListenerCallbacks* g_listenerTable;
extern DecoderRendererCallbacks* g_decoderTable;
extern AudioRendererCallbacks* g_audioTable;
extern void* g_renderContext;
extern int g_renderFlags;
extern HWND g_launcherWnd;

// --- The core's copies: taken whole by LiStartConnection, the only tables the core calls.
extern ConnectionListenerCallbacks g_listener;   // slot connectionEnded is the core's own
extern DecoderRendererCallbacks g_decoderCallbacks;
extern AudioRendererCallbacks g_audioCallbacks;
extern ConnListenerConnectionEnded g_clientTerminatedCallback;  // the application's

// --- Core state.
extern int g_connectionStage;  // last completed stage, 0 while none
// Who set g_connectionTerminating, so that a report that could not be delivered clears only
// its own mark and never one that the teardown set.
enum {
  CONNECTION_TERMINATING_CLEAR = 0,
  CONNECTION_TERMINATING_BY_STOP = 1,
  CONNECTION_TERMINATING_BY_REPORT = 2,
};
extern volatile LONG g_connectionTerminating;  // non-zero: further fatal reports are dropped
extern volatile LONG g_connectionStopping;     // set by the teardown; ends control-stream waits
extern volatile int g_terminationError;        // the error of the report that got through

// Runs every stage in order and reports each through the listener table; 0 when all
// completed, otherwise the failing stage's error after the completed stages were undone.
int LiStartConnection(int hevcAllowed);

// Undoes the completed stages from the last down; only after a failed stage.
void StopConnection(void);

// The core's connectionEnded: the first report after the start reaches the application once,
// from a thread of its own; the caller never waits for the application.
void InternalConnectionTerminated(int error);
void TerminationThreadProc(void* context);

// Name check of g_serverAddress: 0, the resolver's error, or -1 for no address. Only logs.
int ResolveHostName(void);
