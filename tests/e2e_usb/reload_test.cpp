// Unloading the shipped library while it holds the USB connection, then
// loading it again in the same process: the unload closes the device
// (interface released, node closed), so the new load claims the module
// afresh instead of finding it busy. And an unload while a host thread
// waits for a module's answer over USB.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "simulator/usb/usb_module.h"
#include "usb_emulation/emulated_usb.h"

// An unload loses the library's process-wide state, which lives for the
// process by design (never destroyed, so threads outliving the statics find
// it): not a leak to report here.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "detect_leaks=0:verify_asan_link_order=0";
}

namespace tavik::e2e_usb {
namespace {

using ConsultarSATFn = const char*(int);
using AtivarSATFn = const char*(int, int, const char*, const char*, int);
using Clock = std::chrono::steady_clock;

std::string consult(void* library, int session) {
  auto* call = reinterpret_cast<ConsultarSATFn*>(::dlsym(library, "ConsultarSAT"));
  return call != nullptr ? std::string(call(session)) : "no export";
}

simulator::usb::UsbDeviceRecord settled(const simulator::usb::UsbModule& module) {
  auto record = module.record();
  for (int i = 0; i < 200 && record.open_now != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    record = module.record();
  }
  return record;
}

TEST(UsbReload, UnloadReleasesTheDeviceAndLoadingAgainReachesIt) {
  simulator::usb::UsbModuleOptions options;
  options.device.activation_code = "12345678";
  options.port = 4;
  auto module = simulator::usb::UsbModule::start(testing::emulated_usb(), options);
  ASSERT_TRUE(module) << module.error();

  void* library = ::dlopen(TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(consult(library, 1001), "001001|08000|SAT em Operação||");
  EXPECT_EQ((*module)->record().claimed_now, 1);

  ::dlclose(library);
  const auto after_unload = settled(**module);
  EXPECT_EQ(after_unload.claimed_now, 0) << "interface 1 stayed claimed";
  EXPECT_EQ(after_unload.open_now, 0) << "the device node stayed open";

  library = ::dlopen(TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(consult(library, 1002), "001002|08000|SAT em Operação||");
  EXPECT_EQ((*module)->record().opens, 2);
  ::dlclose(library);
  EXPECT_EQ(settled(**module).open_now, 0);
}

// AtivarSAT waits 30 minutes for each read of its answer, in libusb
// transfers that nothing else wakes: the library must still leave them and
// close the device within the unload's 3 s.
TEST(UsbReload, UnloadWhileAHostThreadWaitsForAnAnswer) {
  simulator::usb::UsbModuleOptions options;
  options.device.activation_code = "12345678";
  options.port = 4;
  auto module = simulator::usb::UsbModule::start(testing::emulated_usb(), options);
  ASSERT_TRUE(module) << module.error();
  simulator::FaultPlan silent;
  silent.fault = simulator::Fault::NeverAnswer;
  (*module)->set_fault(silent);

  void* library = ::dlopen(TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto* activate = reinterpret_cast<AtivarSATFn*>(::dlsym(library, "AtivarSAT"));
  ASSERT_NE(activate, nullptr);
  std::atomic<bool> returned{false};
  std::string result;
  std::thread host([&] {
    result = activate(1003, 1, "12345678", "16716114000172", 35);
    returned = true;
  });
  // Into the read of the answer.
  while ((*module)->record().claimed_now == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  const auto after_unload = settled(**module);
  EXPECT_EQ(after_unload.claimed_now, 0) << "interface 1 stayed claimed";
  EXPECT_EQ(after_unload.open_now, 0) << "the device node stayed open";
}

}  // namespace
}  // namespace tavik::e2e_usb
