/*
 * Keeps one process-wide ExchangeBounds behind a mutex: exchange_bounds hands each exchange a
 * copy, and the testing setter replaces the stored value.
 */
#include "kovo_base/connection/exchange_bounds.h"

#include <mutex>
#include <utility>

namespace tavik::kovo_base::connection {
namespace {

struct BoundsSlot {
  std::mutex lock;
  ExchangeBounds value;
};

BoundsSlot& slot() {
  // Built on first use, so the defaults apply until a test sets others.
  static BoundsSlot bounds;
  return bounds;
}

}  // namespace

ExchangeBounds exchange_bounds() {
  BoundsSlot& bounds = slot();
  std::lock_guard lock(bounds.lock);
  return bounds.value;
}

void testing::set_exchange_bounds(ExchangeBounds bounds) {
  BoundsSlot& current = slot();
  std::lock_guard lock(current.lock);
  current.value = std::move(bounds);
}

}  // namespace tavik::kovo_base::connection
