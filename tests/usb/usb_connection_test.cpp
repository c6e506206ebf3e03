// The USB transport under the connection manager, with the device answering
// from the simulator's engine: registering a model at load drops the USB
// connection. (Whole exchanges, per-request reopening, unplugged and stalled
// devices run against the emulated bus and the real libusb: tests/e2e_usb.)
#include "dllsat/send_sat_command.h"
#include "kovo_base/connection/openers.h"
#include "usb_double/simulator_link.h"
#include "usb_fixture.h"

namespace tavik::testing {
namespace {

using codec::SatFunction;

class UsbConnectionTest : public UsbTest {
 protected:
  usb_double::DeviceId plug_module(std::uint8_t bus = 1, std::uint8_t port = 4) {
    return usb_double::plug(usb_double::vorta_mfe(bus, port, usb_double::simulator_link(*module_)));
  }
  static kovo_base::Result<std::string> consult(std::int32_t session) {
    return dllsat::send_sat_command(session, SatFunction::ConsultarSAT, {});
  }

  static simulator::DeviceConfig activated() {
    simulator::DeviceConfig config;
    config.activation_code = "12345678";
    return config;
  }

  std::unique_ptr<simulator::Simulator> module_ = usb_double::start_usb_module(activated());
};

TEST_F(UsbConnectionTest, RegisteringAModelDropsTheConnection) {
  const auto id = plug_module();
  ASSERT_TRUE(consult(40));
  EXPECT_EQ(usb_double::census().handles, 1);
  kovo_base::usb::register_usb_model(kovo_base::DeviceModel::Ombrix);
  EXPECT_EQ(usb_double::census().handles, 0);
  EXPECT_EQ(count_events("close " + std::to_string(id)), 1u);
  // The opener stays installed: the next call opens again.
  EXPECT_TRUE(consult(41));
}

}  // namespace
}  // namespace tavik::testing
