#include "simulator/usb/in_endpoint.h"

#include <algorithm>
#include <cstring>

namespace tavik::simulator::usb {

void InEndpoint::write(std::vector<std::uint8_t> bytes, TimePoint ready_at, bool zero_length_packet) {
  if (bytes.empty()) return;
  const bool multiple = bytes.size() % packet_size_ == 0;
  writes_.push_back({ready_at, std::move(bytes), 0, zero_length_packet && multiple});
}

InEndpoint::Progress InEndpoint::take(std::span<std::uint8_t> buffer, std::size_t filled, TimePoint now) {
  Progress progress{filled, false, false};
  auto complete = [&] {
    progress.complete = true;
    return progress;
  };
  while (!writes_.empty() && writes_.front().ready_at <= now) {
    Write& write = writes_.front();
    const std::size_t rest = write.bytes.size() - write.sent;
    const std::size_t room = buffer.size() - progress.filled;
    if (rest == 0) {  // only the zero-length packet is left
      if (room == 0) return complete();  // a full buffer ends the transfer first; the packet waits
      writes_.pop_front();
      return complete();
    }
    // Whole packets that both the write has and the buffer takes, at once.
    const std::size_t packets = std::min(rest / packet_size_, room / packet_size_);
    if (packets > 0) {
      const std::size_t n = packets * packet_size_;
      std::memcpy(buffer.data() + progress.filled, write.bytes.data() + write.sent, n);
      write.sent += n;
      progress.filled += n;
    } else {
      const std::size_t packet = std::min(rest, packet_size_);
      if (packet > room) {
        // Babble: the host asked for less than a packet brings.
        std::memcpy(buffer.data() + progress.filled, write.bytes.data() + write.sent, room);
        progress.filled += room;
        write.sent += packet;
        if (write.sent == write.bytes.size() && !write.zero_length_packet) writes_.pop_front();
        progress.overflow = true;
        return complete();
      }
      std::memcpy(buffer.data() + progress.filled, write.bytes.data() + write.sent, packet);
      write.sent += packet;
      progress.filled += packet;
      if (packet < packet_size_) {  // a short packet ends the write and the transfer
        writes_.pop_front();
        return complete();
      }
    }
    if (write.sent == write.bytes.size() && !write.zero_length_packet) writes_.pop_front();
    if (progress.filled == buffer.size()) return complete();
  }
  return progress;
}

std::optional<InEndpoint::TimePoint> InEndpoint::next_ready() const {
  if (writes_.empty()) return std::nullopt;
  return writes_.front().ready_at;
}

}  // namespace tavik::simulator::usb
