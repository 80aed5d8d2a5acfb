#include "side_channel_failure.h"

#include <windows.h>

#include "client_shutdown.h"
#include "kestrio_exit_codes.h"
#include "process_end.h"

namespace {
volatile LONG g_exiting = 0;
}

void AskAfterFailedConnects(NetworkConditionBox box) {
  if (ShowNetworkConditionBox(box) != IDOK) return;
  ShutdownClient();
  // Both channels may ask at once and both be answered with OK: the first ends the process,
  // the later thread waits for that end.
  if (InterlockedExchange(&g_exiting, 1) != 0) {
    for (;;) Sleep(INFINITE);
  }
  EndProcess(KESTRIO_EXIT_SIDE_CHANNEL_QUIT);
}
