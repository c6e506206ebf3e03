// How one IN transfer takes what the module's firmware wrote, packet by
// packet (64 bytes): a short packet or a zero-length packet ends it, and so
// does a full buffer; bytes that do not fit a smaller buffer are babble.
#include <gtest/gtest.h>

#include <vector>

#include "simulator/usb/in_endpoint.h"

namespace tavik::simulator::usb {
namespace {

using Clock = std::chrono::steady_clock;

struct Take {
  std::size_t filled;
  bool complete;
};

// Writes of the given sizes, then transfers of `buffer` bytes until nothing
// more completes: what each transfer got.
std::vector<Take> transfers(const std::vector<std::size_t>& writes, bool zlp, std::size_t buffer) {
  InEndpoint endpoint(64);
  const auto now = Clock::now();
  for (const auto size : writes) endpoint.write(std::vector<std::uint8_t>(size, 0x55), now, zlp);
  std::vector<Take> out;
  std::vector<std::uint8_t> data(buffer);
  for (int i = 0; i < 100; ++i) {
    const auto progress = endpoint.take(data, 0, now);
    out.push_back({progress.filled, progress.complete});
    if (!progress.complete) break;
  }
  return out;
}

TEST(InEndpointTest, TransferEndsAtAShortPacketAFullBufferOrAZeroLengthPacket) {
  struct Case {
    const char* name;
    std::vector<std::size_t> writes;
    bool zlp;
    std::size_t buffer;
    std::vector<std::pair<std::size_t, bool>> expected;  // per transfer: bytes, ended
  };
  const Case cases[] = {
      {"short answer", {150}, true, 512, {{150, true}, {0, false}}},
      {"448 bytes, zero-length packet", {448}, true, 512, {{448, true}, {0, false}}},
      {"448 bytes, none: the transfer waits", {448}, false, 512, {{448, false}}},
      {"512 bytes fill the buffer; its zero-length packet ends the next", {512}, true, 512, {{512, true}, {0, true}, {0, false}}},
      {"576 bytes without: the rest waits in the second", {576}, false, 512, {{512, true}, {64, false}}},
      {"asking for exactly what is left ends it", {576}, false, 576, {{576, true}, {0, false}}},
      {"a write after one of 128 bytes without a zero-length packet runs on", {128, 10}, false, 512, {{138, true}, {0, false}}},
      {"pieces of 7 bytes: one transfer each", {7, 7}, true, 512, {{7, true}, {7, true}, {0, false}}},
  };
  for (const auto& c : cases) {
    const auto got = transfers(c.writes, c.zlp, c.buffer);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].filled, c.expected[i].first) << c.name << ", transfer " << i;
      EXPECT_EQ(got[i].complete, c.expected[i].second) << c.name << ", transfer " << i;
    }
  }
}

TEST(InEndpointTest, PacketLargerThanWhatIsLeftOfTheBufferOverflows) {
  InEndpoint endpoint(64);
  const auto now = Clock::now();
  endpoint.write(std::vector<std::uint8_t>(100, 1), now, true);
  std::vector<std::uint8_t> data(32);
  const auto progress = endpoint.take(data, 0, now);
  EXPECT_TRUE(progress.complete);
  EXPECT_TRUE(progress.overflow);
  EXPECT_EQ(progress.filled, 32u);
}

TEST(InEndpointTest, WritesWaitForTheirTime) {
  InEndpoint endpoint(64);
  const auto now = Clock::now();
  endpoint.write(std::vector<std::uint8_t>(10, 1), now + std::chrono::milliseconds(50), true);
  std::vector<std::uint8_t> data(512);
  EXPECT_FALSE(endpoint.take(data, 0, now).complete);
  EXPECT_EQ(endpoint.next_ready(), now + std::chrono::milliseconds(50));
  EXPECT_EQ(endpoint.take(data, 0, now + std::chrono::milliseconds(50)).filled, 10u);
}

}  // namespace
}  // namespace tavik::simulator::usb
