// Cost of reading an answer through send_and_receive, per byte, for growing
// answer sizes. A flat figure means the reading is O(n). After its header an
// answer is read in reads sized to what it lacks (at most max_read_bytes).
// Baseline in the same run: copying the same bytes once, in pieces of that
// size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "dllsat/sat_message.h"
#include "kovo_base/connection/connection_slot.h"
#include "kovo_base/connection/exchange.h"
#include "kovo_base/connection/modes.h"

namespace {

using namespace tavik;
using kovo_base::connection::TransferResult;

// Answers every request with one prepared frame, as much per read as asked.
class StreamingDevice final : public kovo_base::connection::UsbTransport {
 public:
  // Keeps a reference to the answer, not a copy: in main the answer is declared before the slot,
  // so it outlives every device the slot makes.
  explicit StreamingDevice(const codec::Bytes& answer) : answer_(answer) {}
  // A write resets the position, so each request replays the prepared frame from its first byte;
  // it reports every byte as written.
  TransferResult write(std::span<const std::uint8_t> bytes) override {
    position_ = 0;
    sending_ = true;
    return bytes.size();
  }
  TransferResult read(std::span<std::uint8_t> buffer) override {
    // With no request pending, or once the whole frame is served, a read reports a timeout and
    // clears sending_; further reads keep timing out until the next write.
    if (!sending_ || position_ == answer_.size()) {
      sending_ = false;
      return std::unexpected(kovo_base::connection::TransferError::from_usb(kovo_base::UsbErrorKind::Timeout));
    }
    // Serves as much as asked, never past the end: with a 4096-byte buffer, a 10000-byte answer
    // and position 8192, count is 1808.
    const std::size_t count = std::min(buffer.size(), answer_.size() - position_);
    std::memcpy(buffer.data(), answer_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::expected<void, kovo_base::IoError> set_read_timeout(std::uint64_t, std::uint32_t) override { return {}; }
  std::string debug() const override { return "StreamingDevice"; }

 private:
  const codec::Bytes& answer_;
  std::size_t position_ = 0;
  bool sending_ = false;
};

codec::Bytes answer_of(std::size_t size) {
  // The frame is the answer's size plus its header, encoded uncompressed; the dereference takes
  // encoding as succeeding.
  const codec::SatBody body{codec::SatFunction::ConsultarSAT, codec::Source::Application, {1, {std::string(size, 'x')}}};
  return *codec::sat::encode_frame(body, false);
}

template <class Work>
double best_seconds(Work work) {
  // Starts far above any run, so the first run always replaces it; the minimum of seven runs keeps
  // the least disturbed one.
  double best = 1e9;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  kovo_base::connection::enable_continuous_connection();
  const codec::SatBody request{codec::SatFunction::ConsultarSAT, codec::Source::Lib, {1, {}}};
  double first_ns_per_byte = 0;
  fmt::print("{:>10} {:>14} {:>14} {:>12} {:>14}\n", "answer", "exchange ns/B", "copy ns/B", "vs copy", "vs 64 KiB");
  // Sizes are 64 KiB, 1 MiB and 8 MiB; the first is the reference row for the "vs 64 KiB" column.
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{8} << 20}) {
    const codec::Bytes answer = answer_of(size);
    // Each handle the slot asks for gets a new device over the same answer.
    kovo_base::connection::ConnectionSlot slot([&](kovo_base::connection::HandleKind) -> kovo_base::Result<kovo_base::connection::Handle> {
      return kovo_base::connection::Handle::usb(std::make_unique<StreamingDevice>(answer));
    });
    const double exchange = best_seconds([&] {
      auto guard = slot.acquire(kovo_base::connection::HandleKind::Usb);
      auto response = kovo_base::connection::send_and_receive<dllsat::SatMessage>(*guard, request);
      // A failed exchange aborts the run instead of being timed as a fast one.
      if (!response) std::abort();
      benchmark::DoNotOptimize(response->fields.contents.size());
    });
    codec::Bytes copy;
    const double baseline = best_seconds([&] {
      copy.clear();
      // The baseline copies in the same piece size the exchange reads with.
      constexpr std::size_t piece = kovo_base::connection::detail::max_read_bytes;
      for (std::size_t at = 0; at < answer.size(); at += piece) {
        const std::size_t count = std::min<std::size_t>(piece, answer.size() - at);
        copy.insert(copy.end(), answer.begin() + static_cast<std::ptrdiff_t>(at),
                    answer.begin() + static_cast<std::ptrdiff_t>(at + count));
      }
      benchmark::DoNotOptimize(copy.data());
    });
    // Divides by the whole frame, header included: 0.001 s over 1,000,000 bytes gives 1.0 ns/B.
    const double ns_per_byte = exchange * 1e9 / static_cast<double>(answer.size());
    const double copy_ns_per_byte = baseline * 1e9 / static_cast<double>(answer.size());
    // Set only on the first size, so that row's last column is always 1.00x.
    if (first_ns_per_byte == 0) first_ns_per_byte = ns_per_byte;
    fmt::print("{:>7} KiB {:>14.3f} {:>14.3f} {:>11.1f}x {:>13.2f}x\n", size >> 10, ns_per_byte, copy_ns_per_byte,
               ns_per_byte / copy_ns_per_byte, ns_per_byte / first_ns_per_byte);
  }
  return 0;
}
