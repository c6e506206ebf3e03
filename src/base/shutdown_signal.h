#pragma once
// The signal that the library's release raises first thing. From then on
// every thread still running the library's code must leave it promptly: at
// an unload the code is unmapped once the release returns. Long waits end
// at it, and long CPU-bound steps over large texts (checking, CRC, zlib,
// debug renderings) work in slices and look at it between them, giving up
// with released_error().
#include <cstddef>

#include "base/io_error.h"

namespace tavik::kovo_base {

// Work over a large buffer looks at the signal after each slice of this
// many bytes. The slowest such step, zlib at level 9, takes about 5 to 20 ms
// for a slice (other steps far less), so a thread busy with an argument of
// any size leaves within tens of milliseconds of the signal, well inside
// the release's wait for it; the check itself costs nothing against the
// slice's work.
inline constexpr std::size_t shutdown_check_slice = std::size_t{256} << 10;

void raise_shutdown_signal() noexcept;
bool shutdown_signalled() noexcept;

// What a step stopped by the signal ends with. Not Interrupted, which
// callers retry.
IoError released_error();

namespace testing {
// Lowers the signal again for the next test in the same process.
void lower_shutdown_signal() noexcept;
}  // namespace testing

}  // namespace tavik::kovo_base
