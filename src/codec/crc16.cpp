/*
 * Computes CRC-16 with polynomial 0x1021 through a table built at compile time. The sliced variant
 * starts from zero and stops with an Io error once the shutdown signal is raised.
 */
#include <algorithm>
#include <array>

#include "base/shutdown_signal.h"
#include "codec/errors.h"
#include "codec/frame.h"
#include "codec/released.h"

namespace tavik::codec {
namespace {

// The 256-entry table of polynomial 0x1021, most significant bit first.
constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000U) ? ((crc << 1) ^ 0x1021U) : (crc << 1);
    }
    table[byte] = static_cast<std::uint16_t>(crc & 0xFFFFU);
  }
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint16_t crc16(ByteView bytes, std::uint16_t crc) {
  unsigned value = crc;
  for (const std::uint8_t byte : bytes) {
    // The top byte of the running value, combined with the next input byte, picks the table entry
    // while the low byte shifts up; the mask keeps 16 bits.
    value = ((value << 8) ^ kTable[((value >> 8) ^ byte) & 0xFFU]) & 0xFFFFU;
  }
  return static_cast<std::uint16_t>(value);
}

namespace detail {

ProtocolError released() { return error_with_message(ProtocolError::Kind::Io, "library is being released"); }

std::expected<std::uint16_t, ProtocolError> crc16_unless_released(ByteView bytes) {
  std::uint16_t crc = 0;
  while (!bytes.empty()) {
    if (kovo_base::shutdown_signalled()) return std::unexpected(released());
    const std::size_t slice = std::min(bytes.size(), kovo_base::shutdown_check_slice);
    // Passing crc on makes the sliced result equal to one call over all the bytes.
    crc = crc16(bytes.first(slice), crc);
    bytes = bytes.subspan(slice);
  }
  return crc;
}

}  // namespace detail

}  // namespace tavik::codec
