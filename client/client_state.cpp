/*
 * Defines the launch data, side-channel ports, decoder probe result and game-mode flag.
 */
#include "client_state.h"

HINSTANCE g_hInstance = nullptr;
ClientLaunchData g_clientLaunchData;
unsigned int g_networkDelayPort = 0;
unsigned int g_arrowPushPort = 0;
int g_hevcDecodable = 0;
volatile LONG g_gameMode3D = 0;
