#include "control_stream.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_packet.h"
#include "core_log.h"
#include "fatal_exit.h"
#include "log_file_writer.h"
#include "platform.h"
#include "test_settings.h"

ENetHost* g_controlHost = nullptr;
ENetPeer* g_controlPeer = nullptr;
HANDLE g_controlEnetMutex = nullptr;
volatile LONG g_controlConnected = 1;

namespace {

const enet_uint32 kPeerTimeoutLimit = 32;
const enet_uint32 kPeerTimeoutMinimumMs = 5000;
const enet_uint32 kPeerTimeoutMaximumMs = 10000;
const size_t kPeerSlots = 2;
const size_t kChannels = 1;
const DWORD kWaitSliceMs = 100;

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

// Undoes a connect attempt that got as far as a host and a peer.
void AbandonAttempt(ENetHost* host, ENetPeer* peer) {
  if (peer != nullptr) {
    enet_peer_reset(peer);
  }
  if (host != nullptr) {
    enet_host_destroy(host);
  }
  enet_deinitialize();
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
  if (enet_initialize() != 0) {
    return CONTROL_CONNECT_ENET_FAILED;
  }

  ENetAddress address;
  memset(&address, 0, sizeof(address));
  if (hostText == nullptr || enet_address_set_host(&address, hostText) != 0) {
    AbandonAttempt(nullptr, nullptr);
    return CONTROL_CONNECT_ADDRESS_FAILED;
  }
  ENetHost* host = enet_host_create_family(enet_address_get_family(&address), nullptr, kPeerSlots,
                                           0, 0, 0);
  if (host == nullptr) {
    AbandonAttempt(nullptr, nullptr);
    return CONTROL_CONNECT_HOST_FAILED;
  }
  if (enet_address_set_port(&address, port) != 0) {
    AbandonAttempt(host, nullptr);
    return CONTROL_CONNECT_ADDRESS_FAILED;
  }
  ENetPeer* peer = enet_host_connect(host, &address, kChannels, 0);
  if (peer == nullptr) {
    AbandonAttempt(host, nullptr);
    return CONTROL_CONNECT_NO_CONNECTION;
  }

  // A failing service call is no connection either: the stream would only fail later.
  ENetEvent event;
  int result = enet_host_service(host, &event, ControlStreamWaitMs());
  if (result <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
    if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    }
    AbandonAttempt(host, peer);
    return CONTROL_CONNECT_NO_CONNECTION;
  }
  enet_host_flush(host);
  enet_peer_timeout(peer, kPeerTimeoutLimit, kPeerTimeoutMinimumMs, kPeerTimeoutMaximumMs);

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
  for (size_t i = 0; i < host->peerCount; i++) {
    enet_peer_disconnect(&host->peers[i], 0);
  }
  enet_host_flush(host);
  enet_deinitialize();
  return 0;
}

void DestroyControlConnection(void) {
  bool locked = LockControlStream();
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

  ENetEvent event;
  for (;;) {
    int result = enet_host_service(host, &event, 0);
    if (result < 0) {
      CoreLog("SendEnetMessage failed, enet_host_service() err < 0 \n ");
      return 0;
    }
    if (result == 0) {
      break;
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      ControlStreamLost();
      return 0;
    }
  }

  ENetPacket* packet =
      enet_packet_create(data, static_cast<size_t>(length), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) {
    LogSendFailure("enet_packet_create failed, enetPacket is NULL \n");
    return 0;
  }
  if (enet_peer_send(peer, 0, packet) != 0) {
    LogSendFailure("enet_peer_send() failed \n");
    enet_packet_destroy(packet);
    return 0;
  }
  enet_host_flush(host);
  return 1;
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
  if (!LockControlStream()) {
    return 0;
  }
  if (!SendEnetMessage(packet, length)) {
    UnlockControlStream();
    return 0;
  }

  ENetEvent event;
  int result = WaitEnetEvent(&event);
  if (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
    // Dropping it here would leave a dead stream that every later send fails on.
    ControlStreamLost();
    UnlockControlStream();
    return 0;
  }
  if (result <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE) {
    UnlockControlStream();
    return 0;
  }

  *replyLength = CopySpecialOptionReply(event.packet->data, event.packet->dataLength, replyBuffer);
  enet_packet_destroy(event.packet);
  UnlockControlStream();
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
