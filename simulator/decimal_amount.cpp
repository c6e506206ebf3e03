#include "simulator/decimal_amount.h"

namespace tavik::simulator {

namespace {

// An unsigned 128-bit magnitude in four 32-bit limbs, least significant
// first: portable to targets without a 128-bit integer type (32-bit ARM),
// and all that exact cents need: a product and divisions by ten.
struct Magnitude {
  std::uint32_t limbs[4] = {0, 0, 0, 0};

  static Magnitude of(std::uint64_t value) {
    Magnitude m;
    m.limbs[0] = std::uint32_t(value);
    m.limbs[1] = std::uint32_t(value >> 32);
    return m;
  }
  static Magnitude product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t x[2] = {a & 0xFFFFFFFFu, a >> 32};
    const std::uint64_t y[2] = {b & 0xFFFFFFFFu, b >> 32};
    Magnitude m;
    for (int i = 0; i < 2; ++i) {
      std::uint64_t carry = 0;
      for (int j = 0; j < 2; ++j) {
        const std::uint64_t sum = x[i] * y[j] + m.limbs[i + j] + carry;
        m.limbs[i + j] = std::uint32_t(sum);
        carry = sum >> 32;
      }
      for (int k = i + 2; carry != 0 && k < 4; ++k) {
        const std::uint64_t sum = std::uint64_t(m.limbs[k]) + carry;
        m.limbs[k] = std::uint32_t(sum);
        carry = sum >> 32;
      }
    }
    return m;
  }
  // Divides by ten in place; returns the remainder (the dropped digit).
  int divide_by_ten() {
    std::uint64_t rest = 0;
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t part = (rest << 32) | limbs[i];
      limbs[i] = std::uint32_t(part / 10);
      rest = part % 10;
    }
    return int(rest);
  }
  void multiply_by_ten() { *this = scaled(10); }
  Magnitude scaled(std::uint32_t factor) const {
    Magnitude m;
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t part = std::uint64_t(limbs[i]) * factor + carry;
      m.limbs[i] = std::uint32_t(part);
      carry = part >> 32;
    }
    return m;
  }
  bool odd() const { return (limbs[0] & 1u) != 0; }
  void increment() {
    for (auto& limb : limbs) {
      if (++limb != 0) break;
    }
  }
  // The low 64 bits: the cents of any amount the CF-e layout can hold.
  std::uint64_t low() const { return std::uint64_t(limbs[1]) << 32 | limbs[0]; }
};

std::uint64_t magnitude_of(std::int64_t value) {
  return value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
}

// magnitude / 10^scale in cents, under the rule, with the sign given.
std::int64_t to_cents(Magnitude magnitude, bool negative, int scale, CentsRule rule) {
  for (int i = scale; i < 2; ++i) magnitude.multiply_by_ten();
  // The dropped part, digit by digit from the least significant: against one
  // half it is decided by its first digit, and by whether any digit after
  // that one is not zero.
  int first_dropped = 0;
  bool later_digits = false;
  for (int i = 2; i < scale; ++i) {
    later_digits = later_digits || first_dropped != 0;
    first_dropped = magnitude.divide_by_ten();
  }
  if (rule == CentsRule::Round) {
    const bool above_half = first_dropped > 5 || (first_dropped == 5 && later_digits);
    const bool exactly_half = first_dropped == 5 && !later_digits;
    if (above_half || (exactly_half && magnitude.odd())) magnitude.increment();
  }
  const std::int64_t cents = std::int64_t(magnitude.low());
  return negative ? -cents : cents;
}

}  // namespace

std::optional<DecimalAmount> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  if (whole.size() + fraction.size() > std::size_t(kMaxDecimalDigits)) return std::nullopt;
  DecimalAmount value{0, int(fraction.size())};
  for (const std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value.units = value.units * 10 + (c - '0');
    }
  }
  if (negative) value.units = -value.units;
  return value;
}

std::int64_t cents_of(DecimalAmount value, CentsRule rule) {
  return to_cents(Magnitude::of(magnitude_of(value.units)), value.units < 0, value.scale, rule);
}

std::int64_t product_cents(DecimalAmount a, DecimalAmount b, CentsRule rule) {
  const bool negative = (a.units < 0) != (b.units < 0);
  return to_cents(Magnitude::product(magnitude_of(a.units), magnitude_of(b.units)), negative, a.scale + b.scale, rule);
}

}  // namespace tavik::simulator
