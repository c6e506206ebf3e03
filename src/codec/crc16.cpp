#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/shutdown_signal.h"
#include "codec/crc16_copy.h"
#include "codec/errors.h"
#include "codec/frame.h"
#include "codec/released.h"

namespace tavik::codec {
namespace {

// Bytes taken per step of the sliced loop. A 24 MB sale or a 32 MiB answer
// is checked once per frame; one table lookup per byte, chained through the
// running value, would take longer than carrying the frame over TLS, while
// eight independent lookups per step take a fraction of it.
constexpr std::size_t kSlice = 8;

using Table = std::array<std::uint16_t, 256>;

// Polynomial 0x1021, most significant bit first: kTables[0][b] is the check
// word of the byte b, kTables[k][b] that of b followed by k zero bytes.
constexpr std::array<Table, kSlice> make_tables() {
  std::array<Table, kSlice> tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000U) ? ((crc << 1) ^ 0x1021U) : (crc << 1);
    }
    tables[0][byte] = static_cast<std::uint16_t>(crc & 0xFFFFU);
  }
  for (std::size_t k = 1; k < kSlice; ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const unsigned previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>(((previous << 8) ^ tables[0][previous >> 8]) & 0xFFFFU);
    }
  }
  return tables;
}

constexpr auto kTables = make_tables();

// Eight bytes at a time, read as one word (first byte lowest): the running
// value enters through the first two, and each byte's share is that of the
// byte followed by the rest of the slice.
inline unsigned slice_step(unsigned value, std::uint64_t w) {
  return kTables[7][((value >> 8) ^ w) & 0xFFU] ^ kTables[6][((value & 0xFFU) ^ (w >> 8)) & 0xFFU] ^
         kTables[5][(w >> 16) & 0xFFU] ^ kTables[4][(w >> 24) & 0xFFU] ^ kTables[3][(w >> 32) & 0xFFU] ^
         kTables[2][(w >> 40) & 0xFFU] ^ kTables[1][(w >> 48) & 0xFFU] ^ kTables[0][w >> 56];
}

// The word's bytes in memory order, whatever the machine's byte order.
inline std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, sizeof w);
  } else {
    for (std::size_t i = 0; i < sizeof w; ++i) w |= std::uint64_t(p[i]) << (8 * i);
  }
  return w;
}

inline unsigned byte_step(unsigned value, std::uint8_t byte) {
  return ((value << 8) ^ kTables[0][((value >> 8) ^ byte) & 0xFFU]) & 0xFFFFU;
}

}  // namespace

std::uint16_t crc16(ByteView bytes, std::uint16_t crc) {
  unsigned value = crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= kSlice; p += kSlice, n -= kSlice) value = slice_step(value, load_word(p));
  for (; n > 0; --n, ++p) value = byte_step(value, *p);
  return static_cast<std::uint16_t>(value);
}

namespace detail {
namespace {

CheckedCopy crc16_copy_from(ByteView bytes, std::uint8_t* out, CheckedCopy running) {
  unsigned value = running.crc;
  std::uint64_t high = 0;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= kSlice; p += kSlice, out += kSlice, n -= kSlice) {
    const std::uint64_t word = load_word(p);
    std::memcpy(out, p, kSlice);
    high |= word;
    value = slice_step(value, word);
  }
  for (; n > 0; --n, ++p, ++out) {
    *out = *p;
    high |= *p;
    value = byte_step(value, *p);
  }
  return {static_cast<std::uint16_t>(value), running.ascii && (high & 0x8080808080808080ULL) == 0};
}

}  // namespace

CheckedCopy crc16_copy(ByteView bytes, std::uint8_t* out) { return crc16_copy_from(bytes, out, CheckedCopy{}); }

ProtocolError released() { return error_with_message(ProtocolError::Kind::Io, "library is being released"); }

std::expected<std::uint16_t, ProtocolError> crc16_unless_released(ByteView bytes, std::uint16_t crc) {
  while (!bytes.empty()) {
    if (kovo_base::shutdown_signalled()) return std::unexpected(released());
    const std::size_t slice = std::min(bytes.size(), kovo_base::shutdown_check_slice);
    crc = crc16(bytes.first(slice), crc);
    bytes = bytes.subspan(slice);
  }
  return crc;
}

std::expected<CheckedCopy, ProtocolError> crc16_copy_unless_released(ByteView bytes, std::uint8_t* out) {
  CheckedCopy running;
  while (!bytes.empty()) {
    if (kovo_base::shutdown_signalled()) return std::unexpected(released());
    const std::size_t slice = std::min(bytes.size(), kovo_base::shutdown_check_slice);
    running = crc16_copy_from(bytes.first(slice), out, running);
    bytes = bytes.subspan(slice);
    out += slice;
  }
  return running;
}

}  // namespace detail

}  // namespace tavik::codec
