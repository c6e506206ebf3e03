// The bound on a whole exchange, through the SAT send operation and the
// process-wide connection, on the scripted module's clock: a trickle ends
// soon after the waiting time, a large answer at a real module's pace does
// not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dllsat/send_sat_command.h"
#include "dllsat/utils.h"
#include "kovo_base/connection/connection_slot.h"
#include "kovo_base/connection/exchange_bounds.h"
#include "kovo_base/connection/modes.h"
#include "kovo_base/connection/openers.h"
#include "log_capture.h"
#include "scripted_device.h"

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;
using codec::Bytes;
using codec::SatFunction;
using kovo_base::IoKind;
using kovo_base::connection::ConnectionSlot;
using kovo_base::connection::HandleKind;

// Each piece after the pause; the first at once.
std::vector<ReadStep> paced(const Bytes& frame, std::vector<std::size_t> cuts, std::chrono::nanoseconds pause) {
  std::vector<ReadStep> steps;
  std::size_t at = 0;
  cuts.push_back(frame.size());
  for (std::size_t cut : cuts) {
    if (at != 0) steps.emplace_back(Wait{pause});
    steps.emplace_back(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.begin() + static_cast<std::ptrdiff_t>(cut)));
    at = cut;
  }
  return steps;
}

std::vector<std::size_t> every_byte(std::size_t from, std::size_t to) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = from; i < to; ++i) cuts.push_back(i);
  return cuts;
}

std::size_t header_size(const Bytes& frame) {
  const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
  return text.find("version:1.0\r\n\r\n\r\n") + 17;
}

// The device's opening and closing events, without the liveness checks'.
std::vector<std::string> openings(const ScriptedDevice& device) {
  std::vector<std::string> kept;
  for (const auto& event : device.events()) {
    if (event.starts_with("open") || event.starts_with("close")) kept.push_back(event);
  }
  return kept;
}

struct BoundCase {
  const char* name;
  std::vector<ReadStep> steps;  // the answer to ConsultarSAT 4321 (T = 2 s)
  std::uint64_t pace;           // bytes per second of every read; 0: instant
  bool answered;
  std::chrono::milliseconds most;  // on the module's clock
};

class ExchangeBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kovo_base::connection::enable_continuous_connection();
    kovo_base::connection::drop_connection();
  }
  void TearDown() override {
    kovo_base::connection::drop_connection();
    kovo_base::connection::set_opener(HandleKind::Usb, {});
    kovo_base::connection::testing::set_exchange_bounds({});
  }

  // A module that answers session 4321 with `steps` and any other request
  // at once with its own session number.
  ScriptedDevice& plug(std::vector<ReadStep> steps, kovo_base::connection::ExchangeBounds bounds = {}) {
    kovo_base::connection::drop_connection();  // the held handle refers to the device being replaced
    device_ = std::make_unique<ScriptedDevice>([steps](const Bytes& request) -> std::vector<ReadStep> {
      const auto body = decode_sat(request);
      if (body.fields.num_session == 4321) return steps;
      return {sat_frame(body.fields.num_session, {"08000", "ok"}, body.code)};
    });
    // A module on the network: a new connection carries nothing of the old one.
    device_->set_fresh_connections(true);
    kovo_base::connection::set_opener(HandleKind::Usb, [this] { return device_->open_tcp(); });
    bounds.now = device_->clock();
    kovo_base::connection::testing::set_exchange_bounds(std::move(bounds));
    return *device_;
  }

  std::unique_ptr<ScriptedDevice> device_;
  LogCapture log_;
};

TEST_F(ExchangeBoundsTest, TheWholeExchangeIsBoundedByItsWaitingTimeAndTheAnswersSize) {
  const Bytes small = sat_frame(4321, {"08000", "SAT em Operação", "", ""});
  const Bytes large = sat_frame(4321, {"08000", std::string(std::size_t{8} << 20, 'A')});
  const std::size_t header = header_size(small);
  const BoundCase cases[] = {
      // Every read gets a byte within T, so only the whole bound ends it:
      // without it the call would take about 250 s and then succeed.
      {"a byte every 1.5 s", paced(small, every_byte(1, small.size()), 1500ms), 0, false, 2000ms},
      {"the header at once, then the body a byte every 1.5 s", paced(small, every_byte(header, small.size()), 1500ms), 0,
       false, 3010ms},
      // A module that takes its time and then sends its answer.
      {"a header just before T, the body right behind it",
       {Wait{1900ms}, Bytes(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(header)), Wait{900ms},
        Bytes(small.begin() + static_cast<std::ptrdiff_t>(header), small.end())},
       0, true, 2800ms},
      // A full-speed USB module moves about 1 MB/s.
      {"8 MiB at a real module's pace", {large}, 1'000'000, true, 9000ms},
      {"8 MiB slower than the slowest link", {large}, 32 * 1024, false, 131'100ms},
  };
  for (const auto& c : cases) {
    auto& device = plug(c.steps);
    if (c.pace != 0) {
      device.set_pace(c.pace);
      device.set_max_read(SIZE_MAX);
    }
    const auto start = device.now();
    auto result = dllsat::send_sat_command(4321, SatFunction::ConsultarSAT, {});
    const auto took = device.now() - start;
    EXPECT_LE(took, c.most) << c.name;
    if (c.answered) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().debug();
      EXPECT_TRUE(result->starts_with("004321|08000|")) << c.name;
      EXPECT_TRUE(ConnectionSlot::process_slot().holds_handle()) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    ASSERT_NE(result.error().io_error(), nullptr) << c.name << ": " << result.error().debug();
    EXPECT_EQ(result.error().io_error()->kind, IoKind::TimedOut) << c.name;
    EXPECT_EQ(dllsat::error_result_text(result.error(), 4321), "timeout") << c.name;
    // The connection went with the call; the next one opens anew and is answered.
    EXPECT_FALSE(ConnectionSlot::process_slot().holds_handle()) << c.name;
    auto next = dllsat::send_sat_command(4322, SatFunction::ConsultarSAT, {});
    ASSERT_TRUE(next) << c.name << ": " << next.error().debug();
    EXPECT_EQ(*next, "004322|08000|ok") << c.name;
    EXPECT_EQ(openings(device), (std::vector<std::string>{"open 1", "close 1", "open 2"})) << c.name;
  }
}

TEST_F(ExchangeBoundsTest, StaleFramesWithoutEndAreBoundedToo) {
  // Each stale frame brings its own allowance, but all of them together no
  // more than the largest frame's: here (through the seam) 1 s and 4 KiB.
  std::vector<ReadStep> steps;
  for (int i = 0; i < 1000; ++i) {
    steps.emplace_back(Wait{500ms});
    steps.emplace_back(sat_frame(5000 + i, {"08000", "stale"}));
  }
  kovo_base::connection::ExchangeBounds bounds;
  bounds.max_allowed_bytes = 4096;
  auto& device = plug(std::move(steps), bounds);
  const auto start = device.now();
  auto result = dllsat::send_sat_command(4321, SatFunction::ConsultarSAT, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(dllsat::error_result_text(result.error(), 4321), "timeout");
  EXPECT_LE(device.now() - start, 3063ms);
  EXPECT_GE(log_.count("Rejecting response of another request: "), 4u);
}

}  // namespace
}  // namespace tavik::testing
