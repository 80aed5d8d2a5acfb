// The control stream's requests about the video: the loss report every 50 ms and the IDR
// request when a key frame is needed. The video threads only raise idrFrameRequired and
// signal invalidateRefFramesEvent; the invalidation thread turns that into an IDR request,
// so they never wait for the control stream. Stage 4 makes the state ready before any of
// these threads exists; stage 8 starts the two request threads.
#pragma once

#include <stdint.h>

#include <windows.h>

#include "platform.h"

extern HANDLE invalidateRefFramesEvent;        // manual reset; signalled after idrFrameRequired
extern volatile LONG idrFrameRequired;         // 1: the next wake-up sends an IDR request
extern volatile int g_lastGoodFrameNumber;     // written by the depacketizer
extern volatile int g_lastSeenFrameNumber;
extern volatile LONG g_controlStreamStopping;  // the request threads end once it is set

// The two request threads, owned by StartControlStream and StopControlStream.
extern PltThread g_lossStatsThread;
extern PltThread g_invalidateRefFramesThread;

// 0, or -1 when the event cannot be made: without it the invalidation thread would spin on a
// null handle, so the connection must not go on.
int InitializeControlStream(void);
void CleanupControlStream(void);

// Stage 8: starts both request threads. 0, or -1 with nothing left running.
int StartControlStream(void);
// Stage 8 undone: ends both threads and waits for them. Always 0.
int StopControlStream(void);

// Thread bodies; `context` is the thread's own PltThread, whose stop flag they poll.
void LossStatsThreadProc(void* context);
void InvalidateRefFramesThreadProc(void* context);

// Builds and sends one IDR request from g_lastSeenFrameNumber, while the stream is usable.
// Any thread (the invalidation thread, and the window procedure on Ctrl+F5).
void SendIdrRequest(void);

// Asks for an IDR frame; the invalidation thread sends it.
void QueueReferenceFrameInvalidation(void);

// Fill a whole packet (CONTROL_PACKET_LOSS_REPORT.size and CONTROL_PACKET_IDR_REQUEST.size
// bytes) in place.
void FillLossReportPacket(uint8_t* packet, int lastGoodFrameNumber);
void FillIdrRequestPacket(uint8_t* packet, int lastSeenFrameNumber);
