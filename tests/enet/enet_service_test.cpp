// enet_host_service keeps handling commands in slices of a tenth of the time left:
// it waits out its time-out when nothing comes, ends early at an event, makes one
// pass for a time-out of 0, and resends a lost connect request inside one call.
#include <stdio.h>

#include <atomic>
#include <thread>

#include "enet_test_support.h"

namespace {

class EnetServiceTest : public EnetTest {
 protected:
  // A client connected to a server on IPv4 loopback, both pumped by this thread.
  void Connect() {
    server_ = MakeServer(AF_INET, "127.0.0.1");
    ASSERT_NE(server_, nullptr);
    client_.reset(enet_host_create_family(AF_INET, nullptr, 2, 0, 0, 0));
    ASSERT_NE(client_, nullptr);
    ENetAddress target = server_->address;
    toServer_ = enet_host_connect(client_.get(), &target, 1, 0);
    ASSERT_NE(toServer_, nullptr);
    std::vector<ENetHost*> hosts = {client_.get(), server_.get()};
    std::vector<HostLog> logs(2);
    ASSERT_TRUE(PumpUntil(hosts, &logs, [&] { return logs[0].connects && logs[1].connects; }));
  }

  HostPtr server_;
  HostPtr client_;
  ENetPeer* toServer_ = nullptr;
};

TEST_F(EnetServiceTest, WaitsOutTheTimeOutWhenNothingArrives) {
  HostPtr host(enet_host_create_family(AF_INET, nullptr, 2, 0, 0, 0));
  ASSERT_NE(host, nullptr);
  // Ending early is ending at a slice; a wait that lost track of its deadline waits the
  // time-out again, or for ever. Half the time-out past it leaves a loaded machine its stalls.
  const enet_uint32 kTimeOutMs = 1000;
  ENetEvent event;
  double start = NowMs();
  EXPECT_EQ(enet_host_service(host.get(), &event, kTimeOutMs), 0);
  double spent = NowMs() - start;
  printf("a wait of %u ms took %.1f ms\n", kTimeOutMs, spent);
  EXPECT_GE(spent, kTimeOutMs - 5.0);
  EXPECT_LE(spent, kTimeOutMs * 1.5);
}

TEST_F(EnetServiceTest, TimeOutZeroMakesOnePassAndReturns) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ENetEvent event;
  double start = NowMs();
  EXPECT_EQ(enet_host_service(server_.get(), &event, 0), 0);
  EXPECT_LE(NowMs() - start, 20.0);
}

TEST_F(EnetServiceTest, PacketArrivingMidWaitEndsItEarly) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The client host belongs to the sender thread until it is joined.
  std::thread sender([this] {
    Sleep(150);
    ENetPacket* packet = enet_packet_create("late", 4, ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(toServer_, 0, packet);
    enet_host_flush(client_.get());
  });
  ENetEvent event;
  double start = NowMs();
  int result = enet_host_service(server_.get(), &event, 3000);
  double spent = NowMs() - start;
  sender.join();

  ASSERT_EQ(result, 1);
  EXPECT_EQ(event.type, ENET_EVENT_TYPE_RECEIVE);
  if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  EXPECT_GE(spent, 140.0);
  EXPECT_LE(spent, 1000.0);
}

// The server's socket swallows the first datagram, as a lossy road would.
std::atomic<int> g_datagramsToDrop;
int ENET_CALLBACK DropEarlyDatagrams(ENetHost*, ENetEvent*) {
  return g_datagramsToDrop.fetch_sub(1) > 0 ? 1 : 0;
}

TEST_F(EnetServiceTest, LostConnectRequestIsResentWithinOneCall) {
  server_ = MakeServer(AF_INET, "127.0.0.1");
  ASSERT_NE(server_, nullptr);
  g_datagramsToDrop = 1;
  server_->intercept = DropEarlyDatagrams;
  std::atomic<bool> stop(false);
  std::thread serving([&] {
    ENetEvent event;
    while (!stop)
      if (enet_host_service(server_.get(), &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(event.packet);
  });

  client_.reset(enet_host_create_family(AF_INET, nullptr, 2, 0, 0, 0));
  ASSERT_NE(client_, nullptr);
  ENetAddress target = server_->address;
  ASSERT_NE(enet_host_connect(client_.get(), &target, 1, 0), nullptr);
  ENetEvent event;
  double start = NowMs();
  int result = enet_host_service(client_.get(), &event, 4000);
  double spent = NowMs() - start;
  stop = true;
  serving.join();

  ASSERT_EQ(result, 1) << "no connect within the call: the lost request was not resent";
  EXPECT_EQ(event.type, ENET_EVENT_TYPE_CONNECT);
  EXPECT_LE(spent, 2500.0);
  EXPECT_LE(g_datagramsToDrop.load(), 0);
}

}  // namespace
