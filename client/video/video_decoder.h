// The client's decoder table: the core hands every assembled frame to VideoDecoderSubmit,
// which keeps a key-frame gate of its own and passes accepted frames to the render thread
// through the frame hand-over.
#pragma once

#include <windows.h>

#include "callbacks.h"

struct DecodeUnit;

// No direct submission: the core calls `submit` from its video decoder thread.
extern DecoderRendererCallbacks g_clientDecoderCallbacks;

int VideoDecoderSetup(int videoFormat, int width, int height, int frameRate, void* renderContext,
                      int renderFlags);
void VideoDecoderStart(void);
// The core stops its video: a submit waiting for the render thread stops waiting.
void VideoDecoderStop(void);
void VideoDecoderCleanup(void);
// 0: the frame was handed over or dropped silently; -1: the core is to request a key frame.
// Waits while the render thread has not yet taken the frame before it (see frame_handover.h).
int VideoDecoderSubmit(DecodeUnit* unit);

// The gate, touched only by the submitting thread (tests reset it between cases).
extern int g_firstIdrReceived;       // 1 once the first key frame has passed, for good
extern int g_waitingForIdr;          // 1 while the gate waits for a key frame
extern int g_idrWaitDrops;           // frames dropped silently while waiting
extern unsigned int g_lastFrameNumber;  // last frame that passed the gate; 0 = none

// The bitrate the client asks for once the first key frame has arrived, in Mbit/s.
enum { FIRST_FRAME_BITRATE_MBPS = 6 };

// Drops counted while waiting before the gate asks for a key frame again.
enum { IDR_WAIT_DROPS_BEFORE_REQUEST = 5 };
