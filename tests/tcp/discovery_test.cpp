// Discovery over real UDP on loopback: the simulator's beacons from several
// loopback addresses, hand-made datagrams, silence, discoveries that share
// the port, and a port that another program holds.
#include <algorithm>
#include <future>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "kovo_base/tcp/beacon_listener.h"
#include "kovo_base/tcp/discovery.h"
#include "log_capture.h"
#include "platform/sockets.h"
#include "simulator/platform/socket.h"
#include "simulator/simulator.h"
#include "tcp_fixture.h"

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;
using kovo_base::DeviceModel;

std::uint16_t free_udp_port() {
  auto socket = platform::bind_udp({{0, 0, 0, 0}, 0});
  return platform::local_address(socket.value()).value().port;
}

// Waits until someone listens on the port: binding it then fails.
void wait_until_bound(std::uint16_t port) {
  for (int tries = 0; tries < 500; ++tries) {
    if (!platform::bind_udp({{0, 0, 0, 0}, port})) return;
    std::this_thread::sleep_for(2ms);
  }
  FAIL() << "nobody bound port " << port;
}

void send_datagram(std::uint16_t port, const codec::Bytes& bytes, const std::string& from = "127.0.0.1") {
  auto sender = simulator::platform::open_udp(from, 0, false);
  ASSERT_TRUE(sender) << sender.error();
  ASSERT_TRUE(simulator::platform::send_to(*sender, "127.0.0.1", port, bytes));
}

class DiscoveryTest : public ModelsFixture {
 protected:
  void SetUp() override {
    ModelsFixture::SetUp();
    port_ = free_udp_port();
    settings_ = {.beacon_port = port_, .beacon_receive_timeout = 3s, .beacon_listen_window = 300ms};
    kovo_base::tcp::testing::set_network_settings(settings_);
  }
  // A module that only beacons, from its own loopback address.
  std::unique_ptr<simulator::Simulator> beaconing(std::string address, std::string serial, std::string model) {
    simulator::SimulatorOptions options;
    options.address = std::move(address);
    options.device.serial = std::move(serial);
    options.device.model = std::move(model);
    options.serve_tls = false;
    options.beacon = simulator::BeaconOptions{"127.0.0.1", port_, 20ms};
    auto module = simulator::Simulator::start(options);
    EXPECT_TRUE(module) << module.error();
    return module ? std::move(*module) : nullptr;
  }
  std::uint16_t port_ = 0;
  kovo_base::tcp::NetworkSettings settings_;
  LogCapture log_;
};

using Listed = std::vector<std::tuple<std::string, std::string, DeviceModel>>;

// ip, serial and model of each module found, sorted by address: modules that
// beacon on their own are heard in an order of chance.
Listed by_address(const std::vector<kovo_base::tcp::Opener>& found) {
  Listed listed;
  for (const auto& opener : found) listed.emplace_back(opener.ip, opener.serial, opener.info->model);
  std::sort(listed.begin(), listed.end());
  return listed;
}

TEST_F(DiscoveryTest, AModuleHeardAgainIsListedOnceAndEndsTheListening) {
  // A listening window far beyond the beacon period: only the module's second
  // beacon can end the listening this early.
  settings_.beacon_listen_window = 20s;
  kovo_base::tcp::testing::set_network_settings(settings_);
  auto module = beaconing("127.0.0.1", "123", "Ombrix");
  ASSERT_TRUE(module);

  const auto start = std::chrono::steady_clock::now();
  auto found = kovo_base::tcp::discover_tcp_devices();
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(by_address(*found), (Listed{{"127.0.0.1", "000123", DeviceModel::Ombrix}}));
  EXPECT_GE(log_.count("[DEBUG]", "kovo_base::connection::tcp", "Broad cast received from 127.0.0.1"), 2u);
  EXPECT_EQ(log_.count("[DEBUG]", "kovo_base::connection::tcp",
                       "All available devices list [Opener { info: <omitted>, ip: \"127.0.0.1\", serial: \"000123\" }]"),
            1u)
      << log_.text();
}

