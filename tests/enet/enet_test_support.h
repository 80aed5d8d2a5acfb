// Shared pieces of the ENet tests: library set-up per test, owned hosts, and a pump that
// services several hosts of one thread and records what each of them saw.
#pragma once

#include <enet/enet.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class EnetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
  void TearDown() override { enet_deinitialize(); }
};

struct HostDeleter {
  void operator()(ENetHost* host) const { enet_host_destroy(host); }
};
using HostPtr = std::unique_ptr<ENetHost, HostDeleter>;

// A server host of the family bound to the numeric host text on a port of the system's
// choice (read it back with enet_address_get_port(&host->address)); null on failure.
HostPtr MakeServer(int family, const char* bindText, size_t peerCount = 4);

// What one host saw while being pumped.
struct HostLog {
  ENetPeer* connected = nullptr;  // peer of the last connect event
  int connects = 0;
  int disconnects = 0;
  std::vector<std::string> received;  // packet contents, in order
  int serviceErrors = 0;
};

// Services every host in turn (a few milliseconds each) and records its events in the
// log of the same index, until done() holds or timeoutMs passed; returns done().
bool PumpUntil(const std::vector<ENetHost*>& hosts, std::vector<HostLog>* logs,
               const std::function<bool()>& done, unsigned timeoutMs = 5000);

// Queues a reliable copy of text on channel 0.
void SendReliable(ENetPeer* peer, const std::string& text);

// Milliseconds on a monotonic clock, for timing service calls.
double NowMs();
