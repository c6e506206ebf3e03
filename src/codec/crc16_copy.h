#pragma once
// The check word of a received body, computed while the body is copied out
// of the receive buffer: one pass over a 32 MiB answer instead of one for
// the check word, one for the copy and one for the UTF-8 check.
#include <cstdint>
#include <expected>

#include "codec/frame.h"
#include "codec/protocol_error.h"

namespace tavik::codec::detail {

struct CheckedCopy {
  std::uint16_t crc = 0;
  bool ascii = true;  // every byte was below 0x80: the text is valid UTF-8 as it is
};

// Copies bytes to out (at least bytes.size() long).
CheckedCopy crc16_copy(ByteView bytes, std::uint8_t* out);
// The same a slice at a time, giving up once the library's release has begun.
std::expected<CheckedCopy, ProtocolError> crc16_copy_unless_released(ByteView bytes, std::uint8_t* out);

}  // namespace tavik::codec::detail
