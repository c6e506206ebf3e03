/*
 * Puts umockdev's preload library into the process environment, either by running the program
 * again with it or by setting it for children to inherit. In both cases AddressSanitizer's
 * link-order check is turned off.
 */
#include "simulator/usb/umockdev_preload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tavik::simulator::usb {
namespace {

// Prepends entry to a separator-joined variable: LD_PRELOAD "libx.so" becomes
// "libumockdev-preload.so.0:libx.so". An unset or empty variable yields entry alone, and one
// already containing it is returned unchanged, so repeated calls add nothing.
std::string with_entry(const char* variable, std::string_view entry, char separator) {
  const char* current = std::getenv(variable);
  if (current == nullptr || *current == '\0') return std::string(entry);
  if (std::string_view(current).find(entry) != std::string_view::npos) return current;
  return std::string(entry) + separator + current;
}

}  // namespace

bool under_umockdev_preload() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

std::string reexec_under_umockdev_preload(char** argv) {
  if (under_umockdev_preload()) return "already under the preload library";
  ::setenv("LD_PRELOAD", with_entry("LD_PRELOAD", umockdev_preload_library, ':').c_str(), 1);
  // A sanitised program checks that its runtime is the first library loaded;
  // here the preload library comes first by design.
  ::setenv("ASAN_OPTIONS", with_entry("ASAN_OPTIONS", "verify_asan_link_order=0", ':').c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // execv returns only on failure, so errno here is its error; the environment changes made above
  // stay in place.
  return std::string("cannot run again under the preload library: ") + std::strerror(errno);
}

void export_testbed_environment(const std::string& root_dir) {
  ::setenv("UMOCKDEV_DIR", root_dir.c_str(), 1);
  ::setenv("LD_PRELOAD", with_entry("LD_PRELOAD", umockdev_preload_library, ':').c_str(), 1);
  ::setenv("ASAN_OPTIONS", with_entry("ASAN_OPTIONS", "verify_asan_link_order=0", ':').c_str(), 1);
}

}  // namespace tavik::simulator::usb
