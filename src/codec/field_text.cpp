#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/received_body.h"

namespace tavik::codec {

namespace {

// Counts the "|" in text sixteen bytes per step (the compiler's vector
// types: SSE2 on x86-64, plain code where there is none), so that a 32 MiB
// answer or a field bomb of sixteen million empty fields is counted at
// memory speed.
std::size_t count_bars(std::string_view text) {
  using Lanes = unsigned char __attribute__((vector_size(16)));
  constexpr std::size_t width = sizeof(Lanes);
  const Lanes bars = {'|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|'};
  const char* p = text.data();
  std::size_t left = text.size();
  std::size_t count = 0;
  while (left >= width) {
    // Each lane counts its matches; 255 steps at most before it could wrap.
    const std::size_t steps = std::min<std::size_t>(left / width, 255);
    Lanes per_lane = {};
    for (std::size_t step = 0; step < steps; ++step, p += width) {
      Lanes chunk;
      std::memcpy(&chunk, p, width);
      per_lane -= reinterpret_cast<Lanes>(chunk == bars);  // a match is all ones: -1
    }
    for (std::size_t lane = 0; lane < width; ++lane) count += per_lane[lane];
    left -= steps * width;
  }
  for (; left > 0; --left, ++p) count += *p == '|';
  return count;
}

}  // namespace

std::size_t FieldText::size() const {
  if (!any_) return 0;
  return 1 + count_bars(joined());
}

std::optional<std::string_view> FieldText::at(std::size_t index) const {
  if (!any_) return std::nullopt;
  std::string_view rest = joined();
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(bar + 1);
  }
  return rest.substr(0, rest.find('|'));
}

std::vector<std::string> FieldText::to_vector() const {
  std::vector<std::string> list;
  if (!any_) return list;
  std::string_view rest = joined();
  for (;;) {
    const std::size_t bar = rest.find('|');
    list.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) return list;
    rest.remove_prefix(bar + 1);
  }
}

std::string FieldText::release_after(std::string_view prefix) && {
  if (!any_) return std::string(prefix);
  // In place: the buffer's capacity usually covers a prefix no longer than
  // the one it replaces (the session number as received, and its "|").
  text_.replace(0, begin_, prefix);
  begin_ = prefix.size();
  return std::move(text_);
}

bool operator==(const FieldText& fields, const std::vector<std::string>& list) {
  if (!fields.any_) return list.empty();
  std::string_view rest = fields.joined();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t bar = rest.find('|');
    if (rest.substr(0, bar) != list[i]) return false;
    if (bar == std::string_view::npos) return i + 1 == list.size();
    rest.remove_prefix(bar + 1);
  }
  return false;  // more fields than the list holds
}

}  // namespace tavik::codec
