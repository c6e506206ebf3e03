#pragma once
// The tavik-simulator command line.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "simulator/simulator.h"

namespace tavik::simulator {

// The module on an emulated USB bus instead of the network (--usb).
struct UsbCommandLine {
  bool enabled = false;
  unsigned modules = 1;        // on consecutive ports, with consecutive serial numbers
  std::uint8_t bus = 1;
  std::uint8_t port = 1;
  std::size_t packet_size = 64;
  bool zero_length_packets = true;
  std::vector<std::string> command;  // after "--": run it against the bus, then stop
};

struct CommandLine {
  SimulatorOptions options;
  UsbCommandLine usb;
  bool help = false;
  bool quiet = false;
};

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args);
std::string help_text();

}  // namespace tavik::simulator
