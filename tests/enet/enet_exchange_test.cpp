// Patched client and patched server over each loopback road: connect, one reliable
// packet each way, disconnect.
#include "enet_test_support.h"

namespace {

struct Road {
  const char* name;
  int serverFamily;
  const char* serverBind;
  const char* clientTarget;  // what the client resolves with enet_address_set_host
};

// The dual-stack rows need an IPv6 server that also takes IPv4 peers.
const Road kRoads[] = {
    {"Ipv6Loopback", AF_INET6, "::1", "::1"},
    {"Ipv4Loopback", AF_INET, "127.0.0.1", "127.0.0.1"},
    {"LocalhostToDualStack", AF_INET6, "::", "localhost"},
    {"Ipv4ClientToDualStack", AF_INET6, "::", "127.0.0.1"},
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class EnetExchangeTest : public EnetTest, public ::testing::WithParamInterface<Road> {};

TEST_P(EnetExchangeTest, ConnectsExchangesOnePacketEachWayAndDisconnects) {
  const Road& road = GetParam();
  HostPtr server = MakeServer(road.serverFamily, road.serverBind);
  ASSERT_NE(server, nullptr);
  enet_uint16 port = enet_address_get_port(&server->address);
  ASSERT_NE(port, 0) << "the server did not read back the port it was given";

  // The client follows the channel pattern: resolve, a host of the resolved family with
  // no local address, then the port.
  ENetAddress target = {};
  ASSERT_EQ(enet_address_set_host(&target, road.clientTarget), 0);
  HostPtr client(enet_host_create_family(enet_address_get_family(&target), nullptr, 2, 0, 0, 0));
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(enet_address_set_port(&target, port), 0);
  ENetPeer* toServer = enet_host_connect(client.get(), &target, 1, 0);
  ASSERT_NE(toServer, nullptr);

  std::vector<ENetHost*> hosts = {client.get(), server.get()};
  std::vector<HostLog> logs(hosts.size());
  HostLog* clientLog = &logs[0];
  HostLog* serverLog = &logs[1];
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] { return clientLog->connects && serverLog->connects; }));
  ENetPeer* toClient = serverLog->connected;
  EXPECT_EQ(toClient->mtu, 900u) << "the server did not take the client's MTU";

  SendReliable(toServer, "from client");
  SendReliable(toClient, "from server");
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] {
    return !clientLog->received.empty() && !serverLog->received.empty();
  }));
  EXPECT_EQ(serverLog->received, std::vector<std::string>{"from client"});
  EXPECT_EQ(clientLog->received, std::vector<std::string>{"from server"});

  enet_peer_disconnect(toServer, 0);
  ASSERT_TRUE(PumpUntil(hosts, &logs, [&] { return clientLog->disconnects && serverLog->disconnects; }));
  EXPECT_EQ(clientLog->serviceErrors + serverLog->serviceErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, EnetExchangeTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) { return info.param.name; });

}  // namespace
