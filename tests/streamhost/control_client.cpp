/*
 * Runs one ENet client connection for tests. Connect creates a host and peer and pumps events
 * until the connect arrives. Send queues a reliable packet on channel 0 and flushes it. Wait pumps
 * until a receive or a disconnect, and Disconnect asks to close and pumps for up to a second. The
 * methods share host_ and peer_: a null peer_ marks a closed or lost connection, so Send refuses
 * and Disconnect returns at once. FromHex and ToHex turn byte vectors into hex text and back, for
 * building and comparing packets.
 */
#include "control_client.h"

namespace {

double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // The counter's starting point is arbitrary, which is harmless because the values only ever
  // serve as deadlines.
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 makes FromHex skip the character, which is how spaces are passed over.
  return -1;
}

}  // namespace

ControlClient::~ControlClient() { Destroy(); }

bool ControlClient::Connect(const char* hostText, uint16_t port, std::string* error, uint32_t mtu,
                            DWORD timeoutMs) {
  // Drops any earlier host so that a repeated Connect starts from nothing.
  Destroy();
  ENetAddress address = {};
  if (enet_address_set_host(&address, hostText) != 0 ||
      enet_address_set_port(&address, port) != 0) {
    *error = std::string("cannot make an address of ") + hostText;
    return false;
  }
  // The host binds no address and takes the target's address family, so a "::1" target gets an
  // IPv6 socket.
  host_ = enet_host_create_family(enet_address_get_family(&address), nullptr, 2, 0, 0, 0);
  if (host_ == nullptr) {
    *error = "cannot create the client host";
    return false;
  }
  if (mtu != 0) host_->mtu = mtu;
  peer_ = enet_host_connect(host_, &address, 1, 0);
  if (peer_ == nullptr) {
    *error = "no peer for the connect";
    return false;
  }
  double deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    ENetEvent event;
    int result = enet_host_service(host_, &event, 20);
    if (result > 0 && event.type == ENET_EVENT_TYPE_CONNECT) return true;
    // Packets that arrive before the connect event are freed rather than kept.
    if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
  *error = std::string("no connect event from ") + hostText + " port " + std::to_string(port);
  return false;
}

bool ControlClient::Send(const Bytes& bytes) {
  if (peer_ == nullptr) return false;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return false;
  // ENet takes ownership of the packet only when the send succeeds, so a refused packet is
  // destroyed here.
  if (enet_peer_send(peer_, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  // Flushing puts the packet on the wire now instead of at the next service call.
  enet_host_flush(host_);
  return true;
}

ClientEvent ControlClient::Wait(DWORD timeoutMs) {
  ClientEvent out;
  if (host_ == nullptr) return out;
  double deadline = NowMs() + timeoutMs;
  // The do-while runs at least one 10 ms service, so a timeout of 0 still polls once.
  do {
    ENetEvent event;
    // Inside a do-while, continue jumps to the deadline test, so an idle or failed slice only uses
    // up time.
    if (enet_host_service(host_, &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      out.kind = ClientEvent::kReceive;
      out.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
      enet_packet_destroy(event.packet);
      return out;
    }
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      // Clearing peer_ makes later Send calls fail and lets Disconnect return at once.
      peer_ = nullptr;
      out.kind = ClientEvent::kDisconnect;
      return out;
    }
  } while (NowMs() < deadline);
  return out;
}

void ControlClient::Disconnect() {
  if (peer_ == nullptr) return;
  enet_peer_disconnect(peer_, 0);
  double deadline = NowMs() + 1000;
  // Ends on the host's acknowledgement or after 1000 ms, whichever comes first.
  while (peer_ != nullptr && NowMs() < deadline) {
    ENetEvent event;
    if (enet_host_service(host_, &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) peer_ = nullptr;
  }
}

void ControlClient::Destroy() {
  // Destroying the host also frees its peers, so peer_ is only cleared.
  if (host_ != nullptr) enet_host_destroy(host_);
  host_ = nullptr;
  peer_ = nullptr;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  int high = -1;
  for (char c : hex) {
    int digit = HexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      // Digits pair high then low; an odd digit left over at the end is dropped, so "abc" gives
      // the single byte 0xab.
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High nibble first, so the byte 0x1c becomes "1c".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}
