// The UDP socket of one media stream (video or audio) as its ping and receive threads share it:
// the ping sends from it, so the host's datagrams come back to the same port; the receive thread
// waits on it through a readiness event, beside a stop event that wakes both threads at once.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

struct MediaSocket {
  SOCKET socket;         // INVALID_SOCKET while closed
  HANDLE readableEvent;  // set by the socket layer when a datagram waits
  HANDLE stopEvent;      // manual reset; set by the stream's stop, never cleared while open
  bool readAgain;        // the last receive got a datagram: more may wait (receive thread only)
};

// A closed record; what a stream's socket holds before its start and after its stop.
const MediaSocket kClosedMediaSocket = {INVALID_SOCKET, nullptr, nullptr, false};

// Opens the socket with a receive buffer as close to `receiveBufferSize` as the system allows,
// bound to any local address and an ephemeral port. Windows' report of an ICMP "port
// unreachable" (a ping that met a closed port) as a receive error is turned off. 0, or the
// socket error code (-1 when there is none); on failure nothing is left open.
int OpenMediaSocket(MediaSocket* media, int receiveBufferSize);

// Wakes a receive wait and a ping pause on this socket for good; the threads then see their
// stop flags. The socket stays open until CloseMediaSocket.
void WakeMediaSocketThreads(MediaSocket* media);

// After the threads that use the socket have ended.
void CloseMediaSocket(MediaSocket* media);

enum MediaReceiveResult {
  MEDIA_RECEIVE_DATAGRAM = 0,  // *length bytes were received
  MEDIA_RECEIVE_TIMEOUT = 1,   // nothing arrived within the wait
  MEDIA_RECEIVE_STOPPED = 2,   // the stop event is set
  MEDIA_RECEIVE_OVERSIZED = 3, // a datagram longer than the buffer arrived; the system dropped it
  MEDIA_RECEIVE_IGNORED = 4,   // a network report about an earlier send, not a datagram
  MEDIA_RECEIVE_FAILED = 5,    // the wait or the receive failed with *error
};

// Receives at most `capacity` bytes into `buffer`. After a datagram the socket is read again at
// once, and only when it is empty does the call wait, up to `timeoutMs`, for a datagram or the
// stop event: a burst is taken without a wait per datagram, and no datagram depends on the
// socket layer signalling again for data that was already there.
int MediaSocketReceive(MediaSocket* media, uint8_t* buffer, int capacity, DWORD timeoutMs,
                       int* length, int* error);

// Sends `length` bytes to `destination`: 0, or the socket error code (-1 when there is none,
// or when fewer bytes were sent).
int MediaSocketSend(MediaSocket* media, const uint8_t* bytes, int length,
                    const sockaddr_in* destination);

// Waits `milliseconds` unless the stop event comes first; false when it did.
bool MediaSocketPause(MediaSocket* media, DWORD milliseconds);

// The two socket calls that tests refuse or watch. The defaults are recvfrom and sendto; tests
// swap entries and put the saved table back.
struct MediaSocketSeams {
  int (*receiveFrom)(SOCKET socket, char* buffer, int capacity);
  int (*sendTo)(SOCKET socket, const char* bytes, int length, const sockaddr* to, int toLength);
};
extern MediaSocketSeams g_mediaSocketSeams;
extern const MediaSocketSeams kDefaultMediaSocketSeams;
