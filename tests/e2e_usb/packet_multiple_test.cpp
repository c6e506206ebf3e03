// Answers whose length is an exact multiple of the IN endpoint's packet size
// (64 bytes at full speed), below, at and above the 512 bytes of a read,
// from a module that sends a zero-length packet after them and from one that
// does not (common in vendor firmware, which relies on the frame's own
// length). Either way every read of the exchange must end because the data
// it asked for arrived, never by waiting out the call's time-out with the
// answer already there.
#include <fmt/format.h>

#include "e2e_usb/e2e_usb_fixture.h"

namespace tavik::e2e_usb {
namespace {

struct SizedAnswer {
  std::size_t bytes;
  bool zero_length_packet;
};

void PrintTo(const SizedAnswer& answer, std::ostream* out) {
  *out << answer.bytes << " bytes " << (answer.zero_length_packet ? "with" : "without") << " zero-length packet";
}

class PacketMultipleTest : public UsbLibraryTest, public ::testing::WithParamInterface<SizedAnswer> {};

TEST_P(PacketMultipleTest, EveryReadEndsWithTheBytesItAskedFor) {
  const auto [bytes, zlp] = GetParam();
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  simulator::FaultPlan plan;
  plan.fault = zlp ? simulator::Fault::PacketMultiple : simulator::Fault::PacketMultipleNoZlp;
  plan.answer_bytes = bytes;
  plan.count = 1;
  module.set_fault(plan);
  const auto before = module.record().in_transfers.size();

  const std::string answer = consult(2);
  EXPECT_TRUE(answer.starts_with(answered(2))) << answer.substr(0, 80);
  const auto reads = module.record().in_transfers;
  std::size_t delivered = 0;
  for (std::size_t i = before; i < reads.size(); ++i) {
    // The liveness check's idle read waits its 100 ms out by design.
    if (reads[i].filled == 0 && reads[i].status == -ENOENT) continue;
    delivered += reads[i].filled;
    EXPECT_EQ(reads[i].status, 0) << fmt::format("read {} of {} bytes ended with {} after {} ms, holding {} bytes",
                                                 i - before, reads[i].requested, reads[i].status,
                                                 reads[i].took.count(), reads[i].filled);
  }
  EXPECT_EQ(delivered, bytes);
  EXPECT_EQ(consult(3), answered(3));
}

INSTANTIATE_TEST_SUITE_P(Lengths, PacketMultipleTest,
                         ::testing::Values(SizedAnswer{448, false}, SizedAnswer{512, false}, SizedAnswer{576, false},
                                           SizedAnswer{1088, false}, SizedAnswer{4160, false}, SizedAnswer{448, true},
                                           SizedAnswer{576, true}, SizedAnswer{1088, true}),
                         [](const auto& info) {
                           return fmt::format("{}Bytes{}", info.param.bytes,
                                              info.param.zero_length_packet ? "WithZlp" : "WithoutZlp");
                         });

}  // namespace
}  // namespace tavik::e2e_usb
