/*
 * Adapts the MFE frame codec to the shape the connection manager's send_and_receive expects.
 * encode, parse_header and decode each call the codec and fold any ProtocolError into one protocol
 * ConnectionError. is_response_to decides which incoming answer belongs to a pending request.
 * response_timeout reads each kind's per-read wait from the codec's message table.
 */
#include "mfe/mfe_message.h"

#include <cstddef>

#include "mfe/mfe_compression.h"

namespace tavik::mfe {
namespace {

using codec::MfeMessageType;

template <class T>
kovo_base::Result<T> folded(std::expected<T, codec::ProtocolError> result) {
  // Every codec error collapses into the same protocol error, so the caller cannot tell which
  // codec step failed.
  if (!result) return std::unexpected(kovo_base::ConnectionError::protocol());
  return std::move(*result);
}

// Suppose a request carries session 7: an answer with 7 matches, one with 9 does not, and one with
// no number matches. A request with no number does not match an answer numbered 9.
bool answers(const codec::MfeBody& request, std::optional<std::int32_t> answered) {
  if (request.code == MfeMessageType::Beacon || request.code == MfeMessageType::HeartBeatPDV) return true;
  if (!answered) return true;
  return request.fields.num_session && *request.fields.num_session == *answered;
}

}  // namespace

bool is_response_to(const codec::MfeBody& request, const codec::MfeBody& response) {
  return answers(request, response.fields.num_session);
}

bool is_response_to(const codec::MfeBody& request, const codec::ReceivedMfeBody& response) {
  return answers(request, response.fields.num_session);
}

std::uint64_t response_timeout(MfeMessageType kind) {
  // Only a cast can make a kind outside the list; it waits as most kinds do.
  const auto index = static_cast<std::size_t>(kind);
  const auto& rows = codec::mfe_messages;
  // The enum's value indexes the table directly, so the rows must follow the enum's order. A value
  // at or past the end falls back to row 0, which must exist.
  return index < rows.size() ? rows[index].wait_seconds : rows[0].wait_seconds;
}

kovo_base::Result<codec::Bytes> MfeMessage::encode(const Body& body) {
  // The compression switch is read on each encode, so toggling it affects the next message sent.
  return folded(codec::mfe::encode_frame(body, mfe_compression_enabled()));
}

kovo_base::Result<codec::ParsedHeader<MfeMessage::Header>> MfeMessage::parse_header(codec::ByteView input) {
  return folded(codec::mfe::parse_frame_header(input));
}

kovo_base::Result<MfeMessage::Response> MfeMessage::decode(const Header& header, codec::ByteView body) {
  return folded(codec::mfe::decode_received_body(header, body));
}

}  // namespace tavik::mfe
