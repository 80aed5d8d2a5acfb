// Input packets on their way to the host. The keyboard hook and the window's mouse messages both
// run on the UI thread; what they send is queued here in the order it happened, and this one
// thread sends it in that order, each packet under g_controlEnetMutex, freeing every packet
// whether it was sent or not. So a Ctrl down always reaches the host before the click made after
// it. Nothing here waits for the stream: the hook must return at once (Windows removes a
// low-level hook that keeps it waiting, and from then on no key reaches the host). The relative
// moves of the DirectInput mouse thread go their own way.
//
// While the thread does not run (it could not be created), each packet is sent at once on the
// thread that made it, through the same send: in order still, but a send that waits for the
// stream holds the hook with it. After the stop nothing is sent.
#pragma once

#include <windows.h>
#include <stdint.h>

enum {
  // Far more than anyone types while one send is under way.
  INPUT_SENDER_QUEUE_SIZE = 256,
};

// What a full queue does with a packet. A lost up leaves its key or button held down on the
// host, so ups are queued whatever waits before them; a lost down or move costs one stroke or
// one pointer position. The wheel and the hook's special options are never dropped either.
enum InputPacketLoss {
  INPUT_ALWAYS_QUEUED,
  INPUT_DROPPED_WHEN_FULL,
};

// Starts the sender thread unless it runs. False when it cannot be started (input is then sent
// directly) or was stopped.
bool StartInputSender(void);

// Takes `packet` (malloc) and its first `length` bytes to send, whatever happens: queued; sent
// at once and freed while the thread does not run; or freed at once after the stop, or when
// `loss` allows it and INPUT_SENDER_QUEUE_SIZE packets already wait. The first packet dropped
// since the queue was last empty is logged; the others of that overflow are not.
void QueueInputPacket(uint8_t* packet, short length, InputPacketLoss loss);

// The input senders: each builds its packet (the debugger output says so when it cannot) and
// queues it. The keyboard hook sends keys; the window sends buttons, the wheel and, in 2D game
// mode, absolute moves.
void SendKeyboardInput(int action, int virtualKey);
void SendMouseButtonInput(int x, int y, int button, int action);
void SendMouseMoveAbsInput(int x, int y);
void SendMouseWheelInput(int firstValue, int secondValue);

// Sends what is queued, then ends the thread, waiting up to `waitMs`. Packets queued later
// are freed at once. True when the thread ended (or never ran).
bool StopInputSender(DWORD waitMs);

// The send itself, and where the thread is created (CreateThread); tests watch the one and
// refuse the other.
struct InputSenderSeams {
  int (*sendEnetMessageLocked)(short length, const void* data);
  HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                               LPTHREAD_START_ROUTINE procedure, LPVOID parameter, DWORD flags,
                               LPDWORD threadId);
};
extern InputSenderSeams g_inputSenderSeams;
