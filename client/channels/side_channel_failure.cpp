#include "side_channel_failure.h"

#include <windows.h>
#include <stdlib.h>

#include "client_shutdown.h"
#include "kestrio_exit_codes.h"

void AskAfterFailedConnects(NetworkConditionBox box) {
  if (ShowNetworkConditionBox(box) != IDOK) return;
  ShutdownClient();
  exit(KESTRIO_EXIT_SIDE_CHANNEL_QUIT);
}
