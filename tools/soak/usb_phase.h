#pragma once
// The soak's USB phase, before the library switches to the network for
// good: two simulated USB modules (a VortaMfe and an Ombrix) on an emulated
// bus, caller threads making calls over the system's libusb, one thread
// switching the USB filter between the modules, continuous and per-request
// mode and compression, and modules injecting the USB faults the library
// copes with (delays, stale frames, answers over many packets or of an exact
// multiple of the packet size). Every call must get its own answer;
// "SAT Desconectado" or "timeout" only while a module was off the bus.
#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

namespace tavik::soak {

struct UsbPhaseFigures {
  std::uint64_t calls = 0;
  std::uint64_t answered = 0;
  std::uint64_t mismatches = 0;   // another call's answer, or an unknown text
  std::uint64_t unexplained = 0;  // an error text with no re-plug at that time
  std::uint64_t faults = 0;
  std::uint64_t filter_changes = 0;
  std::vector<std::string> first_failures;  // the call, its text and how long it took
  bool ran = false;
  std::string why_not;  // when it did not run
};

UsbPhaseFigures run_usb_phase(const Exports& exports, std::uint64_t calls, unsigned threads, std::uint32_t seed);

}  // namespace tavik::soak
