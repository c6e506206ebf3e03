#include "dllsat/utils.h"

#include <algorithm>
#include <string_view>

#include "base/shutdown_signal.h"
#include "codec/frame.h"

namespace tavik::dllsat {

using kovo_base::ConnectionError;

kovo_base::Result<std::string> read_c_string_argument(const char* argument) {
  if (argument == nullptr) return std::unexpected(ConnectionError::invalid_null_pointer());
  const std::string_view whole(argument);
  std::string text;
  text.reserve(whole.size());
  // Checked and copied a slice at a time: a sale of many MiB is given up
  // soon after the library's release begins.
  std::size_t start = 0;
  while (start < whole.size()) {
    if (kovo_base::shutdown_signalled()) return std::unexpected(ConnectionError::io(kovo_base::released_error()));
    const std::size_t end = std::min(whole.size(), start + kovo_base::shutdown_check_slice);
    std::size_t checked = end;
    if (auto error = kovo_base::check_utf8(whole.substr(start, end - start))) {
      if (!error->error_len && end < whole.size()) {
        // A sequence cut by the slice's end: checked again with the next slice.
        checked = start + error->valid_up_to;
      } else {
        error->valid_up_to += start;
        return std::unexpected(ConnectionError::utf8(*error));
      }
    }
    text.append(whole.substr(start, checked - start));
    start = checked;
  }
  return text;
}

std::string error_result_text(const ConnectionError& error, std::int32_t session) {
  switch (error.kind()) {
    case ConnectionError::Kind::DeviceNotFound:
      return codec::format_session_number(session) + "|9999|SAT Desconectado";
    case ConnectionError::Kind::InvalidNullPointer:
      return "Argumento eh NULL";
    case ConnectionError::Kind::Utf8:
      return "Argumento nao eh UTF-8 valido";
    default:
      return "timeout";
  }
}

}  // namespace tavik::dllsat
