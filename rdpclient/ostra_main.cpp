// OstraClient.exe: the remote-desktop client for one slot of the launcher, named by the last
// character of its command line.
#include <windows.h>

#include "ostra_app.h"

COstraClientApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunDialogApp(&theApp); }
