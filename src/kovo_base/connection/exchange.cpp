/*
 * Sends one encoded frame over the handle for send_and_receive, turning a failed write into a
 * connection I/O error.
 */
#include "kovo_base/connection/exchange.h"

namespace tavik::kovo_base::connection::detail {

Result<void> write_frame(Handle& handle, codec::ByteView frame) {
  LOG_TRACE(exchange_target, "Sending {} bytes", frame.size());
  if (auto written = handle.write_all(frame); !written) return std::unexpected(ConnectionError::io(written.error()));
  LOG_TRACE(exchange_target, "Data sent");
  return {};
}

}  // namespace tavik::kovo_base::connection::detail
