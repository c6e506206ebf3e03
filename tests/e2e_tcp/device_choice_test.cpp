// Which module the library opens over the network: discovery by beacons, the
// serial and address filters, clearing them, the device record and the list
// of modules heard, also while the heartbeat's probe discovers. Beacons come
// from a script where their order matters, else from modules beaconing on
// their own.
#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_tcp/beacon_script.h"
#include "e2e_tcp/child_process.h"
#include "e2e_tcp/library.h"
#include "e2e_tcp/module_log.h"
#include "private_network.h"

namespace tavik::e2e {
namespace {

using namespace std::chrono_literals;

const ScriptedDatagram beacon_a{"127.0.0.2", beacon_bytes(123)};
const ScriptedDatagram beacon_b{"127.0.0.3", beacon_bytes(300003, "Ombrix")};
const ScriptedDatagram not_a_beacon{"127.0.0.2", {'s', 'm', 'x', '?'}};

std::string session_text(int session) { return codec::format_session_number(session); }

bool answered(const std::string& result, int session) { return result.starts_with(session_text(session) + "|08000|"); }

struct ChoiceCase {
  const char* name;
  std::vector<ScriptedDatagram> beacons;
  const char* chosen;  // the module that must answer
  const char* device_json;
};

TEST(DeviceChoice, TheLastBeaconHeardIsChosen) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  const std::vector<ChoiceCase> cases = {
      {"a then b", {beacon_a, beacon_b}, "127.0.0.3",
       R"j({"model":"Tcp(Ombrix)","ip":"127.0.0.3:9014","serial":"300003"})j"},
      {"b then a", {beacon_b, beacon_a}, "127.0.0.2",
       R"j({"model":"Tcp(VortaMfe)","ip":"127.0.0.2:9014","serial":"000123"})j"},
      // A datagram that is no beacon is passed over.
      {"a then garbage", {beacon_a, not_a_beacon}, "127.0.0.2",
       R"j({"model":"Tcp(VortaMfe)","ip":"127.0.0.2:9014","serial":"000123"})j"},
      {"garbage then b", {not_a_beacon, beacon_b}, "127.0.0.3",
       R"j({"model":"Tcp(Ombrix)","ip":"127.0.0.3:9014","serial":"300003"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_in_child([&] {
      ModuleLog log_a, log_b;
      auto a = start_module({.address = "127.0.0.2"}, log_a);
      auto b = start_module({.address = "127.0.0.3"}, log_b);
      ASSERT_TRUE(a && b);
      BeaconScript beacons(c.beacons);
      Library library;
      ASSERT_TRUE(library.loaded());
      library->HabilitarRedeBroadcast();
      EXPECT_TRUE(answered(library->ConsultarSAT(320001), 320001));
      ModuleLog& chosen = std::string(c.chosen) == "127.0.0.2" ? log_a : log_b;
      ModuleLog& other = std::string(c.chosen) == "127.0.0.2" ? log_b : log_a;
      EXPECT_EQ(chosen.count("<- ConsultarSAT 320001"), 1u);
      EXPECT_EQ(other.count("connected"), 0u);
      EXPECT_EQ(json_text(library->GetDeviceInfoAsJson()), c.device_json);
    });
  }
}

TEST(DeviceChoice, TheSerialFilterComparesTheBeaconTextExactly) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleLog log_a, log_b;
    auto a = start_module({.address = "127.0.0.2"}, log_a);
    auto b = start_module({.address = "127.0.0.3"}, log_b);
    ASSERT_TRUE(a && b);
    BeaconScript beacons({beacon_a, beacon_b});
    Library library;
    ASSERT_TRUE(library.loaded());
    library->HabilitarRedeBroadcast();

    // The beacon carries 123, which the library reads as "000123".
    EXPECT_EQ(library->FiltraMFENumSerie("123"), 1);
    EXPECT_EQ(std::string(library->ConsultarSAT(320101)), "320101|9999|SAT Desconectado");
    EXPECT_TRUE(library.log_has("[ERROR] Failed to open connection: "));

    EXPECT_EQ(library->FiltraMFENumSerie("000123"), 0);
    EXPECT_TRUE(answered(library->ConsultarSAT(320102), 320102));
    EXPECT_EQ(log_a.count("<- ConsultarSAT 320102"), 1u);
    EXPECT_EQ(json_text(library->GetDeviceInfoAsJson()),
              R"j({"model":"Tcp(VortaMfe)","ip":"127.0.0.2:9014","serial":"000123"})j");
    EXPECT_EQ(log_b.count("<- ConsultarSAT"), 0u);
  });
}

