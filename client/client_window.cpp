/*
 * Defines the streaming window's handle, which starts out null.
 */
#include "client_window.h"

HWND g_mainWnd = nullptr;
