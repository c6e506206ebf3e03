#pragma once
// What the module's firmware has written to its bulk IN endpoint, and how
// one IN transfer of the host takes it, packet by packet, as a host
// controller does: a transfer ends when its buffer is full or when a packet
// shorter than the packet size (a zero-length one included) arrives. A write
// whose length is a multiple of the packet size therefore ends a transfer
// only when a zero-length packet follows it, or when the buffer happens to
// be full at that point.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace tavik::simulator::usb {

class InEndpoint {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit InEndpoint(std::size_t packet_size) : packet_size_(packet_size) {}

  // One write of the firmware, sent from `ready_at` on; `zero_length_packet`:
  // a length that is a multiple of the packet size is followed by one.
  void write(std::vector<std::uint8_t> bytes, TimePoint ready_at, bool zero_length_packet);

  struct Progress {
    std::size_t filled = 0;  // bytes in the buffer now
    bool complete = false;
    bool overflow = false;   // a packet did not fit: the transfer ends with what did
  };
  // Moves the packets ready at `now` into buffer[filled...].
  Progress take(std::span<std::uint8_t> buffer, std::size_t filled, TimePoint now);

  // When the first packet not yet ready will be; none when nothing waits.
  std::optional<TimePoint> next_ready() const;
  bool empty() const { return writes_.empty(); }
  void clear() { writes_.clear(); }

 private:
  struct Write {
    TimePoint ready_at;
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
    bool zero_length_packet = false;
  };

  std::size_t packet_size_;
  std::deque<Write> writes_;
};

}  // namespace tavik::simulator::usb
