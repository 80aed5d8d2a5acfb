// The patched library against a peer built from unpatched ENet, in a child process:
// the wire stays the stock protocol, and the patched client's MTU of 900 is what the
// stock side negotiates.
#include "enet_test_support.h"
#include "interop_payload.h"
#include "stock_peer_process.h"

namespace {

const DWORD kChildStepMs = 10000;

std::string Payload() {
  std::string payload(kInteropPayloadSize, '\0');
  FillInteropPayload(reinterpret_cast<uint8_t*>(&payload[0]));
  return payload;
}

class EnetStockInteropTest : public EnetTest {};

TEST_F(EnetStockInteropTest, PatchedClientGetsMtu900FromStockServer) {
  StockPeerProcess stock;
  ASSERT_TRUE(stock.Start("server"));
  unsigned port = 0;
  ASSERT_TRUE(stock.ReadValue("port", &port, kChildStepMs)) << stock.Transcript();
  ASSERT_NE(port, 0u);

  ENetAddress target = {};
  ASSERT_EQ(enet_address_set_host(&target, "127.0.0.1"), 0);
  HostPtr client(enet_host_create_family(AF_INET, nullptr, 2, 0, 0, 0));
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(enet_address_set_port(&target, static_cast<enet_uint16>(port)), 0);
  ENetPeer* peer = enet_host_connect(client.get(), &target, 1, 0);
  ASSERT_NE(peer, nullptr);

  std::vector<ENetHost*> hosts = {client.get()};
  std::vector<HostLog> logs(1);
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] { return logs[0].connects > 0; }));
  // As the client's channels do: the flush carries the acknowledgement that completes
  // the connection on the server's side.
  enet_host_flush(client.get());
  unsigned stockMtu = 0;
  ASSERT_TRUE(stock.ReadValue("mtu", &stockMtu, kChildStepMs)) << stock.Transcript();
  EXPECT_EQ(stockMtu, 900u);
  EXPECT_EQ(peer->mtu, 900u);

  // Fragmented both ways at the negotiated MTU: the stock server echoes it.
  SendReliable(peer, Payload());
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] { return !logs[0].received.empty(); }));
  EXPECT_TRUE(logs[0].received[0] == Payload());

  enet_peer_disconnect(peer, 0);
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] { return logs[0].disconnects > 0; }));
  EXPECT_EQ(stock.WaitExit(kChildStepMs), 0) << stock.Transcript();
}

struct ServerSide {
  const char* name;
  int family;
  const char* bind;
};

void PrintTo(const ServerSide& side, std::ostream* out) { *out << side.name; }

class EnetStockClientTest : public EnetTest, public ::testing::WithParamInterface<ServerSide> {};

TEST_P(EnetStockClientTest, StockClientConnectsAndExchangesWithPatchedServer) {
  HostPtr server = MakeServer(GetParam().family, GetParam().bind);
  ASSERT_NE(server, nullptr);
  StockPeerProcess stock;
  ASSERT_TRUE(stock.Start("client " + std::to_string(enet_address_get_port(&server->address))));

  // Serve the stock client: echo what it sends until it disconnects.
  std::vector<ENetHost*> hosts = {server.get()};
  std::vector<HostLog> logs(1);
  size_t echoed = 0;
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] {
    for (; echoed < logs[0].received.size(); ++echoed) SendReliable(logs[0].connected, logs[0].received[echoed]);
    return logs[0].disconnects > 0;
  }, kChildStepMs)) << stock.Transcript();

  ASSERT_EQ(logs[0].received.size(), 1u);
  EXPECT_TRUE(logs[0].received[0] == Payload());
  unsigned clientMtu = 0;
  ASSERT_TRUE(stock.ReadValue("mtu", &clientMtu, kChildStepMs)) << stock.Transcript();
  EXPECT_EQ(clientMtu, 900u) << "the stock client did not take the server's MTU";
  EXPECT_EQ(stock.WaitExit(kChildStepMs), 0) << stock.Transcript();
}

const ServerSide kServerSides[] = {
    {"Ipv4", AF_INET, "127.0.0.1"},
    {"DualStack", AF_INET6, "::"},
};

INSTANTIATE_TEST_SUITE_P(Loopback, EnetStockClientTest, ::testing::ValuesIn(kServerSides),
                         [](const ::testing::TestParamInfo<ServerSide>& info) { return info.param.name; });

}  // namespace
