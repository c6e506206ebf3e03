#include "codec/frame_encoder.h"

#include <algorithm>
#include <charconv>

#include "base/shutdown_signal.h"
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
  // A large field is copied a slice at a time, so that an unload does not
  // wait for (or unmap the code under) a copy of a hundred megabytes.
  std::expected<void, ProtocolError> append_unless_released(std::string_view text) {
    while (!text.empty()) {
      if (kovo_base::shutdown_signalled()) return std::unexpected(released());
      const std::size_t slice = std::min(text.size(), kovo_base::shutdown_check_slice);
      append(text.substr(0, slice));
      text.remove_prefix(slice);
    }
    return {};
  }

  void line(std::string_view name, std::string_view value) {
    append(name);
    append(":");
    append(value);
    append("\r\n");
  }
  void line(std::string_view name, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  Bytes take() { return std::move(frame_); }

 private:
  Bytes frame_;
};

std::expected<void, ProtocolError> check_names(std::string_view code_name, std::string_view source_digit) {
  if (code_name.empty()) return std::unexpected(error_with_message(ProtocolError::Kind::Gen, "code has no name"));
  if (source_digit.empty()) {
    return std::unexpected(error_with_message(ProtocolError::Kind::Gen, "source has no header digit"));
  }
  return {};
}

// Everything before the body.
void write_header(FrameWriter& writer, std::string_view code_name, std::string_view source_digit,
                  std::size_t body_size, std::optional<std::size_t> uncompressed_size, std::uint16_t edc_word) {
  writer.append("smx\r\n");
  writer.line("code", code_name);
  writer.line("content-size", body_size);
  writer.line("content-type", uncompressed_size ? "z-compressed" : "octet-stream");
  if (uncompressed_size) writer.line("content-uncompressed-size", *uncompressed_size);
  writer.line("edc-type", "crc16-ccitt");
  writer.line("edc-word", edc_word);
  writer.line("source", source_digit);
  writer.append("version:1.0\r\n\r\n\r\n");
}

// Whether a "|" goes before the field at index: before each one after a
// session number, else only between fields.
bool bar_before(std::size_t index, bool numbered) { return numbered || index > 0; }

ByteView bytes_of(std::string_view text) { return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

}  // namespace

std::expected<Bytes, ProtocolError> encode_frame_text(std::string_view code_name, std::string_view source_digit,
                                                      std::string_view text, bool compress) {
  if (auto named = check_names(code_name, source_digit); !named) return std::unexpected(std::move(named.error()));

  Bytes compressed;
  ByteView body(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (compress) {
    auto stream = zlib_compress(text);
    if (!stream) return std::unexpected(error_with_message(ProtocolError::Kind::Io, std::move(stream.error())));
    compressed = std::move(*stream);
    body = compressed;
  }

  const auto edc_word = crc16_unless_released(body);
  if (!edc_word) return std::unexpected(edc_word.error());

  FrameWriter writer(body.size());
  write_header(writer, code_name, source_digit, body.size(), compress ? std::optional(text.size()) : std::nullopt,
               *edc_word);
  writer.append(body);
  return writer.take();
}

std::expected<Bytes, ProtocolError> encode_frame_fields(std::string_view code_name, std::string_view source_digit,
                                                        std::optional<std::int32_t> session,
                                                        const std::vector<std::string>& contents, bool compress) {
  const std::string number = session ? format_session_number(*session) : std::string();
  if (compress) {
    // zlib takes the body whole; a compressed frame is small anyway.
    std::string text = number;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      if (bar_before(i, session.has_value())) text += '|';
      text += contents[i];
    }
    return encode_frame_text(code_name, source_digit, text, true);
  }
  if (auto named = check_names(code_name, source_digit); !named) return std::unexpected(std::move(named.error()));
  // One pass over the fields for the size and the check word, which the
  // header carries, then one that copies them behind it.
  std::size_t size = number.size();
  std::uint16_t edc_word = crc16(bytes_of(number));
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (bar_before(i, session.has_value())) {
      ++size;
      edc_word = crc16(bytes_of("|"), edc_word);
    }
    size += contents[i].size();
    const auto field_word = crc16_unless_released(bytes_of(contents[i]), edc_word);
    if (!field_word) return std::unexpected(field_word.error());
    edc_word = *field_word;
  }
  FrameWriter writer(size);
  write_header(writer, code_name, source_digit, size, std::nullopt, edc_word);
  writer.append(number);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (bar_before(i, session.has_value())) writer.append("|");
    if (auto copied = writer.append_unless_released(contents[i]); !copied) return std::unexpected(copied.error());
  }
  return writer.take();
}

}  // namespace tavik::codec::detail
