#pragma once
// Debug renderings of requests that carry secrets (activation codes): the
// contents at the given positions show as "********", so that the line
// keeps its shape and the secret never reaches a log file.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "codec/frame.h"

namespace tavik::codec {

// What a masked content shows, quotes included.
inline constexpr std::string_view masked_text = "\"********\"";

std::string debug_string(const SatBody& body, std::span<const std::size_t> masked);
std::string debug_string(const MfeBody& body, std::span<const std::size_t> masked);

}  // namespace tavik::codec
