// Which device the library opens over USB when a call needs one: the
// product-string rule, libusb's list order, the bus and port filter, devices
// that are no fiscal module, and devices that cannot be opened or claimed.
#include <functional>

#include <fmt/format.h>

#include "e2e_usb/e2e_usb_fixture.h"
#include "e2e_usb/libusb_view.h"
#include "simulator/usb/usb_descriptors.h"

namespace tavik::e2e_usb {
namespace {

// Adds nothing to UsbLibraryTest; each test plugs its own simulated modules and reads back what
// the library did with them.
class OpeningTest : public UsbLibraryTest {};

// A VortaMfe is opened only with its own product string and readable strings, while an Ombrix is
// opened whatever its product string says or whether its strings answer.
TEST_F(OpeningTest, ProductStringRule) {
  struct Case {
    const char* name;
    std::string model;
    // When true the lambda returns before touching the identity, so product is ignored.
    bool own_product;                    // the model's own product string
    std::optional<std::string> product;  // otherwise this one, or none
    // Passed to silence_strings before the call, so string descriptor reads time out.
    bool strings_time_out;
    // False expects the disconnected text, no transfer on the module and no handle left open.
    bool opened;
  };
  const Case cases[] = {
      {"VortaMfe with its product string", "VortaMfe", true, {}, false, true},
      {"VortaMfe with another product string", "VortaMfe", false, "Vorta MFE 2", false, false},
      {"VortaMfe without a product string", "VortaMfe", false, std::nullopt, false, false},
      {"VortaMfe whose strings time out", "VortaMfe", true, {}, true, false},
      {"Ombrix with another product string", "Ombrix", false, "Something", false, true},
      {"Ombrix whose strings time out", "Ombrix", true, {}, true, true},
  };
  // Incremented before each call, so the six cases use sessions 11 through 16.
  int session = 10;
  for (const auto& c : cases) {
    TAVIK_EXPORT(LimpaFiltrosMFE)();  // closes the device of the case before
    // The previous case's modules go only after LimpaFiltrosMFE has made the library close its
    // device.
    modules_.clear();
    auto& module = plug_module(1, 1, [&](UsbModuleOptions& o) {
      o.device.model = c.model;
      if (c.own_product) return;
      // Builds the usual fiscal identity for this model and serial, then replaces just its
      // product, where nullopt means no product string at all.
      o.identity = simulator::usb::fiscal_module_identity(o.device.model, o.device.serial);
      o.identity->product = c.product;
    });
    module.silence_strings(c.strings_time_out);
    ++session;
    EXPECT_EQ(consult(session), c.opened ? answered(session) : disconnected(session)) << c.name;
    // A device that fails the check is closed again and never carries a transfer.
    EXPECT_EQ(transfers_on(module) > 0, c.opened) << c.name;
    EXPECT_EQ(settled(module).open_now, c.opened ? 1 : 0) << c.name;
  }
}

// The module used is not fixed by the test but read from libusb's own list, since that order
// decides which device the library reaches first.
TEST_F(OpeningTest, TwoDevicesWithoutFilterUseTheFirstInLibusbOrder) {
  auto& ombrix = plug_module(2, 7, [](UsbModuleOptions& o) { o.device.model = "Ombrix"; o.device.serial = "200007"; });
  auto& vorta = plug_module(1, 1, [](UsbModuleOptions& o) { o.device.serial = "100001"; });
  const auto order = libusb_device_order();
  const auto first_ombrix = std::find(order.begin(), order.end(), std::pair{2, 7});
  const auto first_vorta = std::find(order.begin(), order.end(), std::pair{1, 1});
  ASSERT_NE(first_ombrix, order.end());
  ASSERT_NE(first_vorta, order.end());
  // Whichever pair comes earlier in libusb_device_order; the library must pick that same device.
  auto& used = first_ombrix < first_vorta ? ombrix : vorta;
  auto& other = first_ombrix < first_vorta ? vorta : ombrix;
  EXPECT_EQ(consult(1), answered(1));
  // A second call checks that the chosen device is kept: the open is logged only once below.
  EXPECT_EQ(consult(2), answered(2));
  EXPECT_GT(transfers_on(used), 0u);
  EXPECT_EQ(transfers_on(other), 0u);
  // The other one was taken during the search and given back at once.
  EXPECT_EQ(other.record().claims, 1);
  EXPECT_EQ(other.record().releases, 1);
  EXPECT_EQ(settled(other).open_now, 0);
  EXPECT_EQ(used.record().open_now, 1);
  EXPECT_EQ(log_.count("[INFO]", fmt::format("Successfuly openned USB connection (hub: {}, port: {})",
                                             used.device().bus, used.device().port)),
            1u);
}

// The filter names port 5 while the only module sits on port 4, so the search finds nothing.
TEST_F(OpeningTest, BusAndPortFilterThatMatchesNothing) {
  auto& module = plug_module(1, 4);
  // FiltraMFEUsb searches at once: the failed search is logged within this call, before any
  // consult.
  EXPECT_EQ(TAVIK_EXPORT(FiltraMFEUsb)(1, 5), 1);
  EXPECT_EQ(log_.count("[ERROR]", "Failed to open connection: "), 1u);
  EXPECT_EQ(log_.count("[DEBUG]", "kovo_base::connection::handle",
                       "Searching USB device with options: DeviceFilter { device_bus: Some(1), device_port: Some(5), "
                       "device_ip: None, device_serial: None }"),
            1u);
  EXPECT_EQ(log_.count("[DEBUG]", "kovo_base::connection::handle", "No USB device found"), 1u);
  // Until the options change every call fails as with no device at all.
  EXPECT_EQ(consult(3), disconnected(3));
  EXPECT_EQ(consult(4), disconnected(4));
  EXPECT_EQ(transfers_on(module), 0u);
  // Clearing the filters lets the next call find the module on port 4.
  TAVIK_EXPORT(LimpaFiltrosMFE)();
  EXPECT_EQ(consult(5), answered(5));
}

// A foreign device on port 2, ahead of the module on port 3, is never opened and raises no
// warning.
TEST_F(OpeningTest, DeviceThatIsNoFiscalModuleIsPassedOverSilently) {
  auto& keyboard = plug_module(1, 2, [](UsbModuleOptions& o) { o.identity = simulator::usb::foreign_device_identity(); });
  auto& module = plug_module(1, 3);
  EXPECT_EQ(consult(1), answered(1));
  EXPECT_EQ(keyboard.record().opens, 0);
  EXPECT_GT(transfers_on(module), 0u);
  EXPECT_EQ(log_.count("[WARN]"), 0u);
}

TEST_F(OpeningTest, DevicesThatCannotBeOpenedOrClaimedAreSkipped) {
  struct Case {
    const char* name;
    bool refuse_open;
    bool held;
  };
  const Case cases[] = {
      {"open refused (permission denied)", true, false},
      {"interface held by another program", false, true},
  };
  int session = 20;
  for (const auto& c : cases) {
    TAVIK_EXPORT(LimpaFiltrosMFE)();
    modules_.clear();
    // Marks the log so the warning counts below concern this case only.
    log_.mark();
    auto& skipped = plug_module(1, 1);
    // The fallback on port 2, with its own serial so both modules differ.
    auto& good = plug_module(1, 2, [](UsbModuleOptions& o) { o.device.serial = "555"; });
    if (c.refuse_open) {
      simulator::FaultPlan refused;
      refused.fault = simulator::Fault::OpenRefused;
      refused.delay = std::chrono::milliseconds(0);  // until the test ends
      skipped.set_fault(refused);
    }
    std::optional<HeldByAnotherProgram> holder;
    if (c.held) {
      // Opens bus 1 port 1 in a separate libusb context and claims interface 1 before the
      // library's call.
      holder.emplace(1, 1);
      ASSERT_TRUE(holder->holds()) << c.name;
    }
    ++session;
    EXPECT_EQ(consult(session), answered(session)) << c.name;
    EXPECT_EQ(transfers_on(skipped), 0u) << c.name;
    EXPECT_GT(transfers_on(good), 0u) << c.name;
    // Formatted from bus and address, not port, padded to three digits: bus 1 and address 5 give
    // "Bus 001 Device 005".
    const std::string warning =
        fmt::format("Ignoring Bus {:03} Device {:03}: ID 2fe7:0001 device due to open error: "
                    "Access denied (insufficient permissions)",
                    skipped.device().bus, skipped.device().address);
    EXPECT_EQ(log_.count("[WARN]", warning), c.refuse_open ? 1u : 0u) << c.name << "\n" << log_.text();
    // The total WARN count matches, so an interface held elsewhere is passed over without any
    // warning.
    EXPECT_EQ(log_.count("[WARN]"), c.refuse_open ? 1u : 0u) << c.name;
    // Releasing the holder and clearing the fault return the port 1 module to normal before the
    // next case.
    holder.reset();
    skipped.set_fault({});
  }
}

// Each open detaches the kernel driver from the interface and each close binds it again.
TEST_F(OpeningTest, KernelDriverOnTheInterfaceIsDetachedAndBoundAgainAtClose) {
  auto& module = plug_module(1, 4);
  simulator::FaultPlan driver;
  driver.fault = simulator::Fault::KernelDriver;
  module.set_fault(driver);
  EXPECT_EQ(consult(1), answered(1));
  EXPECT_EQ(module.record().driver_detaches, 1);
  EXPECT_EQ(module.record().driver_attaches, 0);
  // Closing gives the interface back to the driver it was taken from.
  TAVIK_EXPORT(LimpaFiltrosMFE)();
  EXPECT_EQ(module.record().driver_attaches, 1);
  EXPECT_EQ(consult(2), answered(2));
  // Reopening after LimpaFiltrosMFE detaches the rebound driver a second time.
  EXPECT_EQ(module.record().driver_detaches, 2);
}

}  // namespace
}  // namespace tavik::e2e_usb
