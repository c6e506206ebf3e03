// tavik-simulator: runs one simulated fiscal module until Ctrl-C.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "simulator/command_line.h"
#include "simulator/platform/socket.h"
#include "simulator/text_utils.h"
#ifdef TAVIK_SIMULATOR_USB
#include "simulator/usb/usb_front.h"
#endif

namespace {
// Exit statuses: every bad option gives the same one, distinct from a module
// that could not start with good options (port taken, certificates missing).
constexpr int kExitOptionError = 2;
// Also returned when the USB front end is asked for but was not built in, so the two failures
// share one status.
constexpr int kExitStartFailure = 1;
}  // namespace

int main(int argc, char** argv) {
  using namespace tavik::simulator;
  // Runs before anything else, so it comes before every thread that Simulator::start or the USB
  // front end starts; wait_for_termination below is its counterpart.
  platform::block_termination_signals();
  // argv + 1 skips the program name; any parse error ends the run here with kExitOptionError,
  // before any module is built.
  auto line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!line) {
    fmt::print(stderr, "tavik-simulator: {}\n", line.error());
    return kExitOptionError;
  }
  if (line->help) {
    fmt::print("{}", help_text());
    return 0;
  }
  if (!line->quiet) {
    // Connection threads call this logger concurrently, so the static mutex keeps lines whole.
    // Each line starts with the time and the milliseconds, so 7 ms past the second prints as .007.
    // It is flushed so piped output shows at once.
    line->options.log = [](std::string_view text) {
      static std::mutex mutex;
      std::lock_guard lock(mutex);
      const auto now = std::chrono::system_clock::now();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
      fmt::print("{}.{:03} {}\n", date_time_text(now), ms, text);
      std::fflush(stdout);
    };
  }
  if (line->usb.enabled) {
#ifdef TAVIK_SIMULATOR_USB
    // The USB front end takes over the parsed options and returns the exit status itself.
    return usb::run_usb_front(std::move(*line), argv);
#else
    fmt::print(stderr, "tavik-simulator: built without the USB front end (umockdev was not found)\n");
    return kExitStartFailure;
#endif
  }
  auto simulator = Simulator::start(line->options);
  if (!simulator) {
    fmt::print(stderr, "tavik-simulator: {}\n", simulator.error());
    return kExitStartFailure;
  }
  const auto& o = line->options;
  // The port is read from the running simulator, not from the options, so a requested port 0 shows
  // the port actually bound.
  fmt::print("Simulated {} serial {} on {}:{} (TLS){}{}\n", o.device.model, o.device.serial, o.address,
             (*simulator)->tls_port(),
             o.beacon ? fmt::format(", beacons to {}:{} every {} ms", o.beacon->target, o.beacon->port,
                                    o.beacon->period.count())
                      : std::string(", no beacons"),
             o.fault.fault != Fault::None ? fmt::format(", fault {}", name_of(o.fault.fault)) : std::string());
  std::fflush(stdout);
  platform::wait_for_termination();
  (*simulator)->stop();
  return 0;
}
