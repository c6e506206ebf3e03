// The SAT variant: SatFunction codes, sources "3" and "6", and a body that
// always begins with the session number.
#include "codec/body_grammar.h"
#include "codec/frame_encoder.h"
#include "codec/header_grammar.h"
#include "codec/received_body.h"
#include "codec/vocabulary.h"

namespace tavik::codec::sat {

// Hands the shared encoder the function's wire name, the source's digit, the session number and
// the contents in one call.
std::expected<Bytes, ProtocolError> encode_frame(const SatBody& body, bool compress) {
  return detail::encode_frame_fields(name_of(body.code), detail::source_digit(body.source), body.fields.num_session,
                                     body.fields.contents, compress);
}

std::expected<ParsedHeader<SatHeader>, ProtocolError> parse_frame_header(ByteView input) {
  // The SAT source lookup takes only "3" and "6", so a header with source "5" fails to parse;
  // function names also accept the extra spelling in sat_function_from_name.
  return detail::parse_header<SatFunction>(input, detail::sat_function_from_name, detail::sat_source_from_digit);
}

std::expected<ReceivedSatBody, ProtocolError> decode_received_body(const SatHeader& header, ByteView body) {
  auto text = detail::take_body_text(detail::body_values_of(header), body);
  if (!text) return std::unexpected(std::move(text.error()));
  // Split by the SAT grammar, which expects the session number first; the result keeps the
  // header's code and source.
  auto fields = detail::split_sat_body(std::move(*text));
  if (!fields) return std::unexpected(std::move(fields.error()));
  return ReceivedSatBody{header.code, header.source, std::move(*fields)};
}

std::expected<SatBody, ProtocolError> decode_frame_body(const SatHeader& header, ByteView body) {
  // An error from either step passes through; to_body converts the received body.
  auto received = decode_received_body(header, body);
  if (!received) return std::unexpected(std::move(received.error()));
  return received->to_body();
}

}  // namespace tavik::codec::sat
