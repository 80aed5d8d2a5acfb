/*
 * Shared helpers for the ENet tests. They bind a server to numeric text on a system-chosen port,
 * pump several hosts in turn on one thread while logging each host's events, send reliably on
 * channel 0, and read a millisecond clock from the performance counter.
 */
#include "enet_test_support.h"

#include <windows.h>

HostPtr MakeServer(int family, const char* bindText, size_t peerCount) {
  ENetAddress address = {};
  // Non-numeric text fails here. Port 0 lets the system choose the port.
  if (enet_address_set_host_ip(&address, bindText) != 0 || enet_address_set_port(&address, 0) != 0)
    return nullptr;
  return HostPtr(enet_host_create_family(family, &address, peerCount, 1, 0, 0));
}

bool PumpUntil(const std::vector<ENetHost*>& hosts, std::vector<HostLog>* logs,
               const std::function<bool()>& done, unsigned timeoutMs) {
  logs->resize(hosts.size());
  double deadline = NowMs() + timeoutMs;
  while (!done() && NowMs() < deadline) {
    for (size_t i = 0; i < hosts.size(); ++i) {
      HostLog& log = (*logs)[i];
      ENetEvent event;
      // Each host waits at most 2 ms, so one idle host cannot starve the others.
      int result = enet_host_service(hosts[i], &event, 2);
      if (result < 0) ++log.serviceErrors;
      if (result <= 0) continue;
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          log.connected = event.peer;
          ++log.connects;
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          ++log.disconnects;
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          // The data is copied before the packet is destroyed.
          log.received.emplace_back(reinterpret_cast<const char*>(event.packet->data),
                                    event.packet->dataLength);
          enet_packet_destroy(event.packet);
          break;
        default:
          break;
      }
    }
  }
  // Checked once more, so a condition met just at the deadline still counts.
  return done();
}

void SendReliable(ENetPeer* peer, const std::string& text) {
  ENetPacket* packet = enet_packet_create(text.data(), text.size(), ENET_PACKET_FLAG_RELIABLE);
  ASSERT_NE(packet, nullptr);
  ASSERT_EQ(enet_peer_send(peer, 0, packet), 0);
}

double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}
