// Bulk transfers of an open UsbHandle: the time-out conversion, partial
// transfers, the endpoints of each model and how failures are reported.
#include <thread>

#include "kovo_base/usb/open_usb.h"
#include "kovo_base/usb/usb_handle.h"
#include "platform/unload_state.h"
#include "usb_fixture.h"

namespace tavik::testing {
namespace {

using kovo_base::IoKind;
using kovo_base::UsbErrorKind;
using kovo_base::usb::transfer_outcome;
using kovo_base::usb::transfer_timeout_ms;
using Bytes = std::vector<std::uint8_t>;

// As the cases below show, transfer_timeout_ms takes seconds and nanoseconds and gives whole
// milliseconds, truncating the fraction: 1 s plus 999,999,999 ns is 1999.999 ms and yields 1999.
TEST(TransferRulesTest, TimeoutInMilliseconds) {
  EXPECT_EQ(transfer_timeout_ms(0, 0), 0u);
  EXPECT_EQ(transfer_timeout_ms(0, 100'000'000), 100u);
  EXPECT_EQ(transfer_timeout_ms(2, 0), 2000u);
  EXPECT_EQ(transfer_timeout_ms(1, 999'999'999), 1999u);
  // Never an unbounded wait for a time-out below one millisecond.
  EXPECT_EQ(transfer_timeout_ms(0, 1), 1u);
  EXPECT_EQ(transfer_timeout_ms(0, 999'999), 1u);
  // Too large a time-out saturates at UINT_MAX rather than wrapping: 5,000,000 s is 5e9 ms, above
  // UINT_MAX (about 4.29e9), so it saturates too.
  EXPECT_EQ(transfer_timeout_ms(UINT64_MAX, 0), UINT_MAX);
  EXPECT_EQ(transfer_timeout_ms(5'000'000, 0), UINT_MAX);
}

// transfer_outcome turns a libusb status and a byte count into a count or an error; the table
// shows a time-out or interruption that moved bytes counts as success, while a pipe or overflow
// error fails even after moving bytes.
TEST(TransferRulesTest, Outcome) {
  struct Case {
    int rc;
    int moved;
    std::optional<std::size_t> count;
    IoKind kind;
    std::optional<UsbErrorKind> usb_kind;
  };
  const Case cases[] = {
      {0, 17, 17, {}, {}},
      {0, 0, 0, {}, {}},
      {LIBUSB_ERROR_TIMEOUT, 5, 5, {}, {}},
      {LIBUSB_ERROR_INTERRUPTED, 3, 3, {}, {}},
      {LIBUSB_ERROR_TIMEOUT, 0, {}, IoKind::TimedOut, UsbErrorKind::Timeout},
      {LIBUSB_ERROR_INTERRUPTED, 0, {}, IoKind::Other, UsbErrorKind::Interrupted},
      {LIBUSB_ERROR_PIPE, 4, {}, IoKind::BrokenPipe, UsbErrorKind::Pipe},
      {LIBUSB_ERROR_NO_DEVICE, 0, {}, IoKind::BrokenPipe, UsbErrorKind::NoDevice},
      {LIBUSB_ERROR_OVERFLOW, 9, {}, IoKind::Other, UsbErrorKind::Overflow},
      {-99, 0, {}, IoKind::Other, UsbErrorKind::Other},
  };
  for (const auto& c : cases) {
    auto got = transfer_outcome(c.rc, c.moved);
    // Comparing presence first keeps the dereference below safe; rc and moved are streamed to name
    // the failing row.
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.rc << "/" << c.moved;
    if (got) {
      EXPECT_EQ(*got, *c.count);
    } else {
      EXPECT_EQ(got.error().io.kind, c.kind) << c.rc;
      EXPECT_EQ(got.error().usb_kind, c.usb_kind) << c.rc;
    }
  }
  EXPECT_EQ(transfer_outcome(LIBUSB_ERROR_NO_DEVICE, 0).error().io.display(),
            "No such device (it may have been disconnected)");
}

// The fixture plugs the given device, then opens through open_usb and throws the debug text if
// that fails, so each test starts with a ready handle; id_ remembers the device for set_faults.
class UsbTransferTest : public UsbTest {
 protected:
  kovo_base::connection::Handle open(usb_double::DeviceSpec setup) {
    id_ = usb_double::plug(std::move(setup));
    auto handle = kovo_base::usb::open_usb();
    if (!handle) throw std::runtime_error(handle.error().debug());
    return std::move(*handle);
  }

  // Shared with the plugged device: tests push the bytes the device sends and check what was
  // written to it.
  std::shared_ptr<usb_double::BufferLink> link_ = std::make_shared<usb_double::BufferLink>();
  usb_double::DeviceId id_ = 0;
};

TEST_F(UsbTransferTest, LargeWriteGoesOutInSeveralPartialTransfers) {
  auto handle = open(usb_double::vorta_mfe(1, 1, link_));
  usb_double::TransferFaults faults;
  // With max_bytes 100, each transfer moves 100 bytes and returns cut_status, so write_all resends
  // the rest: 1000 bytes take ten transfers requesting 1000, 900, …, 100.
  faults.max_bytes = 100;  // each transfer cut off by its time-out
  usb_double::set_faults(id_, faults);
  // 0 s plus 100,000,000 ns is the 100 ms each transfer carries.
  handle.set_read_timeout(0, 100'000'000);
  Bytes frame(1000);
  // A varying byte pattern makes a lost or reordered chunk show up in the comparison.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(handle.write_all(frame));
  EXPECT_EQ(link_->written(), frame);
  const auto transfers = usb_double::transfers();
  ASSERT_EQ(transfers.size(), 10u);
  EXPECT_EQ(transfers.front().requested, 1000u);
  EXPECT_EQ(transfers.back().requested, 100u);
  for (const auto& t : transfers) {
    EXPECT_FALSE(t.in);
    EXPECT_EQ(t.timeout_ms, 100u);
  }
}

TEST_F(UsbTransferTest, WriteThatMovesNothingFailsTimedOut) {
  auto handle = open(usb_double::vorta_mfe(1, 1, link_));
  usb_double::TransferFaults faults;
  // Each write waits out its time-out and moves nothing, so write_all cannot make progress and
  // reports TimedOut.
  faults.writes_time_out = true;
  usb_double::set_faults(id_, faults);
  handle.set_read_timeout(0, 100'000'000);
  auto written = handle.write_all(Bytes(10, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, IoKind::TimedOut);
  EXPECT_EQ(written.error().display(), "Operation timed out");
}

TEST_F(UsbTransferTest, PartialReadsAndTheirStatus) {
  struct Case {
    const char* name;
    int cut_status;
    std::optional<std::size_t> count;
  };
  // 20 bytes pushed, but each read transfer is cut after 8: a time-out or interruption keeps the 8
  // bytes as a count, an overflow fails the read despite them.
  const Case cases[] = {
      {"time-out after some bytes", LIBUSB_ERROR_TIMEOUT, 8},
      {"interrupted after some bytes", LIBUSB_ERROR_INTERRUPTED, 8},
      {"overflow after some bytes", LIBUSB_ERROR_OVERFLOW, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case plugs a new device on a fresh link; the reset at the end of the loop unplugs it
    // and forgets its faults and records.
    link_ = std::make_shared<usb_double::BufferLink>();
    auto handle = open(usb_double::ombrix(1, 1, link_));
    usb_double::TransferFaults faults;
    faults.max_bytes = 8;
    faults.cut_status = c.cut_status;
    usb_double::set_faults(id_, faults);
    handle.set_read_timeout(1, 0);
    link_->push(Bytes(20, 'a'));
    Bytes buffer(512);
    auto got = handle.read(buffer);
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.count) << c.name;
    }
    usb_double::reset();
  }
}

TEST_F(UsbTransferTest, EachModelUsesItsEndpointsAndTheStoredTimeout) {
  for (auto setup : {usb_double::vorta_mfe(1, 1, link_), usb_double::ombrix(1, 1, link_)}) {
    auto handle = open(setup);
    // 2 s plus 500,000,000 ns is 2.5 s, which the handle spends in 250 ms slices.
    handle.set_read_timeout(2, 500'000'000);
    ASSERT_TRUE(handle.write_all(Bytes{1, 2, 3}));
    link_->push(Bytes{4, 5});
    Bytes buffer(512);
    auto got = handle.read(buffer);
    ASSERT_TRUE(got) << got.error().io.display();
    EXPECT_EQ(*got, 2u);
    // The double refuses transfers on endpoints the device does not have.
    // Each transfer is the first 250 ms slice of the 2.5 s, and moved at once.
    const auto transfers = usb_double::transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].status, 0);
    EXPECT_EQ(transfers[1].status, 0);
    EXPECT_EQ(transfers[0].timeout_ms, 250u);
    EXPECT_EQ(transfers[1].timeout_ms, 250u);
    // The read asks for the whole 512-byte buffer even though only two bytes are waiting.
    EXPECT_EQ(transfers[1].requested, 512u);
    usb_double::reset();
  }
}

TEST_F(UsbTransferTest, ReadWaitsOutItsTimeout) {
  auto handle = open(usb_double::vorta_mfe(1, 1, link_));
  // 50 ms with nothing pushed: the read fails with a time-out.
  handle.set_read_timeout(0, 50'000'000);
  Bytes buffer(512);
  auto got = handle.read(buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().usb_kind, UsbErrorKind::Timeout);
  EXPECT_EQ(got.error().io.kind, IoKind::TimedOut);
  EXPECT_EQ(got.error().io.display(), "Operation timed out");
}

// A long time-out is spent in slices that add up to it, so that a read can
// end at the library's release: nothing can wake a synchronous transfer.
TEST_F(UsbTransferTest, LongReadWaitsInSlicesThatAddUpToItsTimeout) {
  auto handle = open(usb_double::vorta_mfe(1, 1, link_));
  // 600 ms splits into slices of 250, 250 and the 100 ms left over.
  handle.set_read_timeout(0, 600'000'000);
  Bytes buffer(512);
  auto got = handle.read(buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().usb_kind, UsbErrorKind::Timeout);
  std::vector<unsigned> slices;
  for (const auto& t : usb_double::transfers()) slices.push_back(t.timeout_ms);
  EXPECT_EQ(slices, (std::vector<unsigned>{250, 250, 100}));

  // Bytes that arrive during a later slice end the read with them.
  usb_double::reset();
  link_ = std::make_shared<usb_double::BufferLink>();
  auto second = open(usb_double::vorta_mfe(1, 1, link_));
  // With 2 s and data pushed at 400 ms, the bytes land in the second 250 ms slice and end the read
  // with 3 bytes.
  second.set_read_timeout(2, 0);
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    link_->push(Bytes{7, 8, 9});
  });
  got = second.read(buffer);
  device.join();
  ASSERT_TRUE(got) << got.error().io.display();
  EXPECT_EQ(*got, 3u);
}

TEST_F(UsbTransferTest, ReadEndsAtTheReleaseSignal) {
  auto handle = open(usb_double::vorta_mfe(1, 1, link_));
  // 1800 s is 30 minutes.
  handle.set_read_timeout(1800, 0);  // AtivarSAT's waiting time
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The signal comes at 300 ms, during the second slice; the read notices it when that slice
    // ends, so at least two transfers are recorded.
    platform::raise_shutdown();
  });
  // Without slices this read would wait its 30 minutes.
  Bytes buffer(512);
  auto got = handle.read(buffer);
  release.join();
  // Lowered so later tests in the same process do not see the library as released.
  platform::testing::lower_shutdown();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().io.display(), "library is being released");
  EXPECT_GE(usb_double::transfers().size(), 2u);
}

}  // namespace
}  // namespace tavik::testing
