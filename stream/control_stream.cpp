#include "control_stream.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_packet.h"
#include "core_log.h"
#include "enet_channel.h"
#include "fatal_exit.h"
#include "log_file_writer.h"
#include "platform.h"
#include "test_settings.h"

ENetHost* g_controlHost = nullptr;
ENetPeer* g_controlPeer = nullptr;
HANDLE g_controlEnetMutex = nullptr;
volatile LONG g_controlConnected = 1;

namespace {

const DWORD kWaitSliceMs = 100;
// How long a reply wait sleeps on the socket, without the mutex, before it services the
// stream again: other senders wait at most about this long for the mutex meanwhile.
const DWORD kReplyPollSliceMs = 10;

// One special-option exchange at a time; taken before g_controlEnetMutex.
SRWLOCK g_optionExchangeLock = SRWLOCK_INIT;
// Under g_controlEnetMutex. While an exchange waits for its reply, the first packet that any
// thread takes off the stream is kept here for it: the other senders drain the stream before
// each send, and the reply must not be lost to them.
bool g_optionReplyAwaited = false;
ENetPacket* g_optionReply = nullptr;

// Set by the first thread that finds the host gone; that thread alone tells the user.
volatile LONG g_streamLossReported = 0;

// The host dropped the stream: nothing can be sent on it any more, and the client cannot go
// on without it. Returns only to a thread that was not the first to find it.
void ControlStreamLost() {
  CoreLog("control stream is disconnect, try to reconnect \n");
  InterlockedExchange(&g_controlConnected, 0);
  if (InterlockedExchange(&g_streamLossReported, 1) != 0) {
    return;
  }
  // The box waits for the user; no other sender may wait behind it. Every hold this thread
  // has on the mutex is given up, since it never returns to its caller.
  while (ReleaseMutex(g_controlEnetMutex)) {
  }
  FatalExit(FATAL_CONTROL_DISCONNECTED);
}

// Both texts must reach the file even if the log operation loses them.
void LogSendFailure(const char* text) {
  CoreLog(text);
  WriteLogFile(text);
}

// A packet taken off the stream: the awaited reply, or nothing anybody asked for. Under the
// mutex.
void KeepOrDropReceived(ENetPacket* packet) {
  if (g_optionReplyAwaited && g_optionReply == nullptr) {
    g_optionReply = packet;
  } else {
    enet_packet_destroy(packet);
  }
}

// Ends the wait for a reply and drops a reply that nobody will read. Under the mutex.
void ForgetOptionReply() {
  g_optionReplyAwaited = false;
  if (g_optionReply != nullptr) {
    enet_packet_destroy(g_optionReply);
    g_optionReply = nullptr;
  }
}

enum DrainResult { DRAIN_OK, DRAIN_FAILED, DRAIN_LOST };

// Takes every event waiting on the stream without waiting for more. Under the mutex. A
// disconnect is fatal (ControlStreamLost): only a thread that was not the first to see it
// comes back, still holding the mutex.
DrainResult DrainStream(ENetHost* host) {
  ENetEvent event;
  for (;;) {
    int result = enet_host_service(host, &event, 0);
    if (result < 0) return DRAIN_FAILED;
    if (result == 0) return DRAIN_OK;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      KeepOrDropReceived(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      ControlStreamLost();
      return DRAIN_LOST;
    }
  }
}

// The wait of SendSpecialOption after its option went out: the mutex is taken only to service
// the stream, never held while waiting, so that keys and moves go on reaching the host.
// Returns the reply (the caller destroys it) or null when none came in time or the stream
// went away.
ENetPacket* AwaitOptionReply() {
  const DWORD waitMs = ControlStreamWaitMs();
  const DWORD start = GetTickCount();
  for (;;) {
    if (!LockControlStream()) return nullptr;
    ENetHost* host = g_controlHost;
    if (g_controlConnected == 0 || g_connectionStopping || host == nullptr) {
      ForgetOptionReply();
      UnlockControlStream();
      return nullptr;
    }
    DrainResult drained = DrainStream(host);
    ENetPacket* reply = drained == DRAIN_LOST ? nullptr : g_optionReply;
    if (reply != nullptr) g_optionReply = nullptr;
    DWORD elapsed = GetTickCount() - start;
    if (reply != nullptr || drained != DRAIN_OK || elapsed >= waitMs) {
      ForgetOptionReply();
      UnlockControlStream();
      return reply;
    }
    ENetSocket socket = host->socket;
    UnlockControlStream();
    // select() on the stream's socket: wakes as soon as the reply's datagram is in. A host
    // destroyed meanwhile only ends this slice early; the next turn sees it gone.
    DWORD left = waitMs - elapsed;
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    enet_socket_wait(socket, &condition, left < kReplyPollSliceMs ? left : kReplyPollSliceMs);
  }
}

}  // namespace

