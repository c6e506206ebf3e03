// main() for test programs that drive libusb against emulated USB devices:
// the program runs itself again under umockdev's preload library when it was
// started without it (so ctest, a developer or a debugger can start it
// plainly), then creates the process's testbed and runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "usb_emulation/emulated_usb.h"
#include "simulator/usb/umockdev_preload.h"

namespace tavik::testing {
namespace {
std::unique_ptr<simulator::usb::UsbTestbed> testbed;
}  // namespace

simulator::usb::UsbTestbed& emulated_usb() { return *testbed; }

}  // namespace tavik::testing

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing && !tavik::simulator::usb::under_umockdev_preload()) {
    const std::string why = tavik::simulator::usb::reexec_under_umockdev_preload(argv);
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (!listing) {
    auto created = tavik::simulator::usb::UsbTestbed::create();
    if (!created) {
      std::fprintf(stderr, "no USB testbed: %s\n", created.error().c_str());
      return 1;
    }
    tavik::testing::testbed = std::move(*created);
  }
  const int status = RUN_ALL_TESTS();
  tavik::testing::testbed.reset();
  return status;
}
