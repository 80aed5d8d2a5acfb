// State shared by the video threads, which raise key-frame requests, and the control stream's
// request threads, which serve them. Made ready before any of those threads exists.
#pragma once

#include <windows.h>

extern HANDLE invalidateRefFramesEvent;        // manual reset; signalled after idrFrameRequired
extern volatile LONG idrFrameRequired;         // 1: the next wake-up sends an IDR request
extern volatile int g_lastGoodFrameNumber;     // written by the depacketizer
extern volatile int g_lastSeenFrameNumber;
extern volatile LONG g_controlStreamStopping;  // the request threads end once it is set

// 0, or -1 when the event cannot be made: without it the invalidation thread would spin on a
// null handle, so the connection must not go on.
int InitializeControlStream(void);
void CleanupControlStream(void);
