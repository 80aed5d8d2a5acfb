// A small streaming host inside the test program: an ENet host on the loopback address of one
// family, on a port of the system's choice, served by a thread of its own. It records every
// connect and packet and answers stream starts and special options as the test scripted.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <enet/enet.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "control_test_bytes.h"

struct ReceivedPacket {
  Bytes bytes;
  double atMs;  // NowMs() when the server took it
};

// Milliseconds on a monotonic clock.
double NowMs();

class ControlTestServer {
 public:
  ControlTestServer() = default;
  ~ControlTestServer();
  ControlTestServer(const ControlTestServer&) = delete;
  ControlTestServer& operator=(const ControlTestServer&) = delete;

  // Listens on "127.0.0.1" (AF_INET) or "::1" (AF_INET6). The host offers a larger MTU than
  // any client, so a connection's MTU shows what the client announced.
  bool Start(int family);
  void Stop();
  unsigned short Port() const { return port_; }

  // Answers to the stream-start packets in the order they come, the last one repeating; an
  // empty answer sends nothing. Without any, nothing is answered.
  void SetStartReplies(const std::vector<Bytes>& replies);
  // The answer to each special option, made from the request on the server's thread; empty
  // sends nothing.
  void SetOptionReply(const std::function<Bytes(const Bytes& request)>& reply);
  // Done by the server's thread at its next turn, for every connected client.
  void Push(const Bytes& bytes);
  void DisconnectClients();
  // Waits until the server's thread has sent every push and disconnect asked for so far: over
  // the loopback address they are then waiting at the client. False after `timeoutMs`.
  bool WaitSent(DWORD timeoutMs) const;

  // Packets whose header names `type`, in arrival order.
  std::vector<ReceivedPacket> Received(uint16_t type) const;
  int Connects() const;
  int Disconnects() const;
  uint32_t LastConnectMtu() const;
  // Polls `done` until it holds or `timeoutMs` passed; returns done().
  static bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);

 private:
  void Run();
  void RunCommands();
  void Handle(const ENetEvent& event);
  void Answer(ENetPeer* peer, const Bytes& request);
  static void SendTo(ENetPeer* peer, const Bytes& bytes);

  ENetHost* host_ = nullptr;
  unsigned short port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;
  std::vector<Bytes> startReplies_;
  size_t startsSeen_ = 0;
  std::function<Bytes(const Bytes&)> optionReply_;
  std::vector<Bytes> pushes_;
  bool disconnect_ = false;
  uint64_t commandsAsked_ = 0;
  uint64_t commandsSent_ = 0;
  std::vector<ReceivedPacket> received_;
  int connects_ = 0;
  int disconnects_ = 0;
  uint32_t lastConnectMtu_ = 0;
};
