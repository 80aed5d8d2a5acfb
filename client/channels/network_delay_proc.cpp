/*
 * The network-delay channel's thread. It connects, then alternates a delay probe and a
 * server-operation poll, with a pause of kCyclePauseMs after each, until the channel stops. A
 * failed probe, or a poll that found the peer gone, brings one reconnect. EndThread clears the
 * connected flag and drops the host.
 */
#include "network_delay_proc.h"

#include <string.h>

#include "log_file.h"
#include "network_delay_channel.h"
#include "server_operations.h"
#include "side_channel_failure.h"
#include "side_channel_packet.h"

namespace {

const DWORD kCyclePauseMs = 1000;

DWORD EndThread(void) {
  InterlockedExchange(&g_networkDelayConnected, 0);
  DropSideChannelHost(&g_networkDelayChannel);
  OnLogMessage("NetworkDelayProc return 0 \n");
  return 0;
}

}  // namespace

DWORD WINAPI NetworkDelayProc(LPVOID) {
  OnLogMessage("NetworkDelayProc start \n");
  SideChannel* channel = &g_networkDelayChannel;
  if (!ConnectSideChannel(channel)) {
    if (!SideChannelRunning(channel)) return EndThread();
    OnLogMessage("NetworkDelayProc exit(-1) \n");
    AskAfterFailedConnects(NETWORK_BOX_NETWORK_DELAY_CHANNEL);
    return static_cast<DWORD>(-1);
  }

  unsigned char reply[SERVER_OPERATION_REPLY_CAPACITY];
  memset(reply, 0, sizeof reply);
  while (SideChannelRunning(channel)) {
    int delay = GetNetWorkDelay();
    if (delay < 0) {
      OnLogMessage("GetNetWorkDelay() error or timeout \n");
      // The failed probe's negative code still reaches ReportNetworkDelay, which posts nothing for
      // it.
      ReconnectSideChannel(channel);
    }
    ReportNetworkDelay(delay);
    if (!PauseSideChannel(channel, kCyclePauseMs)) break;

    int replyLength = 0;
    if (GetSpecialOperation(reply, &replyLength) == -1) {
      OnLogMessage("GetSpecialOperation() disconnect \n");
      ReconnectSideChannel(channel);
    } else {
      if (replyLength > 0) ActOnServerOperation(reply, replyLength);
      // Cleared after each poll, so a shorter next reply never carries bytes of the previous one.
      memset(reply, 0, sizeof reply);
    }
    if (!PauseSideChannel(channel, kCyclePauseMs)) break;
  }
  return EndThread();
}
