// Process-wide state of the streaming client that WinMain fills at start and the window and the
// launcher commands read. What the stream core reads (host, access string, ports, screen size,
// callback tables, launcher window) lives in the core's connection.h.
#pragma once

#include <windows.h>

#include "launch_data.h"

extern HINSTANCE g_hInstance;

// The launch record as GetKestrioData handed it over, copied at once.
extern ClientLaunchData g_clientLaunchData;
// The side channels' ports from the launch record.
extern unsigned int g_networkDelayPort;
extern unsigned int g_arrowPushPort;

// 1 when the start-up probe found the hardware HEVC decoder (Main10), else 0.
extern int g_hevcDecodable;

// 1 in 3D game mode (relative mouse moves from the mouse thread), 0 in 2D (absolute moves from
// the window). Only a confirmed game-mode switch changes it.
extern volatile LONG g_gameMode3D;
