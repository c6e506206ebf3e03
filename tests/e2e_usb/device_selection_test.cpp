// Device selection over USB through the exports: the filters, the record of
// the open device and the list of attached devices as JSON, with several
// simulated modules on the emulated bus.
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "e2e_usb/e2e_usb_fixture.h"
#include "e2e_usb/libusb_view.h"
#include "simulator/usb/usb_descriptors.h"

namespace tavik::e2e_usb {
namespace {

// Adds two helpers to the USB fixture: take_json turns a text the library allocated into a
// std::string and frees it, and plug_serial plugs the default module with only its serial changed.
class DeviceSelectionTest : public UsbLibraryTest {
 protected:
  static std::string take_json(const char* text) {
    // The library hands over a new allocation and never frees it.
    if (text == nullptr) return "NULL";
    std::string copy = text;
    std::free(const_cast<char*>(text));
    return copy;
  }
  UsbModule& plug_serial(std::uint8_t bus, std::uint8_t port, const std::string& serial) {
    // The lambda holds serial by reference, which is sound because plug_module runs change before
    // it returns.
    return plug_module(bus, port, [&](UsbModuleOptions& o) { o.device.serial = serial; });
  }
};

TEST_F(DeviceSelectionTest, FiltraMfeUsbOpensOnlyTheModuleOnThatBusAndPort) {
  auto& bus1_port3 = plug_serial(1, 3, "103");
  auto& bus1_port4 = plug_serial(1, 4, "104");
  auto& bus2_port4 = plug_serial(2, 4, "204");
  struct Case {
    int hub;
    int port;
    UsbModule* used;
  };
  // Traced case: 257 & 0xFF is 1 and 260 & 0xFF is 4, so {257, 260} must reach the same module as
  // {1, 4}. The cases with nullptr name a bus and port where nothing is plugged, so the filter
  // fails.
  const Case cases[] = {
      {1, 4, &bus1_port4},
      {257, 260, &bus1_port4},  // only the low eight bits count
      {2, 4, &bus2_port4},
      {1, 3, &bus1_port3},
      {3, 4, nullptr},
      {2, 3, nullptr},
  };
  // Each consult and status call takes a fresh number. The first case consults 101 and queries
  // status with 102.
  int session = 100;
  for (const auto& c : cases) {
    std::vector<std::size_t> before;
    // Transfer counts are taken before the filter, so growth on a module after it shows which
    // module this case reached.
    for (auto& m : modules_) before.push_back(transfers_on(*m));
    log_.mark();
    EXPECT_EQ(TAVIK_EXPORT(FiltraMFEUsb)(c.hub, c.port), c.used ? 0 : 1) << c.hub << "/" << c.port;
    // log_.mark() just above limits the count to this case, so a failing filter must log exactly
    // one open failure.
    EXPECT_EQ(log_.count("[ERROR]", "Failed to open connection: "), c.used ? 0u : 1u) << c.hub << "/" << c.port;
    ++session;
    EXPECT_EQ(consult(session), c.used ? answered(session) : disconnected(session)) << c.hub << "/" << c.port;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      // Exactly the chosen module gains transfers. For a nullptr case, every module must stay
      // unchanged.
      EXPECT_EQ(transfers_on(*modules_[i]) > before[i], modules_[i].get() == c.used) << c.hub << "/" << c.port;
    }
    // The module's own serial: the filter chose this very module.
    if (c.used != nullptr) {
      const std::string status = TAVIK_EXPORT(ConsultarStatusOperacional)(++session, kActivationCode);
      const std::string serial = c.used->module().config().serial;
      // The serial is padded to nine digits between pipes. For example, "103" is looked for as
      // "|000000103|".
      EXPECT_NE(status.find("|" + std::string(9 - serial.size(), '0') + serial + "|"), std::string::npos)
          << status.substr(0, 80);
    }
  }
}

// Port 1 carries a changed product string, and ports 2 and 3 differ only in serial. The test
// checks that the serial filter is only logged and that whichever of ports 2 and 3 libusb
// enumerates first gets used.
TEST_F(DeviceSelectionTest, FiltraMfeNumSerieDoesNotRestrictUsbOpening) {
  plug_module(1, 1, [](UsbModuleOptions& o) {
    o.identity = simulator::usb::fiscal_module_identity("VortaMfe", "111");
    o.identity->product = "Other";
  });
  auto& usable = plug_serial(1, 2, "112");
  plug_serial(1, 3, "113");
  const auto order = libusb_device_order();
  EXPECT_EQ(TAVIK_EXPORT(FiltraMFENumSerie)("555000111"), 0);
  EXPECT_EQ(log_.count("[DEBUG]", "Searching USB device with options: DeviceFilter { device_bus: None, "
                                  "device_port: None, device_ip: None, device_serial: Some(\"555000111\") }"),
            1u);
  EXPECT_EQ(consult(1), answered(1));
  // The first usable one in libusb's order, whatever serial was asked for.
  const auto port2 = std::find(order.begin(), order.end(), std::pair{1, 2});
  const auto port3 = std::find(order.begin(), order.end(), std::pair{1, 3});
  // Comparing the two iterators compares their positions in libusb's enumeration order.
  const int used_port = port2 < port3 ? 2 : 3;
  // Only the module on port 2 is checked. It must have transfers exactly when it came first.
  EXPECT_EQ(transfers_on(usable) > 0, used_port == 2);
  EXPECT_EQ(log_.count("[INFO]", fmt::format("Successfuly openned USB connection (hub: 1, port: {})", used_port)), 1u);
}

TEST_F(DeviceSelectionTest, EveryFilterExportClosesTheOpenConnection) {
  auto& module = plug_module(1, 4);
  ASSERT_EQ(consult(1), answered(1));
  struct Step {
    const char* name;
    std::function<void()> call;
    int open_after;  // the probing exports open the device again
  };
  const Step steps[] = {
      {"FiltraMFEUsb", [] { EXPECT_EQ(TAVIK_EXPORT(FiltraMFEUsb)(1, 4), 0); }, 1},
      {"FiltraMFEUsb with the same options", [] { EXPECT_EQ(TAVIK_EXPORT(FiltraMFEUsb)(1, 4), 0); }, 1},
      {"FiltraMFENumSerie", [] { EXPECT_EQ(TAVIK_EXPORT(FiltraMFENumSerie)("1"), 0); }, 1},
      {"LimpaFiltrosMFE", [] { TAVIK_EXPORT(LimpaFiltrosMFE)(); }, 0},
  };
  // Every step must release the device once more, so the expected release count grows by one per
  // step.
  int releases = 0;
  for (const auto& step : steps) {
    // Each step after the first relies on the previous step's open_after of 1. That is why
    // LimpaFiltrosMFE, which leaves the device closed, comes last.
    ASSERT_EQ(settled(module).open_now, 1) << step.name;
    step.call();
    EXPECT_EQ(module.record().releases, ++releases) << step.name;
    EXPECT_EQ(settled(module).open_now, step.open_after) << step.name;
  }
  ASSERT_EQ(consult(2), answered(2));
}

TEST_F(DeviceSelectionTest, GetDeviceInfoAsJsonDescribesTheOpenDevice) {
  plug_serial(3, 5, "900000777");
  const char* first = TAVIK_EXPORT(GetDeviceInfoAsJson)();
  const char* second = TAVIK_EXPORT(GetDeviceInfoAsJson)();
  // Both texts are freed below by take_json, once each.
  EXPECT_NE(first, second);  // a new text on every call
  EXPECT_EQ(take_json(first), R"json({"model":"Usb(VortaMfe)","bus":3,"port":5,"serial":"900000777"})json");
  EXPECT_EQ(take_json(second), R"json({"model":"Usb(VortaMfe)","bus":3,"port":5,"serial":"900000777"})json");
  EXPECT_EQ(modules_.back()->record().open_now, 1);  // continuous mode keeps it open

  // The "serial" key appears only when the serial string descriptor exists and answers; a missing
  // or timed-out string drops it.
  struct Case {
    const char* name;
    bool serial_string;
    bool strings_time_out;
    std::string json;
  };
  const Case cases[] = {
      {"no serial string", false, false, R"json({"model":"Usb(Ombrix)","bus":1,"port":2})json"},
      {"strings time out", true, true, R"json({"model":"Usb(Ombrix)","bus":1,"port":2})json"},
      {"serial string readable", true, false, R"json({"model":"Usb(Ombrix)","bus":1,"port":2,"serial":"4242"})json"},
  };
  for (const auto& c : cases) {
    TAVIK_EXPORT(LimpaFiltrosMFE)();
    // LimpaFiltrosMFE above closes the open device first, so each case plugs a fresh Ombrix at bus
    // 1 port 2.
    modules_.clear();
    auto& ombrix = plug_module(1, 2, [&](UsbModuleOptions& o) {
      o.device.model = "Ombrix";
      o.device.serial = "4242";
      o.identity = simulator::usb::fiscal_module_identity("Ombrix", "4242");
      if (!c.serial_string) o.identity->serial.reset();
    });
    ombrix.silence_strings(c.strings_time_out);
    EXPECT_EQ(take_json(TAVIK_EXPORT(GetDeviceInfoAsJson)()), c.json) << c.name;
  }
}

TEST_F(DeviceSelectionTest, GetDeviceInfoAsJsonWithoutADeviceIsNull) {
  // With nothing plugged, opening fails once and the export returns null instead of JSON.
  EXPECT_EQ(TAVIK_EXPORT(GetDeviceInfoAsJson)(), nullptr);
  EXPECT_EQ(log_.count("[ERROR]", "Failed to open connection: "), 1u);
}

TEST_F(DeviceSelectionTest, GetDeviceInfoAsJsonInPerRequestModeClosesTheDeviceAgain) {
  auto& module = plug_module(1, 4);
  // In per-request mode the device is opened for this one call and dropped afterwards. That gives
  // one "Dropping USB connection" trace and, once settled, no open handle.
  TAVIK_EXPORT(DesabilitarConexaoContinua)();
  EXPECT_EQ(take_json(TAVIK_EXPORT(GetDeviceInfoAsJson)()),
            R"json({"model":"Usb(VortaMfe)","bus":1,"port":4,"serial":"900000123"})json");
  EXPECT_EQ(log_.count("[TRACE]", "Dropping USB connection"), 1u);
  EXPECT_EQ(settled(module).open_now, 0);
}

TEST_F(DeviceSelectionTest, ListAvailableMfeUsbAsJson) {
  // An empty bus and a bus holding only a foreign device both give an empty JSON array.
  EXPECT_EQ(take_json(TAVIK_EXPORT(ListAvailableMfeUsbAsJson)()), "[]");
  plug_module(1, 2, [](UsbModuleOptions& o) { o.identity = simulator::usb::foreign_device_identity(); });
  EXPECT_EQ(take_json(TAVIK_EXPORT(ListAvailableMfeUsbAsJson)()), "[]");

  plug_serial(1, 4, "900000123");
  auto& locked = plug_serial(1, 5, "105");
  simulator::FaultPlan refused;
  refused.fault = simulator::Fault::OpenRefused;
  // A zero delay makes the open of port 5 fail at once rather than after a wait.
  refused.delay = std::chrono::milliseconds(0);
  locked.set_fault(refused);
  plug_serial(1, 6, "106");  // held by another program below
  plug_module(2, 1, [](UsbModuleOptions& o) {
    o.device.model = "Ombrix";
    o.identity = simulator::usb::fiscal_module_identity("Ombrix", o.device.serial);
    o.identity->serial.reset();
  });
  // Port 6 stays held for as long as holder lives, which covers both list calls below.
  HeldByAnotherProgram holder(1, 6);
  ASSERT_TRUE(holder.holds());

  const char* first = TAVIK_EXPORT(ListAvailableMfeUsbAsJson)();
  const char* second = TAVIK_EXPORT(ListAvailableMfeUsbAsJson)();
  EXPECT_NE(first, second);
  // In libusb's order; the refused and the held one are missing.
  std::vector<std::string> records;
  // The expected array follows libusb's enumeration order. records.at throws if either of the two
  // listed devices is missing from that order.
  for (const auto& [bus, port] : libusb_device_order()) {
    if (bus == 1 && port == 4) records.push_back(R"json({"model":"Usb(VortaMfe)","bus":1,"port":4,"serial":"900000123"})json");
    if (bus == 2 && port == 1) records.push_back(R"json({"model":"Usb(Ombrix)","bus":2,"port":1})json");
  }
  const std::string expected = "[" + records.at(0) + "," + records.at(1) + "]";
  EXPECT_EQ(take_json(first), expected);
  EXPECT_EQ(take_json(second), expected);
  // One trace line per list call, so two in all.
  EXPECT_EQ(log_.count("[TRACE]", "usb devices: [Opener { model_info: Some("), 2u);
  // An empty FaultPlan puts port 5 back to normal behaviour before TearDown checks the modules.
  locked.set_fault({});
}

}  // namespace
}  // namespace tavik::e2e_usb
