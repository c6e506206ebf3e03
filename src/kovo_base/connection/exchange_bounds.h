#pragma once
// How long one exchange may read in all. Each read waits at most the
// request's waiting time T; the exchange as a whole gets T for the module to
// begin answering, and then, for every frame that it announces, a short
// allowance and the time its bytes need at a rate that any real module
// beats. A module trickling its answer a byte at a time can then hold the
// connection (and every export and the heartbeat behind it) for little more
// than T, while an answer of many MiB at a real module's pace still arrives.
#include <chrono>
#include <cstdint>
#include <functional>

#include "codec/frame.h"

namespace tavik::kovo_base::connection {

// A full-speed USB bulk endpoint moves about 1 MB/s and a shop's LAN at
// least ten times that; a module that has begun a frame sends it as fast as
// its link takes it. 64 KiB/s is about fifteen times slower than the slowest
// of them, so no real answer comes near it, and an 8 MiB answer may still
// take two minutes.
inline constexpr std::uint64_t min_answer_bytes_per_second = 64 * 1024;

// Added for each announced frame, beside the time its bytes need: a module
// that sent a frame's header sends its body right behind it, within
// milliseconds; one second covers a host that is busy elsewhere.
inline constexpr std::chrono::milliseconds frame_allowance{1000};

// The allowance of all the frames of one exchange never exceeds that of the
// largest frame the library accepts: stale frames arriving without end must
// not hold the exchange without end either. About 9 minutes beyond T.
inline constexpr std::uint64_t max_allowed_frame_bytes = 512 + codec::max_transmitted_body_bytes;

struct ExchangeBounds {
  std::uint64_t min_bytes_per_second = min_answer_bytes_per_second;
  std::chrono::nanoseconds frame_allowance = connection::frame_allowance;
  std::uint64_t max_allowed_bytes = max_allowed_frame_bytes;
  // The clock the exchange measures its time on; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

ExchangeBounds exchange_bounds();

namespace testing {
// Replaces the bounds until the next call; {} restores them.
void set_exchange_bounds(ExchangeBounds bounds);
}  // namespace testing

}  // namespace tavik::kovo_base::connection
