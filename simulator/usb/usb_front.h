#pragma once
// tavik-simulator --usb: simulated modules on an emulated USB bus, until
// Ctrl-C or until the command given after "--" ends.
#include "simulator/command_line.h"

namespace tavik::simulator::usb {

// argv: the program's own, to run it again under umockdev's preload library.
// Returns the exit status.
int run_usb_front(CommandLine line, char** argv);

}  // namespace tavik::simulator::usb
