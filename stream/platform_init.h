// The socket layer under every socket of the core and of ENet.
#pragma once

// Winsock 2.0; 0 or the start call's own error code.
int InitializePlatform(void);
// Winsock down, then ENet's own share of it.
void CleanupPlatform(void);
