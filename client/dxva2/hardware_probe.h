// The start-up question to the graphics driver: which DXVA2 decoders it offers. The answer
// decides whether video is decoded in hardware and whether HEVC may be offered to the host.
#pragma once

// 1 while DXVA2 decoding is possible: set by the probe, cleared when the decoder cannot be set
// up on the hardware or the stream's codec has no hardware decoder here.
extern int g_hwDecode;

// 1 when the start-up probe found the hardware HEVC decoder (Main10), else 0; WinMain keeps
// the probe's result here.
extern int g_hevcDecodable;

// Asks the driver through a throw-away Direct3D 9 device on g_mainWnd: sets g_hwDecode to 1
// when it offers HEVC Main10 or one of the H.264 decoders, and returns 1 when HEVC Main10 is
// among them. Anything that cannot be had gives g_hwDecode 0 and result 0. Leaves nothing alive.
// Called once, on the main thread, before the stream core starts.
int ProbeDxva2Support(void);
