#pragma once
// The beacon port, shared by every discovery that runs at the same time in
// this process. The port can be bound once, so a device listing that ran
// while the heartbeat's probe discovered used to fail at once; now the first
// discovery binds the UDP socket, later ones join it, and each one hears
// every datagram that arrives while it listens. The last one to leave closes
// the socket: nothing is kept between discoveries.
//
// No thread of its own: whichever listener waits receives for all of them,
// one at a time, and the others wait for what it queues.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sockets.h"

namespace tavik::kovo_base::tcp {

// One beacon fits in this many bytes; a longer datagram is no beacon.
inline constexpr std::size_t beacon_buffer_size = 256;
// Datagrams held for listeners that have not taken them yet. Each listener
// takes them as they come, so the queue holds only what arrives while all of
// them parse or log; the bound (about 80 KB) keeps a flood of datagrams on
// the port from growing it while one listener is descheduled. A listener
// that falls that far behind loses the oldest.
inline constexpr std::size_t max_queued_datagrams = 256;

struct HeardDatagram {
  platform::SocketAddressV4 sender;
  std::vector<std::uint8_t> bytes;  // at most beacon_buffer_size
  bool truncated = false;           // the datagram was longer than the buffer
};

class BeaconListener {
 public:
  // Joins the listening on the UDP port, binding it (on all IPv4 interfaces)
  // when nobody in this process listens yet. Fails as the bind fails, for
  // instance when another program holds the port.
  static platform::IoResult<std::unique_ptr<BeaconListener>> join(std::uint16_t port);
  ~BeaconListener();
  BeaconListener(const BeaconListener&) = delete;
  BeaconListener& operator=(const BeaconListener&) = delete;

  // The next datagram that arrived since this listener joined, waiting at
  // most until deadline (then WouldBlock). At the library's release it
  // returns Interrupted within one receive slice. A receive that fails for
  // another reason is passed on.
  platform::IoResult<HeardDatagram> next(std::chrono::steady_clock::time_point deadline);

 private:
  explicit BeaconListener(std::uint64_t cursor) : cursor_(cursor) {}
  std::uint64_t cursor_;  // sequence number of the next datagram to hand out
};

}  // namespace tavik::kovo_base::tcp
