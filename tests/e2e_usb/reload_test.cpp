// Unloading the library built over the libusb double while it holds the USB
// connection, then loading it again in the same process: the unload closes
// the device (interface released, handle closed, libusb context ended), so
// the new load claims the module afresh instead of finding it busy. And an
// unload while a host thread waits for a module's answer over USB.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "simulator/simulator.h"
#include "usb_double/simulator_link.h"
#include "usb_double/usb_double.h"

// An unload loses the library's process-wide state, which lives for the
// process by design (never destroyed, so threads outliving the statics find
// it): not a leak to report here.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }

namespace tavik::e2e_usb {
namespace {

using ConsultarSATFn = const char*(int);
using AtivarSATFn = const char*(int, int, const char*, const char*, int);
using Clock = std::chrono::steady_clock;

std::string consult(void* library, int session) {
  auto* call = reinterpret_cast<ConsultarSATFn*>(::dlsym(library, "ConsultarSAT"));
  return call != nullptr ? std::string(call(session)) : "no export";
}

TEST(UsbReload, UnloadReleasesTheDeviceAndLoadingAgainReachesIt) {
  simulator::DeviceConfig config;
  config.activation_code = "12345678";
  auto module = usb_double::start_usb_module(std::move(config));
  usb_double::plug(usb_double::vorta_mfe(1, 4, usb_double::simulator_link(*module)));

  void* library = ::dlopen(TAVIK_USBTEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(consult(library, 1001), "001001|08000|SAT em Operação||");
  EXPECT_EQ(usb_double::census().claimed, 1);

  ::dlclose(library);
  const auto after_unload = usb_double::census();
  EXPECT_EQ(after_unload.claimed, 0) << "interface 1 stayed claimed";
  EXPECT_EQ(after_unload.handles, 0) << "the device handle stayed open";
  EXPECT_EQ(after_unload.contexts, 0) << "the libusb context was never ended";

  library = ::dlopen(TAVIK_USBTEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(consult(library, 1002), "001002|08000|SAT em Operação||");
  ::dlclose(library);

  EXPECT_EQ(usb_double::census().handles, 0);
  EXPECT_THAT(usb_double::misuses(), ::testing::IsEmpty());
}

// AtivarSAT waits 30 minutes for each read of its answer, in one synchronous
// libusb transfer that nothing can wake: the library must still leave it
// and close the device within the unload's 3 s.
TEST(UsbReload, UnloadWhileAHostThreadWaitsForAnAnswer) {
  simulator::DeviceConfig config;
  config.activation_code = "12345678";
  auto module = usb_double::start_usb_module(std::move(config));
  usb_double::plug(usb_double::vorta_mfe(1, 4, usb_double::simulator_link(*module)));
  simulator::FaultPlan silent;
  silent.fault = simulator::Fault::NeverAnswer;
  module->set_fault(silent);

  void* library = ::dlopen(TAVIK_USBTEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto* activate = reinterpret_cast<AtivarSATFn*>(::dlsym(library, "AtivarSAT"));
  std::atomic<bool> returned{false};
  std::string result;
  std::thread host([&] {
    result = activate(1003, 1, "12345678", "16716114000172", 35);
    returned = true;
  });
  // Into the read of the answer.
  while (usb_double::census().claimed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  const auto asked = Clock::now();
  ::dlclose(library);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  // The release waited for the call to leave; a thread left in the
  // library's code would crash now that it is unmapped.
  EXPECT_TRUE(returned.load()) << "the host thread was still inside AtivarSAT when dlclose returned";
  host.join();
  EXPECT_EQ(result, "timeout");
  EXPECT_LT(took.count(), 3000) << "dlclose took " << took.count() << " ms";
  const auto after_unload = usb_double::census();
  EXPECT_EQ(after_unload.claimed, 0) << "interface 1 stayed claimed";
  EXPECT_EQ(after_unload.handles, 0) << "the device handle stayed open";
  EXPECT_EQ(after_unload.contexts, 0) << "the libusb context was never ended";
  EXPECT_THAT(usb_double::misuses(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tavik::e2e_usb
