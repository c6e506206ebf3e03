#pragma once
// Steps of the codec over large buffers that give up once the library's
// release has begun (base/shutdown_signal.h): the thread then leaves the
// library's code before it is unmapped.
#include <cstdint>
#include <expected>

#include "codec/frame.h"
#include "codec/protocol_error.h"

namespace tavik::codec::detail {

// The error of a step that gave up: Io, "library is being released".
ProtocolError released();

// crc16 over bytes, a slice at a time.
std::expected<std::uint16_t, ProtocolError> crc16_unless_released(ByteView bytes);

}  // namespace tavik::codec::detail
