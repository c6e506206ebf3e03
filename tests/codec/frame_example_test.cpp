// The request and answer frames of ConsultarSAT with session 4321, byte for
// byte, and encode/decode round trips over both vocabularies.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "codec/crc16_copy.h"
#include "codec/frame_encoder.h"
#include "frame_fixtures.h"

namespace tavik::codec {
namespace {

using testing::text_of;
using testing::view_of;

// The header is 131 bytes and the body "004321" six more, giving 137. edc-word 7178 is the CRC of
// those six body bytes, and source 3 is how Source::Lib is written.
constexpr std::string_view kRequest =
    "smx\r\n"
    "code:ConsultarSAT\r\n"
    "content-size:6\r\n"
    "content-type:octet-stream\r\n"
    "edc-type:crc16-ccitt\r\n"
    "edc-word:7178\r\n"
    "source:3\r\n"
    "version:1.0\r\n\r\n\r\n"
    "004321";

// Source 6 is Source::Application. The frame is 143 bytes: 137 plus one more digit each in
// content-size and edc-word, plus four more body bytes ("|a|b").
constexpr std::string_view kAnswer =
    "smx\r\n"
    "code:ConsultarSAT\r\n"
    "content-size:10\r\n"
    "content-type:octet-stream\r\n"
    "edc-type:crc16-ccitt\r\n"
    "edc-word:13208\r\n"
    "source:6\r\n"
    "version:1.0\r\n\r\n\r\n"
    "004321|a|b";

TEST(FrameExample, RequestIsEncodedByteForByte) {
  const SatBody request{SatFunction::ConsultarSAT, Source::Lib, {4321, {}}};
  const auto frame = sat::encode_frame(request, false);
  ASSERT_TRUE(frame) << frame.error().display();
  EXPECT_EQ(frame->size(), 137U);
  EXPECT_EQ(text_of(*frame), kRequest);
}

TEST(FrameExample, AnswerIsEncodedAndDecoded) {
  const SatBody answer{SatFunction::ConsultarSAT, Source::Application, {4321, {"a", "b"}}};
  const auto frame = sat::encode_frame(answer, false);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), 143U);
  EXPECT_EQ(text_of(*frame), kAnswer);

  const auto parsed = sat::parse_frame_header(view_of(kAnswer));
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(parsed->header, (SatHeader{10, 10, 13208, SatFunction::ConsultarSAT, false, Source::Application}));
  // rest is exactly the ten body bytes, since nothing follows the body in kAnswer.
  EXPECT_EQ(parsed->rest.size(), 10U);
  const auto body = sat::decode_frame_body(parsed->header, parsed->rest);
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(*body, answer);
}

TEST(FrameExample, CompressedRequestCarriesStreamAndDecodesBack) {
  const SatBody request{SatFunction::ConsultarSAT, Source::Lib, {4321, {}}};
  const auto frame = sat::encode_frame(request, true);
  ASSERT_TRUE(frame);
  const std::string text = text_of(*frame);
  // A compressed frame changes content-type and adds the uncompressed size, here the six bytes of
  // "004321", just before edc-type.
  EXPECT_NE(text.find("content-type:z-compressed\r\ncontent-uncompressed-size:6\r\nedc-type:"), std::string::npos)
      << text;

  const auto parsed = sat::parse_frame_header(*frame);
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_TRUE(parsed->header.compressed);
  EXPECT_EQ(parsed->header.content_uncompressed_size, 6U);
  // The size and check word describe the zlib stream, which ends the frame.
  ASSERT_EQ(parsed->rest.size(), parsed->header.content_size);
  EXPECT_EQ(parsed->header.edc_word, crc16(parsed->rest));
  EXPECT_EQ(parsed->rest[0], 0x78);  // zlib header, deflate with 32 KiB window

  const auto body = sat::decode_frame_body(parsed->header, parsed->rest);
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(*body, request);
}

