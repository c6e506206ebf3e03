#pragma once
// What a transport does with the device's output: wait, write, close.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/frame.h"

namespace tavik::simulator {

// What a USB module does with its device after a step (the TLS front end
// ignores it).
enum class UsbEvent : std::uint8_t {
  None,
  Stall,   // the IN endpoint halts: transfers fail until the host clears it
  Unplug,  // the device is gone mid-exchange; it comes back after `back_after`
  Replug,  // the device is unplugged and plugged in again, with a new address
};

struct OutputStep {
  std::chrono::milliseconds delay{0};  // before writing
  codec::Bytes bytes;                  // one write; may be empty
  bool close = false;                  // close the connection after writing
  bool hold = false;                   // then do nothing more until the simulator stops
  // USB: whether a write whose length is a multiple of the packet size ends
  // with a zero-length packet; unset: as the module is set up.
  std::optional<bool> zero_length_packet = std::nullopt;
  UsbEvent usb_event = UsbEvent::None;
  std::chrono::milliseconds back_after{0};  // UsbEvent::Unplug
};

using OutputSteps = std::vector<OutputStep>;

}  // namespace tavik::simulator
