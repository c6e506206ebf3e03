// The part of reading a whole file that is the same on every system; the
// reading itself is in posix/ and win32/.
#include "platform/read_file.h"

#include <fmt/format.h>

namespace tavik::platform {

kovo_base::IoError file_too_large(std::size_t max_bytes) {
  return kovo_base::IoError::custom(kovo_base::IoKind::InvalidData, fmt::format("file larger than {} bytes", max_bytes));
}

}  // namespace tavik::platform
