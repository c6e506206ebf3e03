// Compressed bodies: inflation, its failures, and the declared uncompressed
// size, which is only a capacity hint.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/shutdown_signal.h"
#include "codec/zlib_stream.h"
#include "frame_fixtures.h"

namespace tavik::codec {
namespace {

using testing::compressed_frame;
using testing::SatVariant;
using testing::zlib_of;
using Kind = ProtocolError::Kind;

// The text is 7 + 100000 + 4 = 100011 bytes. Every declared size must decode to the same fields:
// zero, too small, exact, or the largest 64-bit value.
TEST(CompressedBody, DeclaredSizeIsOnlyAHint) {
  const std::string text = "004321|" + std::string(100000, 'x') + "|end";
  for (const char* declared : {"0", "1", "6", "100011", "18446744073709551615"}) {
    const auto body = SatVariant::decode(compressed_frame("ConsultarSAT", zlib_of(text), declared));
    ASSERT_TRUE(body) << declared << ": " << body.error().display();
    ASSERT_EQ(body->fields.contents.size(), 2U) << declared;
    EXPECT_EQ(body->fields.contents[0].size(), 100000U) << declared;
    EXPECT_EQ(body->fields.contents[1], "end") << declared;
  }
}

TEST(CompressedBody, InflatedTextMustBeUtf8) {
  // Inflation succeeds here, but invalid UTF-8 in the inflated text fails with Io. A plain body
  // would instead get U+FFFD.
  const auto body = SatVariant::decode(compressed_frame("ConsultarSAT", zlib_of("004321|a\xff"), "9"));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, Kind::Io);
}

TEST(CompressedBody, CorruptStreamsFailWithIo) {
  const std::string good = zlib_of("004321|a|b");
  // Flipping the low bit of the last byte corrupts the Adler-32 trailer that ends every zlib
  // stream. Zeroing the first byte breaks the header.
  std::string bad_adler = good;
  bad_adler.back() = static_cast<char>(bad_adler.back() ^ 1);
  std::string bad_header = good;
  bad_header[0] = 0x00;
  const std::pair<const char*, std::string> streams[] = {
      {"truncated", good.substr(0, good.size() - 3)},
      {"wrong Adler-32", bad_adler},
      {"bad zlib header", bad_header},
      {"empty", ""},
      {"raw text", "004321|a|b"},
  };
  // Each stream must fail with Io, including the empty stream and uncompressed text, neither of
  // which is zlib at all.
  for (const auto& [name, stream] : streams) {
    const auto body = SatVariant::decode(compressed_frame("ConsultarSAT", stream, "10"));
    ASSERT_FALSE(body) << name;
    EXPECT_EQ(body.error().kind, Kind::Io) << name << ": " << body.error().display();
  }
}

TEST(CompressedBody, CheckWordIsVerifiedBeforeInflating) {
  // The body is not a zlib stream, so a Crc16 error rather than Io shows that the check word is
  // tested first. This relies on 1 not being the CRC of those bytes.
  std::string frame = compressed_frame("ConsultarSAT", "not a zlib stream", "6");
  const auto at = frame.find("edc-word:") + 9;
  // frame.find('\r', at) - at is the length of the old digits, so only the number is replaced.
  frame.replace(at, frame.find('\r', at) - at, "1");
  const auto body = SatVariant::decode(frame);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, Kind::Crc16);
}

TEST(CompressedBody, BytesAfterTheStreamWithinTheBodyAreIgnored) {
  // Inflation stops at the end of the stream, so the four bytes after it, though inside the body,
  // do not become a field.
  const auto body = SatVariant::decode(compressed_frame("ConsultarSAT", zlib_of("004321|a") + "junk", "8"));
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->fields, (SatFields{4321, {"a"}}));
}

// The decoded body is capped: a stream that inflates past max_body_bytes
// fails (Io) as soon as it passes the cap, whatever size it declares, and a
// plain body past the cap is refused before it is copied.
TEST(BodyCap, BodiesUpToTheCapDecodeAndOneByteMoreFails) {
  // at_cap is exactly max_body_bytes long, prefix included, and over_cap is one byte longer. Every
  // declared size, however large, must accept the first and refuse the second.
  const std::size_t cap = static_cast<std::size_t>(max_body_bytes);
  const std::string prefix = "004321|";
  const std::string at_cap = prefix + std::string(cap - prefix.size(), 'x');
  const std::string over_cap = at_cap + "x";
  const std::string stream_at_cap = zlib_of(at_cap);
  for (const char* declared : {"0", "33554432", "18446744073709551615"}) {
    const auto body = SatVariant::decode_received(compressed_frame("ConsultarSAT", stream_at_cap, declared));
    ASSERT_TRUE(body) << declared << ": " << body.error().display();
    // A single field, whose length is the cap less the seven-byte prefix.
    EXPECT_EQ(body->fields.contents.joined().size(), cap - prefix.size()) << declared;
    const auto over = SatVariant::decode_received(compressed_frame("ConsultarSAT", zlib_of(over_cap), declared));
    ASSERT_FALSE(over) << declared;
    EXPECT_EQ(over.error().kind, Kind::Io) << declared;
  }
  // A plain body at the cap decodes, and one byte more fails with Io, just as in the compressed
  // case.
  EXPECT_TRUE(SatVariant::decode_received(testing::plain_frame("ConsultarSAT", "6", at_cap)));
  const auto plain_over = SatVariant::decode_received(testing::plain_frame("ConsultarSAT", "6", over_cap));
  ASSERT_FALSE(plain_over);
  EXPECT_EQ(plain_over.error().kind, Kind::Io);
}

