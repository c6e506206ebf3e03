#pragma once
// The emulated USB side of a test process: one umockdev testbed for the
// whole process, on which tests plug simulated fiscal modules. The test
// program's main() (emulated_usb_main.cpp) runs it under umockdev's preload
// library and creates the testbed before any test, so that libusb in the
// library under test (loaded later with dlopen) sees the emulated devices.
#include "simulator/usb/usb_testbed.h"

namespace tavik::testing {

simulator::usb::UsbTestbed& emulated_usb();

}  // namespace tavik::testing
