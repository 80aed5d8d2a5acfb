#include <windows.h>

#include "arrow_push_channel.h"
#include "log_file.h"
#include "network_delay_channel.h"
#include "side_channel.h"

namespace {

void AskToStop(SideChannel* channel) {
  InterlockedExchange(channel->run, 0);
  InterlockedExchange(channel->connected, 0);
  if (channel->wake != nullptr) SetEvent(channel->wake);
}

void AwaitEnd(SideChannel* channel, const char* name) {
  HANDLE thread = *channel->thread;
  if (thread == nullptr || channel->threadId == GetCurrentThreadId()) return;
  if (WaitForSingleObject(thread, SIDE_CHANNEL_STOP_WAIT_MS) != WAIT_OBJECT_0) {
    // Held by its own question to the user: it ends with the process.
    OnLogMessage("%s did not end within %d ms \n", name, SIDE_CHANNEL_STOP_WAIT_MS);
    return;
  }
  CloseHandle(thread);
  *channel->thread = nullptr;
}

}  // namespace

void StopSideChannels(void) {
  // Both are asked first, so that they wind down side by side.
  AskToStop(&g_arrowPushChannel);
  AskToStop(&g_networkDelayChannel);
  AwaitEnd(&g_arrowPushChannel, "ArrowPushProc");
  AwaitEnd(&g_networkDelayChannel, "NetworkDelayProc");
}
