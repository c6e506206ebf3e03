#pragma once
// Each test starts with the library loaded, no module plugged, no filter,
// continuous mode and compression on; it plugs simulated fiscal modules on
// the emulated USB bus and ends with none of them left open or claimed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_usb/usb_library.h"
#include "simulator/usb/usb_module.h"
#include "usb_emulation/emulated_usb.h"

namespace tavik::e2e_usb {

using simulator::usb::UsbModule;
using simulator::usb::UsbModuleOptions;

inline constexpr const char* kActivationCode = "12345678";

class UsbLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(usb_library(), nullptr);
    restore_library_modes();
    log_.mark();
  }

  void TearDown() override {
    restore_library_modes();  // drops the connection the test left open
    for (const auto& module : modules_) {
      const auto record = settled(*module);
      EXPECT_EQ(record.open_now, 0) << "a device handle was never closed";
      EXPECT_EQ(record.claimed_now, 0) << "interface 1 stayed claimed";
      EXPECT_THAT(record.unknown_requests, ::testing::IsEmpty()) << "usbfs requests the device does not know";
    }
    modules_.clear();
  }

  static void restore_library_modes() {
    TAVIK_EXPORT(HabilitarConexaoContinua)();
    TAVIK_EXPORT(HabilitarProtocoloComprimido)();
    TAVIK_EXPORT(LimpaFiltrosMFE)();
  }

  // A simulated module on the bus: a VortaMfe, activated, on bus 1 port 4
  // unless `change` says otherwise.
  UsbModule& plug_module(std::uint8_t bus = 1, std::uint8_t port = 4,
                         const std::function<void(UsbModuleOptions&)>& change = {}) {
    UsbModuleOptions options;
    options.device.activation_code = kActivationCode;
    options.device.refuse_reused_sessions = false;
    options.bus = bus;
    options.port = port;
    if (change) change(options);
    auto module = UsbModule::start(testing::emulated_usb(), std::move(options));
    if (!module) {
      ADD_FAILURE() << module.error();
      std::abort();
    }
    modules_.push_back(std::move(*module));
    return *modules_.back();
  }

  // The module's record once the library's closing of the node has reached
  // it: umockdev reports a closed node a moment after close() returns.
  static simulator::usb::UsbDeviceRecord settled(const UsbModule& module) {
    auto record = module.record();
    for (int i = 0; i < 200 && record.open_now != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      record = module.record();
    }
    return record;
  }

  static std::string consult(int session) { return TAVIK_EXPORT(ConsultarSAT)(session); }

  static std::string answered(int session) { return fmt_session(session) + "|08000|SAT em Operação||"; }
  static std::string disconnected(int session) { return fmt_session(session) + "|9999|SAT Desconectado"; }

  static std::string fmt_session(int session) {
    std::string digits = std::to_string(session);
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
  }

  // Bulk transfers a module took part in.
  static std::size_t transfers_on(const UsbModule& module) {
    const auto record = module.record();
    return record.in_transfers.size() + std::size_t(record.bulk_out_transfers);
  }

  LibraryLog log_;
  std::vector<std::unique_ptr<UsbModule>> modules_;
};

}  // namespace tavik::e2e_usb