TEST_F(DiscoveryTest, EveryModuleIsListedOnceUnderTheModelItsBeaconNames) {
  // The models as registered at load; a name that is none of them (or a
  // registered name in another case) falls to the first one.
  auto a = beaconing("127.0.0.2", "200002", "Ombrix");
  auto b = beaconing("127.0.0.3", "300003", "VortaMfe");
  auto c = beaconing("127.0.0.4", "400004", "Zeta");
  auto d = beaconing("127.0.0.5", "500005", "ombrix");
  ASSERT_TRUE(a && b && c && d);
  auto found = kovo_base::tcp::discover_tcp_devices();
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_EQ(by_address(*found), (Listed{{"127.0.0.2", "200002", DeviceModel::Ombrix},
                                        {"127.0.0.3", "300003", DeviceModel::VortaMfe},
                                        {"127.0.0.4", "400004", DeviceModel::VortaMfe},
                                        {"127.0.0.5", "500005", DeviceModel::VortaMfe}}));
}

TEST_F(DiscoveryTest, TheSameSerialFromAnotherAddressIsAnotherModule) {
  auto discovery = std::async(std::launch::async, [] { return kovo_base::tcp::discover_tcp_devices(); });
  wait_until_bound(port_);
  send_datagram(port_, mfe_frame("000555|VortaMfe|1.0.0"), "127.0.0.2");
  send_datagram(port_, mfe_frame("000555|Ombrix|1.0.0"), "127.0.0.3");
  send_datagram(port_, mfe_frame("000556|Ombrix|1.0.0"), "127.0.0.2");
  send_datagram(port_, mfe_frame("000555|Ombrix|1.0.0"), "127.0.0.2");  // heard before: listed as first heard
  auto found = discovery.get();
  ASSERT_TRUE(found) << found.error().debug();
  ASSERT_EQ(found->size(), 3u);
  // In the order first heard, which decides the opening's choice (the last).
  EXPECT_EQ((*found)[0].ip, "127.0.0.2");
  EXPECT_EQ((*found)[0].serial, "000555");
  EXPECT_EQ((*found)[0].info->model, DeviceModel::VortaMfe);
  EXPECT_EQ((*found)[1].ip, "127.0.0.3");
  EXPECT_EQ((*found)[1].serial, "000555");
  EXPECT_EQ((*found)[2].ip, "127.0.0.2");
  EXPECT_EQ((*found)[2].serial, "000556");
}

TEST_F(DiscoveryTest, SilenceGivesAnEmptyListAfterTheBeaconTimeOut) {
  settings_.beacon_receive_timeout = 100ms;
  kovo_base::tcp::testing::set_network_settings(settings_);
  const auto start = std::chrono::steady_clock::now();
  auto found = kovo_base::tcp::discover_tcp_devices();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_TRUE(found->empty());
  EXPECT_GE(waited, 100ms);
  EXPECT_EQ(log_.count("All available devices list []"), 1u);
}

TEST_F(DiscoveryTest, DatagramsThatAreNoBeaconAreSkipped) {
  auto discovery = std::async(std::launch::async, [] { return kovo_base::tcp::discover_tcp_devices(); });
  wait_until_bound(port_);
  const std::string long_model(300, 'M');
  send_datagram(port_, mfe_frame("000555|" + long_model + "|1.0.0"));  // longer than 256 bytes
  codec::Bytes wrong_crc = mfe_frame("000666|VortaMfe|1.0.0");
  wrong_crc.back() ^= 0x01;
  send_datagram(port_, wrong_crc);
  send_datagram(port_, mfe_frame("text|VortaMfe"));
  send_datagram(port_, mfe_frame("000777|VortaMfe|1.0.0"));
  auto found = discovery.get();
  ASSERT_TRUE(found) << found.error().debug();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().serial, "000777");
  // The oversized datagram is no beacon: no sender line for it.
  EXPECT_EQ(log_.count("Broad cast received from 127.0.0.1"), 3u) << log_.text();
  EXPECT_EQ(log_.count("[ERROR]", "Failed to parse body: Crc16 (Crc16)"), 1u) << log_.text();
}