TEST(FrameExample, CheckWords) {
  // 0x31C3 for "123456789" is the standard check value of CRC-16/XMODEM: polynomial 0x1021,
  // initial value 0, no reflection. This is also why the empty input gives 0.
  EXPECT_EQ(testing::crc_of("123456789"), 0x31C3);
  EXPECT_EQ(testing::crc_of("004321"), 7178);
  EXPECT_EQ(testing::crc_of("004321|a|b"), 13208);
  EXPECT_EQ(testing::crc_of(""), 0);
  // Continuing from a previous value equals one pass over the whole.
  EXPECT_EQ(crc16(view_of("56789"), testing::crc_of("1234")), 0x31C3);
}

// The check word bit by bit, as the polynomial defines it.
std::uint16_t bitwise_crc(const std::vector<std::uint8_t>& bytes) {
  unsigned crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= unsigned(byte) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000U) ? ((crc << 1) ^ 0x1021U) : (crc << 1);
    crc &= 0xFFFFU;
  }
  return static_cast<std::uint16_t>(crc);
}

TEST(FrameExample, CheckWordOfEveryLengthAndSplitIsTheBitwiseOne) {
  // Lengths around the fast loop's step, every split point of each, and
  // bytes with the high bits set.
  std::uint32_t state = 12345;
  for (std::size_t length = 0; length <= 70; ++length) {
    std::vector<std::uint8_t> bytes(length);
    // A fixed-seed linear congruential generator. Each byte is bits 16 to 23 of its state, so high
    // bits are often set.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>((state = state * 1103515245U + 12345U) >> 16);
    const std::uint16_t expected = bitwise_crc(bytes);
    ASSERT_EQ(crc16(ByteView(bytes)), expected) << length;
    // The copying form: the same word, the bytes themselves, and whether all were ASCII.
    std::vector<std::uint8_t> copy(length);
    const auto checked = detail::crc16_copy(ByteView(bytes), copy.data());
    ASSERT_EQ(checked.crc, expected) << length;
    ASSERT_EQ(copy, bytes) << length;
    // ascii is true only when every byte is below 0x80, and so it is also true for the empty
    // input.
    ASSERT_EQ(checked.ascii, std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; })) << length;
    std::vector<std::uint8_t> ascii = bytes;
    for (auto& byte : ascii) byte &= 0x7F;
    ASSERT_TRUE(detail::crc16_copy(ByteView(ascii), copy.data()).ascii) << length;
    // split runs from 0 through length, so both the empty prefix and the empty suffix are covered.
    // The second argument of crc16 continues from the prefix's word.
    for (std::size_t split = 0; split <= length; ++split) {
      const ByteView all(bytes);
      ASSERT_EQ(crc16(all.subspan(split), crc16(all.first(split))), expected) << length << " split at " << split;
    }
  }
}

TEST(FrameExample, APlainFrameWrittenFromTheFieldsIsTheOneOfTheJoinedBody) {
  const std::vector<SatBody> sat_bodies = {
      {SatFunction::ConsultarSAT, Source::Lib, {4321, {}}},
      {SatFunction::EnviarDadosVenda, Source::Lib, {-12, {"12345678", std::string(3000, 'x') + "ação"}}},
      {SatFunction::ExtrairLogs, Source::Application, {7, {"", "", ""}}},
  };
  for (const auto& body : sat_bodies) {
    // The frame is built from the joined body text with source "3", the written form of
    // Source::Lib. The direct encoder, given the same fields, must write identical bytes.
    const auto joined = detail::encode_frame_text(name_of(body.code), "3", body_text(body.fields), false);
    const auto written = sat::encode_frame({body.code, Source::Lib, body.fields}, false);
    ASSERT_TRUE(joined && written);
    EXPECT_EQ(text_of(*written), text_of(*joined));
  }
  const std::vector<MfeFields> mfe_fields = {
      {std::nullopt, {}}, {std::nullopt, {"abc"}}, {std::nullopt, {"", "x", ""}}, {5, {}}, {5, {"30", ""}}};
  for (const auto& fields : mfe_fields) {
    // Source "6" matches Source::Application passed to the MFE encoder.
    const auto joined = detail::encode_frame_text("HeartBeatPDV", "6", body_text(fields), false);
    const auto written = mfe::encode_frame({MfeMessageType::HeartBeatPDV, Source::Application, fields}, false);
    ASSERT_TRUE(joined && written);
    EXPECT_EQ(text_of(*written), text_of(*joined));
  }
}

