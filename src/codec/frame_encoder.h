#pragma once
// The encoder shared by both variants: header lines, then the body bytes.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/frame.h"
#include "codec/protocol_error.h"

namespace tavik::codec::detail {

// `code_name` and `source_digit` are the header texts; empty ones (a value
// outside its enumeration) fail with Gen rather than write a frame that no
// module could read.
std::expected<Bytes, ProtocolError> encode_frame_text(std::string_view code_name, std::string_view source_digit,
                                                      std::string_view text, bool compress);

// The same frame for the body that body_text() writes from these fields:
// the session number (when there is one), then each field after a "|"
// (without a number, the fields joined by "|"). A plain frame is written
// from the fields in one pass, never through a joined copy of the body: a
// 24 MB sale is then held twice at most (the fields and the frame).
std::expected<Bytes, ProtocolError> encode_frame_fields(std::string_view code_name, std::string_view source_digit,
                                                        std::optional<std::int32_t> session,
                                                        const std::vector<std::string>& contents, bool compress);

}  // namespace tavik::codec::detail
