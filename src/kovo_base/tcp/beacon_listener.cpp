#include "kovo_base/tcp/beacon_listener.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/unload_state.h"

namespace tavik::kovo_base::tcp {
namespace {

using Clock = std::chrono::steady_clock;

// A receive waits in slices of at most this length, so that the library's
// release does not wait for the rest of the beacon time-out (70 s).
constexpr std::chrono::milliseconds receive_slice{100};

struct Queued {
  HeardDatagram datagram;
  std::size_t readers;  // listeners that have not taken it yet
};

struct SharedPort {
  std::mutex lock;
  std::condition_variable changed;  // a datagram queued, or the receiving handed back
  platform::Socket socket;
  std::uint16_t port = 0;
  std::size_t listeners = 0;
  bool receiving = false;       // a listener waits on the socket, outside the lock
  std::uint64_t first_seq = 0;  // sequence number of queue.front()
  std::deque<Queued> queue;

  std::uint64_t end_seq() const { return first_seq + queue.size(); }

  void drop_front() {
    queue.pop_front();
    ++first_seq;
  }
  void drop_taken() {
    while (!queue.empty() && queue.front().readers == 0) drop_front();
  }
  void push(HeardDatagram datagram) {
    if (queue.size() >= max_queued_datagrams) drop_front();
    queue.push_back(Queued{std::move(datagram), listeners});
  }
};

SharedPort& shared_port() {
  // Never destroyed: a connection probe may still be leaving a discovery
  // when the library's exit routines run, after later statics are gone.
  static SharedPort* port = new SharedPort;
  return *port;
}

bool is_time_out(const IoError& error) { return error.kind == IoKind::WouldBlock || error.kind == IoKind::TimedOut; }

platform::IoResult<HeardDatagram> receive_one(const platform::Socket& socket, Clock::duration wait) {
  // Never zero: a zero time-out would mean no bound at all.
  const auto bound = std::max(std::chrono::ceil<std::chrono::milliseconds>(wait), std::chrono::milliseconds(1));
  if (auto set = platform::set_receive_timeout(socket, bound); !set) return std::unexpected(set.error());
  std::array<std::uint8_t, beacon_buffer_size> buffer{};
  auto got = platform::receive_datagram(socket, buffer);
  if (!got) return std::unexpected(got.error());
  return HeardDatagram{got->sender, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got->size),
                       got->truncated};
}

}  // namespace

platform::IoResult<std::unique_ptr<BeaconListener>> BeaconListener::join(std::uint16_t port) {
  SharedPort& shared = shared_port();
  std::lock_guard lock(shared.lock);
  if (shared.listeners > 0 && shared.port != port) {
    return std::unexpected(IoError::custom(IoKind::AddrInUse, "another beacon port is being listened to"));
  }
  if (shared.listeners == 0) {
    auto bound = platform::bind_udp({{0, 0, 0, 0}, port});
    if (!bound) return std::unexpected(bound.error());
    shared.socket = std::move(*bound);
    shared.port = port;
  }
  ++shared.listeners;
  return std::unique_ptr<BeaconListener>(new BeaconListener(shared.end_seq()));
}

BeaconListener::~BeaconListener() {
  SharedPort& shared = shared_port();
  std::lock_guard lock(shared.lock);
  for (std::uint64_t seq = std::max(cursor_, shared.first_seq); seq < shared.end_seq(); ++seq) {
    --shared.queue[seq - shared.first_seq].readers;
  }
  shared.drop_taken();
  if (--shared.listeners == 0) {
    shared.queue.clear();
    shared.socket.close();
  }
}

platform::IoResult<HeardDatagram> BeaconListener::next(Clock::time_point deadline) {
  SharedPort& shared = shared_port();
  std::unique_lock lock(shared.lock);
  for (;;) {
    if (platform::shutting_down()) {
      return std::unexpected(IoError::custom(IoKind::Interrupted, "library is being released"));
    }
    cursor_ = std::max(cursor_, shared.first_seq);  // what the bound dropped is lost
    if (cursor_ < shared.end_seq()) {
      Queued& entry = shared.queue[cursor_ - shared.first_seq];
      HeardDatagram datagram = entry.readers == 1 ? std::move(entry.datagram) : entry.datagram;
      --entry.readers;
      ++cursor_;
      shared.drop_taken();
      return datagram;
    }
    const auto now = Clock::now();
    if (now >= deadline) return std::unexpected(IoError::custom(IoKind::WouldBlock, "beacon time-out"));
    const auto wait = std::min<Clock::duration>(deadline - now, receive_slice);
    if (shared.receiving) {
      shared.changed.wait_for(lock, wait);
      continue;
    }
    shared.receiving = true;
    lock.unlock();
    // Only the receiving listener touches the socket, and the socket stays
    // open while any listener (this one included) remains.
    auto got = receive_one(shared.socket, wait);
    lock.lock();
    shared.receiving = false;
    shared.changed.notify_all();
    if (got) {
      shared.push(std::move(*got));
    } else if (!is_time_out(got.error()) && got.error().kind != IoKind::Interrupted) {
      return std::unexpected(std::move(got.error()));
    }
  }
}

}  // namespace tavik::kovo_base::tcp
