#include "client_shutdown.h"

#include <windows.h>

#include <stdlib.h>

#include "audio_threads.h"
#include "channels/side_channel.h"
#include "connection.h"
#include "control_packet.h"
#include "control_stream.h"
#include "input_sender.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "mouse_capture.h"
#include "option_worker.h"
#include "render_thread.h"
#include "statistics/statistics_run.h"
#include "timer_resolution.h"

namespace {

enum ShutdownState { SHUTDOWN_IDLE, SHUTDOWN_RUNNING, SHUTDOWN_DONE };

SRWLOCK g_shutdownLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_shutdownDone = CONDITION_VARIABLE_INIT;
ShutdownState g_shutdownState = SHUTDOWN_IDLE;  // under g_shutdownLock
DWORD g_shutdownThread = 0;                      // under g_shutdownLock

// Services the control stream until the host has acknowledged everything reliable sent to it,
// at most `timeoutMs`. The caller holds the control-stream mutex. Needed before a disconnect:
// a host that reads the disconnect together with data it has not yet handed over drops that data.
void AwaitAcknowledgementLocked(DWORD timeoutMs) {
  ENetHost* host = g_controlHost;
  ENetPeer* peer = g_controlPeer;
  if (host == nullptr || peer == nullptr) return;
  DWORD start = GetTickCount();
  while (peer->state == ENET_PEER_STATE_CONNECTED && peer->reliableDataInTransit > 0 &&
         GetTickCount() - start < timeoutMs) {
    ENetEvent event;
    int result = enet_host_service(host, &event, 10);
    if (result < 0 || (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)) return;
    if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
}

// Tells the host that the client goes, without waiting for an answer, but making sure it is
// received before the stream closes.
void SendQuitOption(void) {
  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_CLIENT_QUIT, 0);
  if (packet == nullptr) {
    OnLogMessage("GetSpecialOptionPacket malloc faield, packet is NULL \n");
    return;
  }
  if (g_controlConnected != 0 && LockControlStream()) {
    if (SendEnetMessage(packet, CONTROL_PACKET_SPECIAL_OPTION.size)) {
      AwaitAcknowledgementLocked(QUIT_OPTION_DELIVERY_WAIT_MS);
    }
    UnlockControlStream();
  }
  free(packet);
}

void RunShutdownSteps(void) {
  StopSideChannels();
  StopStatisticsThreads();
  // Both audio threads end and DirectSound is released: a playback thread that outlived the
  // shut-down would keep playing its looping buffer.
  if (!StopAudioThreads(SHUTDOWN_THREAD_WAIT_MS)) OnLogMessage("audio threads did not end \n");
  StopDxVideoThread(SHUTDOWN_RENDER_WAIT_MS);
  ReleaseDirectInput();
  // Keys typed before the quit still reach the host before the quit option; no game-mode or
  // bitrate request starts after it.
  StopInputSender(SHUTDOWN_THREAD_WAIT_MS);
  BeginOptionWorkerStop();
  SendQuitOption();
  // Clears g_controlConnected, then closes and destroys the host under the control-stream
  // mutex: a sender that found the stream usable just before finishes its send first, and
  // a request waiting for the host's reply gives up.
  ShutdownControlStream();
  StopOptionWorker(SHUTDOWN_THREAD_WAIT_MS);
  // Every thread that needed the short waits has ended.
  RestoreTimerResolution();
  PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED);
}

}  // namespace

void ShutdownClient(void) {
  DWORD self = GetCurrentThreadId();
  AcquireSRWLockExclusive(&g_shutdownLock);
  if (g_shutdownState == SHUTDOWN_IDLE) {
    g_shutdownState = SHUTDOWN_RUNNING;
    g_shutdownThread = self;
    ReleaseSRWLockExclusive(&g_shutdownLock);

    RunShutdownSteps();

    AcquireSRWLockExclusive(&g_shutdownLock);
    g_shutdownState = SHUTDOWN_DONE;
    ReleaseSRWLockExclusive(&g_shutdownLock);
    WakeAllConditionVariable(&g_shutdownDone);
    return;
  }
  // Re-entered from a modal loop inside the steps: the outer call finishes them.
  if (g_shutdownState == SHUTDOWN_RUNNING && g_shutdownThread == self) {
    ReleaseSRWLockExclusive(&g_shutdownLock);
    return;
  }
  while (g_shutdownState != SHUTDOWN_DONE) {
    SleepConditionVariableSRW(&g_shutdownDone, &g_shutdownLock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&g_shutdownLock);
}

void QuitClient(void) {
  ShutdownClient();
  PostQuitMessage(0);
}

bool ShutdownBegun(void) {
  AcquireSRWLockShared(&g_shutdownLock);
  bool begun = g_shutdownState != SHUTDOWN_IDLE;
  ReleaseSRWLockShared(&g_shutdownLock);
  return begun;
}