TEST(DeviceChoice, TheAddressFilterSkipsDiscoveryAndReportsSerialNA) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleLog log_a;
    auto a = start_module({.address = "127.0.0.2"}, log_a);
    ASSERT_TRUE(a);
    BeaconScript beacons({beacon_a, beacon_b});
    Library library;
    ASSERT_TRUE(library.loaded());

    EXPECT_EQ(library->FiltraMFEIp("127.0.0.2"), 0);
    EXPECT_TRUE(answered(library->ConsultarSAT(320201), 320201));
    EXPECT_EQ(json_text(library->GetDeviceInfoAsJson()),
              R"j({"model":"Tcp(VortaMfe)","ip":"127.0.0.2:9014","serial":"NA"})j");
    EXPECT_EQ(beacons.served(), 0u) << "no beacon socket may be opened";
    EXPECT_FALSE(library.log_has("All available devices list"));

    // Nothing listens there: the probe fails and so does the record.
    EXPECT_EQ(library->FiltraMFEIp("127.0.0.9"), 1);
    EXPECT_EQ(json_text(library->GetDeviceInfoAsJson()), "NULL");
    EXPECT_EQ(std::string(library->ConsultarSAT(320202)), "timeout");
  });
}

TEST(DeviceChoice, AnAddressThatIsNotStrictIpv4FailsToParse) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleLog log_a;
    auto a = start_module({.address = "127.0.0.2"}, log_a);
    ASSERT_TRUE(a);
    Library library;
    ASSERT_TRUE(library.loaded());
    const std::vector<std::string> addresses = {"127.0.0.02", "127.0.0.2.5", " 127.0.0.2", "127.0.0.2 ",
                                                "127.0.0.256", "localhost",   "::1",        ""};
    int session = 320300;
    for (const auto& address : addresses) {
      SCOPED_TRACE("address \"" + address + "\"");
      EXPECT_EQ(library->FiltraMFEIp(address.c_str()), 1);
      EXPECT_EQ(std::string(library->ConsultarSAT(++session)), "timeout");
    }
    EXPECT_TRUE(library.log_has("Failed to open connection: invalid IPv4 address syntax (IpParse("));
    EXPECT_EQ(log_a.count("connected"), 0u);
    // The same module by its proper address.
    EXPECT_EQ(library->FiltraMFEIp("127.0.0.2"), 0);
    ++session;
    EXPECT_TRUE(answered(library->ConsultarSAT(session), session));
  });
}

TEST(DeviceChoice, EveryFilterExportClosesTheOpenConnection) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleLog log_a, log_b;
    auto a = start_module({.address = "127.0.0.2"}, log_a);
    auto b = start_module({.address = "127.0.0.3"}, log_b);
    ASSERT_TRUE(a && b);
    BeaconScript beacons({beacon_a, beacon_b});
    Library library;
    ASSERT_TRUE(library.loaded());

    // Each step: the filter export, then whether the module's earlier
    // connection was closed and the next request came on a new one.
    int session = 320400;
    auto request_on_new_connection = [&](ModuleLog& log, const std::function<void()>& filter) {
      const std::string before = log.peer_of("<- ConsultarSAT " + session_text(session));
      filter();
      EXPECT_TRUE(log.wait_for("[" + before + "] disconnected", 1, 5s)) << "still open: " << before;
      ++session;
      EXPECT_TRUE(answered(library->ConsultarSAT(session), session));
      const std::string after = log.peer_of("<- ConsultarSAT " + session_text(session));
      EXPECT_FALSE(after.empty());
      EXPECT_NE(after, before);
    };

    ASSERT_EQ(library->FiltraMFEIp("127.0.0.2"), 0);
    ASSERT_TRUE(answered(library->ConsultarSAT(session), session));
    // The same options again still close the connection.
    request_on_new_connection(log_a, [&] { EXPECT_EQ(library->FiltraMFEIp("127.0.0.2"), 0); });
    request_on_new_connection(log_a, [&] { EXPECT_EQ(library->FiltraMFENumSerie("000123"), 0); });
    // Clearing keeps the network method: the next request discovers (the last beacon is b's).
    const std::string on_a = log_a.peer_of("<- ConsultarSAT " + session_text(session));
    library->LimpaFiltrosMFE();
    EXPECT_TRUE(log_a.wait_for("[" + on_a + "] disconnected", 1, 5s));
    ++session;
    EXPECT_TRUE(answered(library->ConsultarSAT(session), session));
    EXPECT_EQ(log_b.count("<- ConsultarSAT " + session_text(session)), 1u);
    // After the network method, the USB filter also probes over the network.
    request_on_new_connection(log_b, [&] { EXPECT_EQ(library->FiltraMFEUsb(257, 260), 0); });
  });
}

TEST(DeviceList, ListsEveryBeaconHeardWithItsBareAddress) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    BeaconScript beacons({beacon_a, beacon_b});
    Library library;
    ASSERT_TRUE(library.loaded());
    EXPECT_EQ(json_text(library->ListAvailableMfeTcpAsJson()),
              R"j([{"model":"Tcp(VortaMfe)","ip":"127.0.0.2","serial":"000123"},)j"
              R"j({"model":"Tcp(Ombrix)","ip":"127.0.0.3","serial":"300003"}])j");
  });
}

