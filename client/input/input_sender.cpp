#include "input_sender.h"

#include <stdlib.h>

#include "control_packet.h"
#include "control_stream.h"
#include "input_packets.h"
#include "log_file.h"
#include "test_settings.h"

InputSenderSeams g_inputSenderSeams = {SendEnetMessageLocked, CreateThread};

namespace {

struct QueuedPacket {
  QueuedPacket* next;
  uint8_t* packet;
  short length;
};

SRWLOCK g_lock = SRWLOCK_INIT;
// Under g_lock. Ups may stand beyond the queue's size, so the queue is a list.
QueuedPacket* g_first = nullptr;
QueuedPacket* g_last = nullptr;
int g_size = 0;
// Packets have been dropped since the queue was last empty.
bool g_overflowing = false;
bool g_stopping = false;
HANDLE g_thread = nullptr;
// Auto-reset: something was queued, or the stop.
HANDLE g_wakeUp = nullptr;

// Appends under g_lock.
void Append(QueuedPacket* entry) {
  entry->next = nullptr;
  if (g_last != nullptr) {
    g_last->next = entry;
  } else {
    g_first = entry;
  }
  g_last = entry;
  g_size++;
}

QueuedPacket* Pop() {
  AcquireSRWLockExclusive(&g_lock);
  QueuedPacket* entry = g_first;
  if (entry != nullptr) {
    g_first = entry->next;
    if (g_first == nullptr) g_last = nullptr;
    g_size--;
  }
  // The sender has caught up: a later overflow is a new one.
  if (g_size == 0) g_overflowing = false;
  ReleaseSRWLockExclusive(&g_lock);
  return entry;
}

bool Stopping() {
  AcquireSRWLockShared(&g_lock);
  bool stopping = g_stopping;
  ReleaseSRWLockShared(&g_lock);
  return stopping;
}

void SendQueued() {
  while (QueuedPacket* entry = Pop()) {
    DWORD pause = InputSendPauseMs();
    if (pause > 0) Sleep(pause);
    g_inputSenderSeams.sendEnetMessageLocked(entry->length, entry->packet);
    free(entry->packet);
    free(entry);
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

void QueueBuilt(uint8_t* packet, short length, InputPacketLoss loss, const char* unbuiltText) {
  if (packet == nullptr) {
    OutputDebugStringA(unbuiltText);
    return;
  }
  QueueInputPacket(packet, length, loss);
}

}  // namespace

bool StartInputSender(void) {
  AcquireSRWLockExclusive(&g_lock);
  if (!g_stopping && g_thread == nullptr) {
    if (g_wakeUp == nullptr) g_wakeUp = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_wakeUp != nullptr) {
      g_thread = g_inputSenderSeams.createThread(nullptr, 0, InputSenderProc, nullptr, 0, nullptr);
    }
  }
  bool running = g_thread != nullptr && !g_stopping;
  ReleaseSRWLockExclusive(&g_lock);
  return running;
}

void QueueInputPacket(uint8_t* packet, short length, InputPacketLoss loss) {
  if (packet == nullptr) return;
  QueuedPacket* entry = static_cast<QueuedPacket*>(malloc(sizeof(QueuedPacket)));
  bool queued = false, firstDrop = false;
  AcquireSRWLockExclusive(&g_lock);
  bool running = g_thread != nullptr && !g_stopping;
  bool direct = g_thread == nullptr && !g_stopping;
  if (running && entry != nullptr &&
      (loss == INPUT_ALWAYS_QUEUED || g_size < INPUT_SENDER_QUEUE_SIZE)) {
    entry->packet = packet;
    entry->length = length;
    Append(entry);
    queued = true;
  } else if (running && entry != nullptr) {
    firstDrop = !g_overflowing;
    g_overflowing = true;
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (queued) {
    SetEvent(g_wakeUp);
    return;
  }
  free(entry);
  // No thread to send it: it goes now, from the thread that made it, so that input still
  // reaches the host, in order.
  if (direct) g_inputSenderSeams.sendEnetMessageLocked(length, packet);
  free(packet);
  if (firstDrop) OnLogMessage("input queue full, key and button downs and mouse moves dropped \n");
}

void SendKeyboardInput(int action, int virtualKey) {
  QueueBuilt(GetKeyboardPacket(action, virtualKey), CONTROL_PACKET_KEYBOARD.size,
             action == INPUT_KEY_DOWN ? INPUT_DROPPED_WHEN_FULL : INPUT_ALWAYS_QUEUED,
             "Enet or packet is NULL \n");
}

void SendMouseButtonInput(int x, int y, int button, int action) {
  QueueBuilt(GetMouseButtonPacket(x, y, button, action), CONTROL_PACKET_MOUSE_BUTTON.size,
             action == INPUT_MOUSE_BUTTON_DOWN ? INPUT_DROPPED_WHEN_FULL : INPUT_ALWAYS_QUEUED,
             "Send mouse input failed Enet or Packet is NULL\n");
}

void SendMouseMoveAbsInput(int x, int y) {
  QueueBuilt(GetMouseMoveAbsPacket(x, y), CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE.size,
             INPUT_DROPPED_WHEN_FULL, "GetMouseMoveAbsPacket failed, packet is NULL \n");
}

void SendMouseWheelInput(int firstValue, int secondValue) {
  QueueBuilt(GetMouseWheelPacket(firstValue, secondValue), CONTROL_PACKET_MOUSE_WHEEL.size,
             INPUT_ALWAYS_QUEUED, "PMOUSE_WHEEL_PACKET malloc faile, packet is NULL \n");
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
