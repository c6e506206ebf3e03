#include "mfe/export_calls.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace tavik::mfe {
namespace {

using Clock = std::chrono::steady_clock;

// Constant-initialised: usable from the first export call to the last exit routine.
std::atomic<int> calls_in_progress{0};
// When the latest call left, on the steady clock (its ticks since the epoch).
std::atomic<std::int64_t> last_leave{0};

// A thread leaving an export runs a few instructions of the library after
// the count drops (the destructor's return, the export's epilogue). On a
// loaded machine it may lose the processor right there for several time
// slices; this covers that with a margin, and costs an unload only when a
// call left just before or during it.
constexpr auto last_instructions_grace = std::chrono::milliseconds(100);

}  // namespace

ExportCall::ExportCall() noexcept { calls_in_progress.fetch_add(1); }

ExportCall::~ExportCall() {
  // Before the count drops, so that a release which sees no call in
  // progress also sees when the last one left.
  last_leave.store(Clock::now().time_since_epoch().count());
  calls_in_progress.fetch_sub(1);
}

bool wait_for_export_calls(Clock::time_point deadline) {
  while (calls_in_progress.load() > 0) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Clock::time_point left{Clock::duration(last_leave.load())};
  std::this_thread::sleep_until(left + last_instructions_grace);
  return true;
}

}  // namespace tavik::mfe