// A million empty fields in a few KB: kept as one text, counted and rendered
// from it.
TEST(BodyCap, ManyEmptyFieldsStayOneText) {
  // 1 << 20 = 1048576 bars after the session. Each bar opens a field, so the last field, at index
  // 1048575, is empty, and index 1048576 returns nothing.
  const std::string text = "004321" + std::string(1u << 20, '|');
  const auto body = SatVariant::decode_received(compressed_frame("ConsultarSAT", zlib_of(text), "0"));
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->fields.contents.size(), 1u << 20);  // a "|" before each field
  EXPECT_EQ(body->fields.contents.at((1u << 20) - 1), std::optional<std::string_view>(""));
  EXPECT_FALSE(body->fields.contents.at(1u << 20));
  // A copy, because into_body_text consumes its argument. Rendering from the one text must give
  // back the original bytes.
  auto received = *body;
  EXPECT_EQ(into_body_text(std::move(received)), text);
}

TEST(CompressedBody, MfeBodyRoundTripsThroughTheEncoder) {
  // No session, a 5000-byte field and an empty last field, sent compressed. Decoding must give
  // back an equal body.
  const MfeBody sent{MfeMessageType::HeartBeatPDV, Source::Lib, {std::nullopt, {"x", std::string(5000, 'y'), ""}}};
  const auto frame = mfe::encode_frame(sent, true);
  ASSERT_TRUE(frame);
  const auto received = testing::MfeVariant::decode(testing::text_of(*frame));
  ASSERT_TRUE(received) << received.error().display();
  EXPECT_EQ(*received, sent);
}

// Digits over many zlib slices, which do not shrink to nothing.
std::string varied_text(std::size_t bytes) {
  std::string text;
  std::uint32_t state = 7;
  while (text.size() < bytes) {
    state = state * 1103515245u + 12345u;
    text += std::to_string(state);
  }
  return text;
}

TEST(CompressedBody, LargeBodiesRoundTripAcrossManySlices) {
  // 3 << 20 bytes of varied text, sent both compressed and plain. The round trip must come back
  // equal.
  const SatBody sent{SatFunction::EnviarDadosVenda, Source::Lib, {4321, {"12345678", varied_text(3u << 20)}}};
  for (const bool compress : {true, false}) {
    const auto frame = sat::encode_frame(sent, compress);
    ASSERT_TRUE(frame) << compress;
    const auto received = SatVariant::decode(testing::text_of(*frame));
    ASSERT_TRUE(received) << compress << ": " << received.error().display();
    EXPECT_TRUE(*received == sent) << compress;  // not printed: megabytes
  }
}

// Once the library's release has begun, a large body is given up (Io)
// rather than compressed, checked or inflated to its end.
TEST(CompressedBody, LargeWorkIsGivenUpOnceTheLibraryIsBeingReleased) {
  // The frame and stream are built before the signal is raised. The signal is lowered before any
  // assertion, so a failed ASSERT cannot leave it raised for later tests.
  const std::string text = varied_text(1u << 20);
  const SatBody sent{SatFunction::EnviarDadosVenda, Source::Lib, {4321, {"12345678", text}}};
  const auto frame = sat::encode_frame(sent, false);
  const auto stream = detail::zlib_compress(text);
  ASSERT_TRUE(frame && stream);
  kovo_base::raise_shutdown_signal();
  const auto encoded = sat::encode_frame(sent, true);
  const auto decoded = SatVariant::decode(testing::text_of(*frame));
  const auto compressed = detail::zlib_compress(text);
  const auto inflated = detail::zlib_inflate(*stream, 0, max_body_bytes);
  kovo_base::testing::lower_shutdown_signal();
  ASSERT_FALSE(encoded);
  ASSERT_FALSE(decoded);
  // Encoding and decoding fail with a ProtocolError of kind Io. The zlib helpers report a plain
  // message, checked below.
  for (const auto* error : {&encoded.error(), &decoded.error()}) {
    EXPECT_EQ(error->kind, Kind::Io);
    EXPECT_NE(error->message.find("library is being released"), std::string::npos) << error->message;
  }
  ASSERT_FALSE(compressed);
  ASSERT_FALSE(inflated);
  EXPECT_NE(compressed.error().find("library is being released"), std::string::npos);
  EXPECT_NE(inflated.error().find("library is being released"), std::string::npos);
}

}  // namespace
}  // namespace tavik::codec