bool LockControlStream(void) {
  HANDLE mutex = g_controlEnetMutex;
  if (mutex == nullptr) {
    return false;
  }
  // An abandoned mutex is owned all the same; its last owner ended inside a send.
  DWORD result = WaitForSingleObject(mutex, INFINITE);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void UnlockControlStream(void) { ReleaseMutex(g_controlEnetMutex); }

int InitConnEnet(const char* hostText, unsigned short port) {
  // One mutex for the life of the process: senders of the application may be waiting on it
  // while the handshake reconnects.
  if (g_controlEnetMutex == nullptr) {
    g_controlEnetMutex = PltCreateMutex();
    if (g_controlEnetMutex == nullptr) {
      return CONTROL_CONNECT_ENET_FAILED;
    }
  }
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  switch (EnetChannelConnect(hostText, port, ControlStreamWaitMs(), nullptr, &host, &peer)) {
    case ENET_CHANNEL_CONNECTED:
      break;
    case ENET_CHANNEL_NO_ENET:
      return CONTROL_CONNECT_ENET_FAILED;
    case ENET_CHANNEL_NO_ADDRESS:
      return CONTROL_CONNECT_ADDRESS_FAILED;
    case ENET_CHANNEL_NO_HOST:
      return CONTROL_CONNECT_HOST_FAILED;
    case ENET_CHANNEL_NO_PEER:
    case ENET_CHANNEL_NO_CONNECT_EVENT:
    case ENET_CHANNEL_STOPPED:
      return CONTROL_CONNECT_NO_CONNECTION;
  }

  bool locked = LockControlStream();
  g_controlHost = host;
  g_controlPeer = peer;
  if (locked) {
    UnlockControlStream();
  }
  return 0;
}

int CloseConnEnet(void) {
  ENetHost* host = g_controlHost;
  if (host == nullptr) {
    return CONTROL_CLOSE_NO_HOST;
  }
  EnetChannelClose(host);
  return 0;
}

void DestroyControlConnection(void) {
  bool locked = LockControlStream();
  ForgetOptionReply();
  CloseConnEnet();
  if (g_controlHost != nullptr) {
    enet_host_destroy(g_controlHost);
  }
  g_controlHost = nullptr;
  g_controlPeer = nullptr;
  if (locked) {
    UnlockControlStream();
  }
}

void ShutdownControlStream(void) {
  InterlockedExchange(&g_controlConnected, 0);
  DestroyControlConnection();
}

int SendEnetMessage(const void* data, short length) {
  ENetHost* host = g_controlHost;
  ENetPeer* peer = g_controlPeer;
  if (g_controlConnected == 0 || host == nullptr || peer == nullptr || data == nullptr ||
      length <= 0) {
    return 0;
  }

  switch (DrainStream(host)) {
    case DRAIN_FAILED:
      CoreLog("SendEnetMessage failed, enet_host_service() err < 0 \n ");
      return 0;
    case DRAIN_LOST:
      return 0;
    default:
      break;
  }
  switch (EnetChannelSendReliable(host, peer, data, static_cast<size_t>(length))) {
    case ENET_CHANNEL_NO_PACKET:
      LogSendFailure("enet_packet_create failed, enetPacket is NULL \n");
      return 0;
    case ENET_CHANNEL_SEND_FAILED:
      LogSendFailure("enet_peer_send() failed \n");
      return 0;
    default:
      return 1;
  }
}

int SendEnetMessageLocked(short length, const void* data) {
  if (g_controlConnected == 0) {
    return 0;
  }
  if (!LockControlStream()) {
    return 0;
  }
  int sent = SendEnetMessage(data, length);
  UnlockControlStream();
  return sent;
}

int SendSpecialOption(short length, const void* packet, unsigned char* replyBuffer,
                      int* replyLength) {
  if (g_controlConnected == 0) {
    return 0;
  }
  *replyLength = 0;
  AcquireSRWLockExclusive(&g_optionExchangeLock);
  if (!LockControlStream()) {
    ReleaseSRWLockExclusive(&g_optionExchangeLock);
    return 0;
  }
  // Whatever is on the stream before the option goes out cannot be its reply: the send's own
  // drain drops it.
  int sent = SendEnetMessage(packet, length);
  if (sent) g_optionReplyAwaited = true;
  UnlockControlStream();
  ENetPacket* reply = sent ? AwaitOptionReply() : nullptr;
  ReleaseSRWLockExclusive(&g_optionExchangeLock);
  if (reply == nullptr) {
    return 0;
  }
  *replyLength = CopySpecialOptionReply(reply->data, reply->dataLength, replyBuffer);
  enet_packet_destroy(reply);
  return 1;
}

int CopySpecialOptionReply(const uint8_t* data, size_t length, unsigned char* replyBuffer) {
  const size_t capacity = SPECIAL_OPTION_REPLY_CAPACITY;
  size_t copied = length < capacity ? length : capacity;
  if (copied > 0) memcpy(replyBuffer, data, copied);
  return static_cast<int>(copied);
}

unsigned char* GetSpecialOptionPacket(unsigned short option, unsigned int value) {
  const ControlPacketShape& shape = CONTROL_PACKET_SPECIAL_OPTION;
  uint8_t* packet = static_cast<uint8_t*>(calloc(1, shape.size));
  if (packet == nullptr) {
    return nullptr;
  }
  WriteControlHeader(packet, shape);
  PutLe16(packet + SPECIAL_OPTION_OFFSET_OPTION, option);
  PutLe32(packet + SPECIAL_OPTION_OFFSET_VALUE, value);
  return packet;
}

int WaitEnetEvent(ENetEvent* event) {
  ENetHost* host = g_controlHost;
  if (g_connectionStopping) {
    CoreLog("ENet wait interrupted\n");
    return -1;
  }
  if (host == nullptr) {
    return -1;
  }

  DWORD left = ControlStreamWaitMs();
  while (left > 0) {
    DWORD slice = left < kWaitSliceMs ? left : kWaitSliceMs;
    int result = enet_host_service(host, event, slice);
    if (result != 0) {
      return result;
    }
    left -= slice;
    if (g_connectionStopping) {
      CoreLog("ENet wait interrupted\n");
      return -1;
    }
  }
  return enet_host_service(host, event, 0);
}