// Three modules that beacon on their own, as in a shop; or that only serve
// TLS, when a test sends their beacons itself (beacons()).
struct ThreeModules {
  explicit ThreeModules(bool beaconing = true) {
    for (std::size_t i = 0; i < 3; ++i) {
      ModuleSetup setup{.address = address(i), .device = module_config(serial(i)), .beacons = beaconing};
      setup.device.model = model(i);
      modules.push_back(start_module(setup, logs[i]));
    }
  }
  static std::string address(std::size_t i) { return "127.0.0." + std::to_string(i + 2); }
  static std::string serial(std::size_t i) { return std::to_string(200000 + i); }
  static std::string model(std::size_t i) { return i == 1 ? "Ombrix" : "VortaMfe"; }
  // Their beacons, for a script that sends them all from the same moment.
  static std::vector<ScriptedDatagram> beacons() {
    std::vector<ScriptedDatagram> datagrams;
    for (std::size_t i = 0; i < 3; ++i) datagrams.push_back({address(i), beacon_bytes(200000 + int(i), model(i))});
    return datagrams;
  }
  bool started() const {
    return std::all_of(modules.begin(), modules.end(), [](const auto& module) { return module != nullptr; });
  }
  // Each module's record as the listing writes it, sorted as sorted_records sorts.
  static std::vector<std::string> records() {
    return {R"j({"model":"Tcp(Ombrix)","ip":"127.0.0.3","serial":"200001"})j",
            R"j({"model":"Tcp(VortaMfe)","ip":"127.0.0.2","serial":"200000"})j",
            R"j({"model":"Tcp(VortaMfe)","ip":"127.0.0.4","serial":"200002"})j"};
  }
  ModuleLog logs[3];
  std::vector<std::unique_ptr<simulator::Simulator>> modules;
};

// The records of a listing, sorted (modules are heard in an order of
// chance), or the text itself when it is no array of them.
std::vector<std::string> sorted_records(const std::string& json) {
  if (json.size() < 2 || json.front() != '[' || json.back() != ']') return {json};
  std::vector<std::string> records;
  std::size_t at = 1;
  while (at < json.size() - 1) {
    const std::size_t end = json.find('}', at);
    if (end == std::string::npos) return {json};
    records.push_back(json.substr(at, end + 1 - at));
    at = end + 1;
    if (json[at] == ',') ++at;
  }
  std::sort(records.begin(), records.end());
  return records;
}

TEST(DeviceList, EveryModuleHeardIsListedOnceUnderTheModelItsBeaconNames) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ThreeModules shop;
    ASSERT_TRUE(shop.started());
    Library library;
    ASSERT_TRUE(library.loaded());
    // Each module beacons every 100 ms: every listing hears each many times.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(sorted_records(json_text(library->ListAvailableMfeTcpAsJson())), ThreeModules::records());
    }
  });
}

TEST(DeviceList, ListsWhileTheHeartbeatsProbeDiscovers) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ThreeModules shop(false);
    ASSERT_TRUE(shop.started());
    Library library;
    ASSERT_TRUE(library.loaded());
    // No module beacons yet: the heartbeat's probe listens (up to 70 s).
    library->HabilitarRedeBroadcast();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!beacon_socket_inode() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(beacon_socket_inode());
    // The listing joins the probe's listening instead of failing at once.
    auto listing = std::async(std::launch::async, [&] { return json_text(library->ListAvailableMfeTcpAsJson()); });
    ASSERT_EQ(listing.wait_for(500ms), std::future_status::timeout) << "the listing returned: " << listing.get();
    // Now the three begin to beacon, every 100 ms.
    BeaconScript beacons(ThreeModules::beacons(), 100ms);
    EXPECT_EQ(sorted_records(listing.get()), ThreeModules::records());
    EXPECT_FALSE(library.log_has("Failed to listen to UDP broadcast"));
    // The probe heard them too, and opened one of them.
    const auto opened = [&] {
      for (const auto& log : shop.logs) {
        if (log.count("connected") > 0) return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!opened() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(opened());
  });
}

TEST(DeviceChoice, WithThreeModulesEachSerialOpensItsOwnAndNoFilterOpensAListedOne) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ThreeModules shop;
    ASSERT_TRUE(shop.started());
    Library library;
    ASSERT_TRUE(library.loaded());
    library->HabilitarRedeBroadcast();
    int session = 320500;
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(library->FiltraMFENumSerie(std::to_string(200000 + i).c_str()), 0);
      ++session;
      EXPECT_TRUE(answered(library->ConsultarSAT(session), session));
      EXPECT_EQ(shop.logs[i].count("<- ConsultarSAT " + session_text(session)), 1u);
    }
    // Without a filter: the module heard last; whichever it is, only it answers.
    library->LimpaFiltrosMFE();
    ++session;
    EXPECT_TRUE(answered(library->ConsultarSAT(session), session));
    std::size_t answering = 0;
    for (const auto& log : shop.logs) answering += log.count("<- ConsultarSAT " + session_text(session));
    EXPECT_EQ(answering, 1u);
  });
}

}  // namespace
}  // namespace tavik::e2e
