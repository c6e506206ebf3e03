/*
 * Runs the --usb mode. It makes sure the process is under umockdev's preload library, builds a
 * testbed, and starts the requested number of modules on consecutive ports with consecutive
 * serials. It then exports the testbed environment and either runs the given command to its end or
 * waits for termination. The modules are cleared before returning, so each is unplugged while the
 * testbed still exists.
 */
#include "simulator/usb/usb_front.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "simulator/platform/socket.h"
#include "simulator/usb/umockdev_preload.h"
#include "simulator/usb/usb_module.h"

extern char** environ;

namespace tavik::simulator::usb {
namespace {

constexpr int exit_start_failure = 1;

// Runs the command with the testbed in its environment; its exit status
// (128 + the signal when it was killed).
int run_command(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // argv points into command's own strings, so command must outlive the spawn. posix_spawnp
  // searches PATH for argv[0].
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // This program blocks the termination signals to wait for them; the
  // command gets them as usual.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    fmt::print(stderr, "tavik-simulator: cannot run {}: {}\n", command[0], std::strerror(spawned));
    // 127 means the command could not be started at all.
    return 127;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A command killed by SIGTERM (15) gives 143. A status that is neither an exit nor a signal
  // gives 1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace

int run_usb_front(CommandLine line, char** argv) {
  if (!under_umockdev_preload()) {
    // Returns only when re-running failed. On success this process image is replaced and starts
    // again under the preload library.
    const std::string why = reexec_under_umockdev_preload(argv);
    fmt::print(stderr, "tavik-simulator: {}\n", why);
    return exit_start_failure;
  }
  auto testbed = UsbTestbed::create();
  if (!testbed) {
    fmt::print(stderr, "tavik-simulator: {}\n", testbed.error());
    return exit_start_failure;
  }
  std::vector<std::unique_ptr<UsbModule>> modules;
  // std::stoull throws on a non-numeric serial. Module i gets serial first + i and port port + i:
  // serial "1000" and port 1 with three modules give serials 1000 to 1002 on ports 1 to 3. The
  // port is cast to 8 bits, so it wraps past 255.
  const auto first_serial = std::stoull(line.options.device.serial);
  for (unsigned i = 0; i < line.usb.modules; ++i) {
    UsbModuleOptions options;
    options.device = line.options.device;
    options.device.serial = std::to_string(first_serial + i);
    options.bus = line.usb.bus;
    options.port = std::uint8_t(line.usb.port + i);
    options.packet_size = line.usb.packet_size;
    options.zero_length_packets = line.usb.zero_length_packets;
    options.fault = line.options.fault;
    options.log = line.options.log;
    auto module = UsbModule::start(**testbed, std::move(options));
    if (!module) {
      fmt::print(stderr, "tavik-simulator: {}\n", module.error());
      return exit_start_failure;
    }
    const auto where = (*module)->device();
    const auto& identity = (*module)->identity();
    fmt::print("Simulated {} serial {} on USB bus {:03} device {:03} (port {}), ID {:04x}:{:04x}{}\n",
               line.options.device.model, (*module)->module().config().serial, where.bus, where.address, where.port,
               identity.vendor_id, identity.product_id,
               line.options.fault.fault != Fault::None ? fmt::format(", fault {}", name_of(line.options.fault.fault))
                                                       : std::string());
    modules.push_back(std::move(*module));
  }
  // Exported only after every module is plugged, so the command, or any program started later,
  // sees the complete bus.
  export_testbed_environment((*testbed)->root_dir());
  if (!line.usb.command.empty()) {
    // Flushed so the announcement lines come before the command's own output.
    std::fflush(stdout);
    const int status = run_command(line.usb.command);
    modules.clear();
    return status;
  }
  fmt::print("Programs reach the bus with:\n  UMOCKDEV_DIR={} LD_PRELOAD={} <program>\n", (*testbed)->root_dir(),
             umockdev_preload_library);
  std::fflush(stdout);
  platform::wait_for_termination();
  modules.clear();
  return 0;
}

}  // namespace tavik::simulator::usb
