// Packets from the keyboard hook to the host. The hook must return at once (Windows removes a
// low-level hook that keeps it waiting, and from then on no key reaches the host), so it only
// queues here; this one thread sends the packets in the order they were queued, each under
// g_controlEnetMutex, and frees every packet whether it was sent or not.
#pragma once

#include <windows.h>
#include <stdint.h>

enum {
  // Far more than anyone types while one send is under way.
  INPUT_SENDER_QUEUE_SIZE = 256,
};

// Starts the sender thread unless it runs. False when it cannot be started (or was stopped).
bool StartInputSender(void);

// Takes `packet` (malloc) and its first `length` bytes to send, whatever happens: queued, or
// freed at once when the sender does not run or its queue is full.
void QueueInputPacket(uint8_t* packet, short length);

// Queues the keyboard packet of `action` (INPUT_KEY_DOWN or INPUT_KEY_UP) and the key.
void QueueKeyboardInput(int action, int virtualKey);

// Sends what is queued, then ends the thread, waiting up to `waitMs`. Packets queued later
// are freed at once. True when the thread ended (or never ran).
bool StopInputSender(DWORD waitMs);

// The send itself; tests watch it.
struct InputSenderSeams {
  int (*sendEnetMessageLocked)(short length, const void* data);
};
extern InputSenderSeams g_inputSenderSeams;
