#include "media_socket.h"

#include <mswsock.h>

#include "platform.h"

namespace {

int ReceiveFromDefault(SOCKET socket, char* buffer, int capacity) {
  return recvfrom(socket, buffer, capacity, 0, nullptr, nullptr);
}

int SendToDefault(SOCKET socket, const char* bytes, int length, const sockaddr* to,
                  int toLength) {
  return sendto(socket, bytes, length, 0, to, toLength);
}

int SocketErrorOrMinusOne() {
  int error = WSAGetLastError();
  return error != 0 ? error : -1;
}

void CloseHandleIfAny(HANDLE* handle) {
  if (*handle != nullptr) {
    CloseHandle(*handle);
    *handle = nullptr;
  }
}

// Without this, a ping that reaches a port nobody listens on makes the host's ICMP answer show
// up as WSAECONNRESET on the next receive. Systems that lack the control keep the report; the
// receive path then passes it over.
void StopPortUnreachableReports(SOCKET socket) {
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned, nullptr,
           nullptr);
}

// One receive on the non-blocking socket; MEDIA_RECEIVE_TIMEOUT when it is empty.
int ReceiveNow(MediaSocket* media, uint8_t* buffer, int capacity, int* length, int* error) {
  int received = g_mediaSocketSeams.receiveFrom(media->socket, reinterpret_cast<char*>(buffer),
                                                capacity);
  media->readAgain = received != SOCKET_ERROR;
  if (received != SOCKET_ERROR) {
    *length = received;
    return MEDIA_RECEIVE_DATAGRAM;
  }
  int code = WSAGetLastError();
  switch (code) {
    case WSAEWOULDBLOCK:
      return MEDIA_RECEIVE_TIMEOUT;
    case WSAEMSGSIZE:
      // Dropped by the system; whatever follows it may already wait.
      media->readAgain = true;
      return MEDIA_RECEIVE_OVERSIZED;
    case WSAECONNRESET:
    case WSAENETRESET:
      return MEDIA_RECEIVE_IGNORED;
    default:
      *error = code != 0 ? code : -1;
      return MEDIA_RECEIVE_FAILED;
  }
}

}  // namespace

const MediaSocketSeams kDefaultMediaSocketSeams = {ReceiveFromDefault, SendToDefault};
MediaSocketSeams g_mediaSocketSeams = kDefaultMediaSocketSeams;

int OpenMediaSocket(MediaSocket* media, int receiveBufferSize) {
  *media = kClosedMediaSocket;
  SOCKET s = OpenUdpSocket(receiveBufferSize);
  if (s == INVALID_SOCKET) {
    return SocketErrorOrMinusOne();
  }
  media->socket = s;

  // Bound now rather than by the first ping, so that a receive can never meet an unbound socket
  // whatever the order in which the threads start.
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  int error = 0;
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    error = SocketErrorOrMinusOne();
  }
  if (error == 0) {
    StopPortUnreachableReports(s);
    media->readableEvent = PltCreateEvent(TRUE, FALSE);
    media->stopEvent = PltCreateEvent(TRUE, FALSE);
    if (media->readableEvent == nullptr || media->stopEvent == nullptr) {
      error = -1;
    }
  }
  // Also makes the socket non-blocking: a receive never waits, the event wait does.
  if (error == 0 && WSAEventSelect(s, media->readableEvent, FD_READ) != 0) {
    error = SocketErrorOrMinusOne();
  }
  if (error != 0) {
    CloseMediaSocket(media);
  }
  return error;
}

void WakeMediaSocketThreads(MediaSocket* media) {
  if (media->stopEvent != nullptr) {
    SetEvent(media->stopEvent);
  }
}

void CloseMediaSocket(MediaSocket* media) {
  if (media->socket != INVALID_SOCKET) {
    closesocket(media->socket);
    media->socket = INVALID_SOCKET;
  }
  CloseHandleIfAny(&media->readableEvent);
  CloseHandleIfAny(&media->stopEvent);
}

int MediaSocketReceive(MediaSocket* media, uint8_t* buffer, int capacity, DWORD timeoutMs,
                       int* length, int* error) {
  *length = 0;
  *error = 0;
  if (media->readAgain) {
    int result = ReceiveNow(media, buffer, capacity, length, error);
    if (result != MEDIA_RECEIVE_TIMEOUT) return result;
  }
  // The stop event first: when both are set, stopping wins.
  HANDLE events[2] = {media->stopEvent, media->readableEvent};
  DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeoutMs);
  if (woken == WAIT_OBJECT_0) {
    return MEDIA_RECEIVE_STOPPED;
  }
  if (woken == WAIT_FAILED) {
    DWORD code = GetLastError();
    *error = code != 0 ? static_cast<int>(code) : -1;
    return MEDIA_RECEIVE_FAILED;
  }
  // Reset before the receive, so that a datagram arriving from now on sets it again. After a
  // time-out the socket is read all the same: a lost wake-up strands nothing.
  ResetEvent(media->readableEvent);
  return ReceiveNow(media, buffer, capacity, length, error);
}

int MediaSocketSend(MediaSocket* media, const uint8_t* bytes, int length,
                    const sockaddr_in* destination) {
  int sent = g_mediaSocketSeams.sendTo(media->socket, reinterpret_cast<const char*>(bytes), length,
                                       reinterpret_cast<const sockaddr*>(destination),
                                       sizeof(*destination));
  if (sent == length) {
    return 0;
  }
  return sent == SOCKET_ERROR ? SocketErrorOrMinusOne() : -1;
}

bool MediaSocketPause(MediaSocket* media, DWORD milliseconds) {
  DWORD woken = WaitForSingleObject(media->stopEvent, milliseconds);
  if (woken == WAIT_FAILED) {
    // Still a pause: a caller that retries after it must not spin.
    Sleep(milliseconds);
  }
  return woken != WAIT_OBJECT_0;
}
