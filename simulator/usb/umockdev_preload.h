#pragma once
// umockdev's preload library, which puts the testbed in place of /sys and
// /dev for the process it is loaded into.
#include <string>

namespace tavik::simulator::usb {

inline constexpr const char* umockdev_preload_library = "libumockdev-preload.so.0";

bool under_umockdev_preload();

// Runs this program again, from the start, with the preload library in
// LD_PRELOAD (and AddressSanitizer told not to insist on coming first),
// unless it already has it. Returns only when that is impossible, with why.
std::string reexec_under_umockdev_preload(char** argv);

// The environment a program started from a testbed process needs to see
// the testbed: LD_PRELOAD and UMOCKDEV_DIR set in this process's own
// environment, which children inherit.
void export_testbed_environment(const std::string& root_dir);

}  // namespace tavik::simulator::usb
