/*
 * The cursor-push channel's thread. It holds g_arrowPushBuffer for its run and connects through
 * the shared side-channel helpers. It then loops: it requests the cursor, installs each body that
 * arrives, and reconnects after a disconnect or a channel that no longer serves. Once the buffer
 * exists, every exit frees it; only the normal end also clears g_arrowPushConnected and drops the
 * host.
 */
#include "arrow_push_proc.h"

#include <stdlib.h>

#include "arrow_push_channel.h"
#include "control_packet.h"
#include "enet_channel.h"
#include "log_file.h"
#include "pushed_cursor.h"
#include "side_channel_failure.h"
#include "side_channel_packet.h"

namespace {

const DWORD kRequestPauseMs = 15;

void FreeBuffer(void) {
  free(g_arrowPushBuffer);
  g_arrowPushBuffer = nullptr;
  g_arrowPushLength = 0;
}

}  // namespace

DWORD WINAPI ArrowPushProc(LPVOID) {
  OnLogMessage("ArrowPushProc start \n");
  g_arrowPushBuffer = static_cast<unsigned char*>(malloc(ARROW_PUSH_BODY_CAPACITY));
  if (g_arrowPushBuffer == nullptr) {
    OnLogMessage("ArrowPushProc exit(-1) \n");
    return static_cast<DWORD>(-1);
  }
  // A new run forgets the previous body, so the first image that arrives is built even when it
  // equals the last one.
  ForgetPushedCursorBody();

  SideChannel* channel = &g_arrowPushChannel;
  // When the tries fail, a stop that came meanwhile ends the thread with 0; otherwise
  // AskAfterFailedConnects is called and the thread returns -1.
  if (!ConnectSideChannel(channel)) {
    FreeBuffer();
    if (!SideChannelRunning(channel)) {
      OnLogMessage("ArrowPushProc exit(0)");
      return 0;
    }
    OnLogMessage("ArrowPushProc exit(-1) \n");
    AskAfterFailedConnects(NETWORK_BOX_CURSOR_CHANNEL);
    return static_cast<DWORD>(-1);
  }

  // Each request follows a pause of kRequestPauseMs; a false result from the pause is the normal
  // way out of the loop.
  while (PauseSideChannel(channel, kRequestPauseMs)) {
    uint8_t* request = static_cast<uint8_t*>(malloc(CONTROL_PACKET_CURSOR_REQUEST.size));
    if (request == nullptr) {
      OnLogMessage("PARROR_PUSH_PACKET malloc failed, pPacket is NULL \n");
      // A failed allocation skips only this request; the pause still comes before the next one.
      continue;
    }
    WriteCursorRequest(request);
    int result = RequestArrowPush(request, CONTROL_PACKET_CURSOR_REQUEST.size);
    free(request);
    // Only 0 means a new body is in the buffer; every other code leaves the cursor as it is.
    if (result == 0) {
      MakeAndInstallPushedCursor(g_arrowPushBuffer, g_arrowPushLength);
    } else if (result == -1) {
      OnLogMessage("ArrowPushProc()  enet disconnect \n");
      ReconnectSideChannel(channel);
    } else if (g_arrowPushConnected == 0 || result == ENET_CHANNEL_SERVICE_FAILED) {
      // A reconnect that failed, or a socket that no longer serves: without another try the
      // cursor would stay as it is for the rest of the session. One try a second at most.
      ReconnectSideChannel(channel);
    }
  }

  // The flag is cleared before the host is dropped, so it never reads 1 for a host that is gone.
  InterlockedExchange(&g_arrowPushConnected, 0);
  DropSideChannelHost(channel);
  FreeBuffer();
  OnLogMessage("ArrowPushProc exit(0)");
  return 0;
}