TEST_F(DiscoveryTest, DiscoveriesAtTheSameTimeShareThePortAndEachHearsEveryModule) {
  // Three at once, as the heartbeat's probe, a device listing and an opening
  // on a caller's thread may run.
  std::vector<std::future<kovo_base::Result<std::vector<kovo_base::tcp::Opener>>>> discoveries;
  for (int i = 0; i < 3; ++i) {
    discoveries.push_back(std::async(std::launch::async, [] { return kovo_base::tcp::discover_tcp_devices(); }));
  }
  wait_until_bound(port_);
  // The modules beacon on: a discovery that joins a little later still hears both.
  auto a = beaconing("127.0.0.2", "200002", "Ombrix");
  auto b = beaconing("127.0.0.3", "300003", "VortaMfe");
  ASSERT_TRUE(a && b);
  const Listed both{{"127.0.0.2", "200002", DeviceModel::Ombrix}, {"127.0.0.3", "300003", DeviceModel::VortaMfe}};
  for (auto& discovery : discoveries) {
    auto found = discovery.get();
    ASSERT_TRUE(found) << found.error().debug();
    EXPECT_EQ(by_address(*found), both);
  }
  EXPECT_EQ(log_.count("Failed to listen to UDP broadcast"), 0u) << log_.text();
  // The last one out closed the socket: the port is free again.
  EXPECT_TRUE(platform::bind_udp({{0, 0, 0, 0}, port_}));
}

// The shared port itself: what each listener gets, and the bound on what
// waits for a listener that does not read.
TEST_F(DiscoveryTest, AListenerGetsEveryDatagramFromItsJoiningOn) {
  using kovo_base::tcp::BeaconListener;
  const auto soon = [] { return std::chrono::steady_clock::now() + 2s; };
  const auto text = [](const platform::IoResult<kovo_base::tcp::HeardDatagram>& heard) {
    return heard ? std::string(heard->bytes.begin(), heard->bytes.end()) : "(" + heard.error().display() + ")";
  };
  auto early = BeaconListener::join(port_);
  ASSERT_TRUE(early);
  send_datagram(port_, {'1'});
  EXPECT_EQ(text((*early)->next(soon())), "1");
  auto late = BeaconListener::join(port_);
  ASSERT_TRUE(late);
  send_datagram(port_, {'2'});
  EXPECT_EQ(text((*late)->next(soon())), "2");
  EXPECT_EQ(text((*early)->next(soon())), "2");
  // Nothing more: each runs into its deadline.
  EXPECT_EQ(text((*early)->next(std::chrono::steady_clock::now() + 50ms)), "(beacon time-out)");

  // The late one stops reading; the early one goes on. What waits for the
  // late one is bounded, and it gets the newest of it.
  const std::size_t sent = kovo_base::tcp::max_queued_datagrams + 20;
  for (std::size_t i = 0; i < sent; ++i) {
    const std::string number = std::to_string(i);
    send_datagram(port_, codec::Bytes(number.begin(), number.end()));
    ASSERT_EQ(text((*early)->next(soon())), number);
  }
  EXPECT_EQ(text((*late)->next(soon())), "20");
  for (std::size_t i = 21; i < sent; ++i) ASSERT_EQ(text((*late)->next(soon())), std::to_string(i));

  // Another port while this one is listened to is refused; once both have
  // left, the socket is closed.
  EXPECT_FALSE(BeaconListener::join(free_udp_port()));
  early->reset();
  late->reset();
  EXPECT_TRUE(platform::bind_udp({{0, 0, 0, 0}, port_}));
}

TEST_F(DiscoveryTest, TakenPortFailsWithIo) {
  auto holder = platform::bind_udp({{0, 0, 0, 0}, port_});
  ASSERT_TRUE(holder);
  auto found = kovo_base::tcp::discover_tcp_devices();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), kovo_base::ConnectionError::Kind::Io);
  ASSERT_NE(found.error().io_error(), nullptr);
  EXPECT_EQ(found.error().io_error()->kind, kovo_base::IoKind::AddrInUse);
  EXPECT_EQ(log_.count("[WARN]", "Failed to listen to UDP broadcast: ", "(Io(Os {"), 1u) << log_.text();
}

TEST_F(DiscoveryTest, WithoutModelsNoSocketIsOpened) {
  kovo_base::tcp::testing::clear_tcp_models();
  auto holder = platform::bind_udp({{0, 0, 0, 0}, port_});  // a bind would fail
  ASSERT_TRUE(holder);
  auto found = kovo_base::tcp::discover_tcp_devices();
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace tavik::testing
