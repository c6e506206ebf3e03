#include "base/shutdown_signal.h"

#include <atomic>

namespace tavik::kovo_base {

namespace {
// Constant-initialised: readable from any thread at any time, also while the
// exit routines run. Never lowered in the library: a new load starts from
// fresh state.
std::atomic<bool> raised{false};
}  // namespace

void raise_shutdown_signal() noexcept { raised.store(true); }

bool shutdown_signalled() noexcept { return raised.load(); }

IoError released_error() { return IoError::custom(IoKind::Other, "library is being released"); }

void testing::lower_shutdown_signal() noexcept { raised.store(false); }

}  // namespace tavik::kovo_base