TEST(FrameExample, EverySatFunctionRoundTrips) {
  for (unsigned value = 0; value <= 15; ++value) {
    for (const bool compress : {false, true}) {
      const SatBody body{static_cast<SatFunction>(value), Source::Application, {12, {"x", "", "ação"}}};
      const auto frame = sat::encode_frame(body, compress);
      ASSERT_TRUE(frame);
      EXPECT_EQ(testing::SatVariant::decode(text_of(*frame)), body) << value << " compressed " << compress;
    }
  }
}

TEST(FrameExample, NegativeSatSessionIsWrittenButNotReadBack) {
  // The SAT grammar reads only leading digits, so "-00012" cannot come back.
  const auto frame = sat::encode_frame({SatFunction::ConsultarSAT, Source::Lib, {-12, {}}}, false);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(text_of(*frame).ends_with("\r\n-00012"));
  const auto body = testing::SatVariant::decode(text_of(*frame));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().nom_kind, NomKind::Digit);
}

TEST(FrameExample, EveryMfeMessageTypeRoundTrips) {
  for (unsigned value = 0; value <= 5; ++value) {
    for (const Source source : {Source::Lib, Source::Application, Source::Broadcast}) {
      const MfeBody body{static_cast<MfeMessageType>(value), source, {std::nullopt, {"abc", "1.0.0"}}};
      // Every MFE value with each of the three sources. Even values are sent compressed and odd
      // ones plain.
      const auto frame = mfe::encode_frame(body, value % 2 == 0);
      ASSERT_TRUE(frame);
      EXPECT_EQ(testing::MfeVariant::decode(text_of(*frame)), body) << value;
    }
  }
}

TEST(FrameExample, TrocarCodigoDeAtivacaoIsWrittenByItsNameAndReadByBoth) {
  const auto frame = sat::encode_frame({SatFunction::TrocarCodigoDeAtivacao, Source::Lib, {1, {}}}, false);
  ASSERT_TRUE(frame);
  EXPECT_NE(text_of(*frame).find("code:TrocarCodigoDeAtivacao\r\n"), std::string::npos);

  // The encoder writes the longer name, and the decoder accepts both spellings as the same
  // function.
  for (const auto name : {"TrocarCodigoDeAtivacao", "TrocarCodigoAtivacao"}) {
    const auto body = testing::SatVariant::decode(testing::plain_frame(name, "6", "000001"));
    ASSERT_TRUE(body) << name;
    EXPECT_EQ(body->code, SatFunction::TrocarCodigoDeAtivacao);
  }
}

TEST(FrameExample, MfeBodyTextWithAndWithoutSession) {
  // An MFE session is written to six places only when it is present. With no session and no
  // fields, the body text is empty.
  EXPECT_EQ(body_text(MfeFields{7, {"a", "b"}}), "000007|a|b");
  EXPECT_EQ(body_text(MfeFields{std::nullopt, {"a", "b"}}), "a|b");
  EXPECT_EQ(body_text(MfeFields{std::nullopt, {}}), "");
  EXPECT_EQ(body_text(SatFields{4321, {}}), "004321");
  // Elements are not escaped: a "|" inside one reads back as two fields.
  EXPECT_EQ(body_text(SatFields{1, {"a|b"}}), "000001|a|b");
}

TEST(FrameExample, ValuesOutsideTheEnumerationsAreNotWritten) {
  // 16 is one past the values round-tripped above, and the cast Source is not one the encoder
  // accepts. Both are refused with Gen.
  const auto bad_code = sat::encode_frame({static_cast<SatFunction>(16), Source::Lib, {1, {}}}, false);
  ASSERT_FALSE(bad_code);
  EXPECT_EQ(bad_code.error().kind, ProtocolError::Kind::Gen);
  const auto bad_source = mfe::encode_frame({MfeMessageType::Beacon, static_cast<Source>(3), {1, {}}}, false);
  ASSERT_FALSE(bad_source);
  EXPECT_EQ(bad_source.error().kind, ProtocolError::Kind::Gen);
}

}  // namespace
}  // namespace tavik::codec
