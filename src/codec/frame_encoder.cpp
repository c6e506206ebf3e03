/*
 * Builds a complete frame. The body text is optionally zlib-compressed and given a CRC-16 check
 * word, then header lines of name:value, each ending in CRLF, follow in a fixed order, then the
 * version line and blank lines, then the body bytes. FrameWriter gathers everything into one byte
 * vector reserved up front for the headers plus the body, so the body is copied in once.
 */
#include "codec/frame_encoder.h"

#include <charconv>

#include "codec/errors.h"
#include "codec/released.h"
#include "codec/zlib_stream.h"

namespace tavik::codec::detail {
namespace {

// Room for the fixed header texts and the longest values.
constexpr std::size_t kHeaderCapacity = 256;

class FrameWriter {
 public:
  explicit FrameWriter(std::size_t body_size) { frame_.reserve(kHeaderCapacity + body_size); }

  void append(std::string_view text) {
    frame_.insert(frame_.end(), text.begin(), text.end());
  }
  void append(ByteView bytes) { frame_.insert(frame_.end(), bytes.begin(), bytes.end()); }

  void line(std::string_view name, std::string_view value) {
    append(name);
    append(":");
    append(value);
    append("\r\n");
  }
  void line(std::string_view name, std::uint64_t value) {
    char digits[24];
    // Twenty-four characters hold any 64-bit decimal (at most 20 digits), so to_chars always has
    // room here.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  Bytes take() { return std::move(frame_); }

 private:
  Bytes frame_;
};

}  // namespace

std::expected<Bytes, ProtocolError> encode_frame_text(std::string_view code_name, std::string_view source_digit,
                                                      std::string_view text, bool compress) {
  if (code_name.empty()) return std::unexpected(error_with_message(ProtocolError::Kind::Gen, "code has no name"));
  if (source_digit.empty()) {
    return std::unexpected(error_with_message(ProtocolError::Kind::Gen, "source has no header digit"));
  }

  Bytes compressed;
  // Uncompressed, the body views the caller's text directly; compressed, it views the local
  // stream, which must outlive every use of body below.
  ByteView body(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (compress) {
    auto stream = zlib_compress(text);
    if (!stream) return std::unexpected(error_with_message(ProtocolError::Kind::Io, std::move(stream.error())));
    compressed = std::move(*stream);
    body = compressed;
  }
  // The check word covers the bytes as sent, which is the compressed stream when compress is set,
  // and a release in progress fails before any frame is built.
  const auto edc_word = crc16_unless_released(body);
  if (!edc_word) return std::unexpected(edc_word.error());

  FrameWriter writer(body.size());
  writer.append("smx\r\n");
  writer.line("code", code_name);
  // content-size counts the transmitted bytes; only a compressed frame also states the text's own
  // length, on the line after content-type.
  writer.line("content-size", body.size());
  writer.line("content-type", compress ? "z-compressed" : "octet-stream");
  if (compress) writer.line("content-uncompressed-size", text.size());
  writer.line("edc-type", "crc16-ccitt");
  writer.line("edc-word", *edc_word);
  writer.line("source", source_digit);
  writer.append("version:1.0\r\n\r\n\r\n");
  writer.append(body);
  return writer.take();
}

}  // namespace tavik::codec::detail
