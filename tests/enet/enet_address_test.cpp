// Addresses of either family: resolving, the port kept apart from the host, and hosts
// and connections refusing an address of the wrong family.
#include "enet_test_support.h"

namespace {

class EnetAddressTest : public EnetTest {};

// Each text must come back unchanged from get_host_ip, so the inputs are written in the form it
// produces.
TEST_F(EnetAddressTest, ResolvesNumericTextOfEitherFamily) {
  struct Case { const char* text; int family; };
  const Case cases[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}, {"fe80::1", AF_INET6}};
  for (const Case& c : cases) {
    ENetAddress address = {};
    ASSERT_EQ(enet_address_set_host(&address, c.text), 0) << c.text;
    EXPECT_EQ(enet_address_get_family(&address), c.family) << c.text;
    char back[64];
    ASSERT_EQ(enet_address_get_host_ip(&address, back, sizeof back), 0) << c.text;
    EXPECT_STREQ(back, c.text);
  }
}

// localhost may resolve to either family depending on the resolver, so both are accepted.
TEST_F(EnetAddressTest, ResolvesLocalhostByName) {
  ENetAddress address = {};
  ASSERT_EQ(enet_address_set_host(&address, "localhost"), 0);
  int family = enet_address_get_family(&address);
  EXPECT_TRUE(family == AF_INET || family == AF_INET6) << family;
  // Only numeric text is taken by the numeric setter.
  EXPECT_EQ(enet_address_set_host_ip(&address, "localhost"), -1);
}

// A failed set leaves the family at 0. The cases are a name that cannot resolve, empty text, and
// text with two "::" runs.
TEST_F(EnetAddressTest, NameThatDoesNotResolveFails) {
  for (const char* text : {"no-such-host.invalid", "", "1::2::3"}) {
    ENetAddress address = {};
    EXPECT_EQ(enet_address_set_host(&address, text), -1) << '"' << text << '"';
    EXPECT_EQ(enet_address_get_family(&address), 0) << '"' << text << '"';
  }
}

// A port is refused while the address has no family. Once set, 4242 survives the switch from IPv4
// to IPv6.
TEST_F(EnetAddressTest, PortNeedsAFamilyAndSurvivesANewHost) {
  ENetAddress address = {};
  EXPECT_EQ(enet_address_set_port(&address, 4242), -1);
  EXPECT_EQ(enet_address_get_port(&address), 0);

  ASSERT_EQ(enet_address_set_host(&address, "127.0.0.1"), 0);
  ASSERT_EQ(enet_address_set_port(&address, 4242), 0);
  EXPECT_EQ(enet_address_get_port(&address), 4242);
  ASSERT_EQ(enet_address_set_host(&address, "::1"), 0);
  EXPECT_EQ(enet_address_get_family(&address), AF_INET6);
  EXPECT_EQ(enet_address_get_port(&address), 4242);
}

// Both a family mismatch and an unknown family such as 12345 make host creation return null.
TEST_F(EnetAddressTest, HostOfOneFamilyRefusesAddressesOfTheOther) {
  ENetAddress v6 = {};
  ASSERT_EQ(enet_address_set_host(&v6, "::1"), 0);
  ASSERT_EQ(enet_address_set_port(&v6, 0), 0);
  EXPECT_EQ(enet_host_create_family(AF_INET, &v6, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(enet_host_create_family(12345, nullptr, 2, 0, 0, 0), nullptr);

  HostPtr v4Host(enet_host_create_family(AF_INET, nullptr, 2, 0, 0, 0));
  ASSERT_NE(v4Host, nullptr);
  // v6 gets a real port before connecting, so the refusal can come only from the family.
  ASSERT_EQ(enet_address_set_port(&v6, 4242), 0);
  EXPECT_EQ(enet_host_connect(v4Host.get(), &v6, 1, 0), nullptr);
}

// With no address, the stock call makes an IPv4 host whose port reads back as nonzero.
TEST_F(EnetAddressTest, StockHostCreateMakesAnIpv4HostOnAFreePort) {
  HostPtr host(enet_host_create(nullptr, 2, 0, 0, 0));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(enet_address_get_family(&host->address), AF_INET);
  EXPECT_NE(enet_address_get_port(&host->address), 0);
}

}  // namespace
