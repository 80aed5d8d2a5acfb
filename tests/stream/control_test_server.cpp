/*
 * Runs a loopback ENet host on its own thread for the control-stream tests. Start creates the host
 * and launches Run. Run alternates between carrying out the commands queued by Push and
 * DisconnectClients and servicing ENet events. Handle records connects, disconnects and packets,
 * and Answer replies from the scripted stream-start and option replies. Fields shared by the test
 * thread and the server thread are guarded by mutex_, and the commandsAsked_/commandsSent_ pair
 * lets WaitSent know when queued commands have gone out.
 */
#include "control_test_server.h"

#include "control_packet.h"

namespace {

const size_t kPeerSlots = 32;  // rounds of connect and shut-down leave slots in use a while
const enet_uint32 kOfferedMtu = 1400;

}  // namespace

// Performance-counter ticks are scaled to milliseconds, and the frequency is queried on every
// call.
double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

ControlTestServer::~ControlTestServer() { Stop(); }

bool ControlTestServer::Start(int family) {
  if (enet_initialize() != 0) return false;
  ENetAddress address = {};
  if (enet_address_set_host_ip(&address, family == AF_INET6 ? "::1" : "127.0.0.1") != 0 ||
      enet_address_set_port(&address, 0) != 0) {
    // Each failure after enet_initialize undoes it, so a failed Start leaves nothing for Stop to
    // release.
    enet_deinitialize();
    return false;
  }
  host_ = enet_host_create_family(family, &address, kPeerSlots, 0, 0, 0);
  if (host_ == nullptr) {
    enet_deinitialize();
    return false;
  }
  host_->mtu = kOfferedMtu;
  // Port 0 asked the system for a free port, and the bound address now holds the one it chose.
  port_ = enet_address_get_port(&host_->address);
  {
    // Counts describe this run of the server only.
    std::lock_guard<std::mutex> lock(mutex_);
    connects_ = 0;
    disconnects_ = 0;
  }
  // Cleared before the thread starts, so a server that was stopped earlier can be started again.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControlTestServer::Stop() {
  // Does nothing when never started or already stopped, which lets the destructor call it
  // unconditionally.
  if (host_ == nullptr) return;
  stop_ = true;
  // Run notices stop_ within about one 1 ms service wait; the join must finish before the host Run
  // uses is destroyed.
  thread_.join();
  enet_host_destroy(host_);
  host_ = nullptr;
  enet_deinitialize();
}

void ControlTestServer::SetStartReplies(const std::vector<Bytes>& replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  startReplies_ = replies;
}

void ControlTestServer::SetOptionReply(const std::function<Bytes(const Bytes&)>& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  optionReply_ = reply;
}

void ControlTestServer::Push(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  pushes_.push_back(bytes);
  // Each push or disconnect counts as one command, and WaitSent compares this count with
  // commandsSent_.
  commandsAsked_++;
}

void ControlTestServer::DisconnectClients() {
  std::lock_guard<std::mutex> lock(mutex_);
  disconnect_ = true;
  commandsAsked_++;
}

bool ControlTestServer::WaitSent(DWORD timeoutMs) const {
  uint64_t asked = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only commands asked before this call are awaited, so later ones don't extend the wait.
    asked = commandsAsked_;
  }
  return WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return commandsSent_ >= asked;
      },
      timeoutMs);
}

std::vector<ReceivedPacket> ControlTestServer::Received(uint16_t type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ReceivedPacket> packets;
  for (const ReceivedPacket& packet : received_) {
    // Packets shorter than a header stay in received_ but never match any type.
    if (packet.bytes.size() >= CONTROL_HEADER_SIZE && ControlPacketType(packet.bytes.data()) == type)
      packets.push_back(packet);
  }
  return packets;
}

int ControlTestServer::Connects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connects_;
}

int ControlTestServer::Disconnects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnects_;
}

uint32_t ControlTestServer::LastConnectMtu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastConnectMtu_;
}

bool ControlTestServer::WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  double deadline = NowMs() + timeoutMs;
  while (!done()) {
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    if (NowMs() > deadline) return done();
    Sleep(5);
  }
  return true;
}

void ControlTestServer::Run() {
  while (!stop_) {
    RunCommands();
    ENetEvent event;
    // Waits at most 1 ms for a first event, then drains the rest without waiting, so queued
    // commands run again soon.
    int result = enet_host_service(host_, &event, 1);
    while (result > 0) {
      Handle(event);
      result = enet_host_service(host_, &event, 0);
    }
  }
}

void ControlTestServer::RunCommands() {
  std::vector<Bytes> pushes;
  bool disconnect = false;
  uint64_t asked = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap takes every queued push at once and leaves pushes_ empty for new ones.
    pushes.swap(pushes_);
    disconnect = disconnect_;
    disconnect_ = false;
    asked = commandsAsked_;
  }
  // Only connected peers get pushes and disconnects; with none connected, the commands are dropped
  // but still count as sent.
  for (size_t i = 0; i < host_->peerCount; i++) {
    ENetPeer* peer = &host_->peers[i];
    if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
    for (const Bytes& bytes : pushes) SendTo(peer, bytes);
    if (disconnect) enet_peer_disconnect(peer, 0);
  }
  if (!pushes.empty() || disconnect) enet_host_flush(host_);
  std::lock_guard<std::mutex> lock(mutex_);
  // Uses the count read under the earlier lock, so commands queued in the meantime stay pending.
  commandsSent_ = asked;
}

void ControlTestServer::Handle(const ENetEvent& event) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      std::lock_guard<std::mutex> lock(mutex_);
      connects_++;
      lastConnectMtu_ = event.peer->mtu;
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      std::lock_guard<std::mutex> lock(mutex_);
      disconnects_++;
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      // The payload is copied and the packet destroyed before locking; received_ and Answer both
      // work from the copy.
      Bytes bytes(event.packet->data, event.packet->data + event.packet->dataLength);
      enet_packet_destroy(event.packet);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({bytes, NowMs()});
      }
      Answer(event.peer, bytes);
      break;
    }
    default:
      break;
  }
}

void ControlTestServer::Answer(ENetPeer* peer, const Bytes& request) {
  if (request.size() < CONTROL_HEADER_SIZE) return;
  Bytes reply;
  std::function<Bytes(const Bytes&)> optionReply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t type = ControlPacketType(request.data());
    if (type == CONTROL_PACKET_STREAM_START.type) {
      // Every stream start advances the index, even when no replies are set; with two replies, the
      // third and later starts get the second.
      size_t index = startsSeen_++;
      if (!startReplies_.empty()) {
        reply = startReplies_[index < startReplies_.size() ? index : startReplies_.size() - 1];
      }
    } else if (type == CONTROL_PACKET_SPECIAL_OPTION.type) {
      // The function is copied under the lock so that it can be called after the lock is released.
      optionReply = optionReply_;
    }
  }
  // Outside the lock: the script may call back into the server (to drop the client).
  if (optionReply) reply = optionReply(request);
  if (reply.empty()) return;
  SendTo(peer, reply);
  enet_host_flush(host_);
}

void ControlTestServer::SendTo(ENetPeer* peer, const Bytes& bytes) {
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // If the send fails, the packet is destroyed here; after a successful send it is no longer freed
  // here.
  if (packet != nullptr && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}
