#include "input_sender.h"

#include <stdlib.h>

#include "control_packet.h"
#include "control_stream.h"
#include "input_packets.h"

InputSenderSeams g_inputSenderSeams = {SendEnetMessageLocked};

namespace {

struct QueuedPacket {
  uint8_t* packet;
  short length;
};

SRWLOCK g_lock = SRWLOCK_INIT;
// Under g_lock.
QueuedPacket g_queue[INPUT_SENDER_QUEUE_SIZE];
int g_head = 0;
int g_size = 0;
bool g_stopping = false;
HANDLE g_thread = nullptr;
// Auto-reset: something was queued, or the stop.
HANDLE g_wakeUp = nullptr;

bool Pop(QueuedPacket* entry) {
  AcquireSRWLockExclusive(&g_lock);
  bool have = g_size > 0;
  if (have) {
    *entry = g_queue[g_head];
    g_head = (g_head + 1) % INPUT_SENDER_QUEUE_SIZE;
    g_size--;
  }
  ReleaseSRWLockExclusive(&g_lock);
  return have;
}

bool Stopping() {
  AcquireSRWLockShared(&g_lock);
  bool stopping = g_stopping;
  ReleaseSRWLockShared(&g_lock);
  return stopping;
}

void SendQueued() {
  QueuedPacket entry;
  while (Pop(&entry)) {
    g_inputSenderSeams.sendEnetMessageLocked(entry.length, entry.packet);
    free(entry.packet);
  }
}

DWORD WINAPI InputSenderProc(LPVOID) {
  for (;;) {
    WaitForSingleObject(g_wakeUp, INFINITE);
    bool stopping = Stopping();
    // What was queued before the stop still goes, in order.
    SendQueued();
    if (stopping) return 0;
  }
}

}  // namespace

bool StartInputSender(void) {
  AcquireSRWLockExclusive(&g_lock);
  if (!g_stopping && g_thread == nullptr) {
    if (g_wakeUp == nullptr) g_wakeUp = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_wakeUp != nullptr) g_thread = CreateThread(nullptr, 0, InputSenderProc, nullptr, 0, nullptr);
  }
  bool running = g_thread != nullptr && !g_stopping;
  ReleaseSRWLockExclusive(&g_lock);
  return running;
}

void QueueInputPacket(uint8_t* packet, short length) {
  if (packet == nullptr) return;
  AcquireSRWLockExclusive(&g_lock);
  bool queued = g_thread != nullptr && !g_stopping && g_size < INPUT_SENDER_QUEUE_SIZE;
  if (queued) {
    g_queue[(g_head + g_size) % INPUT_SENDER_QUEUE_SIZE] = {packet, length};
    g_size++;
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (queued) {
    SetEvent(g_wakeUp);
  } else {
    free(packet);
  }
}

void QueueKeyboardInput(int action, int virtualKey) {
  uint8_t* packet = GetKeyboardPacket(action, virtualKey);
  if (packet == nullptr) {
    OutputDebugStringA("Enet or packet is NULL \n");
    return;
  }
  QueueInputPacket(packet, CONTROL_PACKET_KEYBOARD.size);
}

bool StopInputSender(DWORD waitMs) {
  AcquireSRWLockExclusive(&g_lock);
  g_stopping = true;
  HANDLE thread = g_thread;
  g_thread = nullptr;
  ReleaseSRWLockExclusive(&g_lock);
  if (thread == nullptr) return true;
  SetEvent(g_wakeUp);
  bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}
