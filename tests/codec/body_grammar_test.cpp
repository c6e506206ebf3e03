// The body grammars of both variants on plain frames, one table per variant,
// and the rules shared by both: size, trailing bytes and the check word.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame_fixtures.h"

namespace tavik::codec {
namespace {

using testing::MfeVariant;
using testing::Outcome;
using testing::SatVariant;
using testing::view_of;
using Kind = ProtocolError::Kind;

// The UTF-8 form of U+FFFD, which the rows below expect in place of each ill-formed byte sequence.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// One table case: a label used in failure messages, the raw body text, the expected outcome, and
// the fields, which are compared only when that outcome is a success.
template <class Fields>
struct BodyRow {
  const char* name;
  std::string body;
  Outcome expected;
  Fields fields{};
};

// Wraps each row's body in a plain frame with source "6", decodes it and compares the outcome. For
// successful rows it also decodes the received form and checks it against the owned fields:
// session, count, each field, the debug string, and the body text it yields.
template <class Variant, class Fields>
void check_rows(const std::vector<BodyRow<Fields>>& rows) {
  for (const auto& row : rows) {
    const auto body = Variant::decode(testing::plain_frame(Variant::kCode, "6", row.body));
    EXPECT_TRUE(testing::matches(body, row.expected))
        << row.name << ": got " << testing::describe(body) << ", expected " << testing::describe(row.expected);
    if (body && !row.expected.error) {
      EXPECT_EQ(body->fields, row.fields) << row.name << ": got " << debug_string(*body);
      EXPECT_EQ(body->source, Source::Application) << row.name;
      // The received form: fields found in the one text, and the result text
      // built in its buffer, equal to rendering the fields anew.
      auto received = Variant::decode_received(testing::plain_frame(Variant::kCode, "6", row.body));
      ASSERT_TRUE(received) << row.name;
      EXPECT_EQ(received->fields.num_session, row.fields.num_session) << row.name;
      EXPECT_EQ(received->fields.contents.size(), row.fields.contents.size()) << row.name;
      EXPECT_TRUE(received->fields.contents == row.fields.contents) << row.name;
      // The loop runs one index past the last field, to check that at() then returns an empty
      // optional rather than a value.
      for (std::size_t i = 0; i <= row.fields.contents.size(); ++i) {
        const auto field = received->fields.contents.at(i);
        if (i < row.fields.contents.size()) {
          EXPECT_EQ(field, std::optional<std::string_view>(row.fields.contents[i])) << row.name << " field " << i;
        } else {
          EXPECT_FALSE(field) << row.name << ": a field past the last";
        }
      }
      EXPECT_EQ(debug_string(*received), debug_string(*body)) << row.name;
      // into_body_text consumes the received body, so this is its last use in the row.
      EXPECT_EQ(into_body_text(std::move(*received)), body_text(row.fields)) << row.name;
    }
  }
}

// SAT sessions are leading digits that must fit in an i32. Text after the digits drops everything
// else, so "004321abc|x" keeps no fields. A sign or a letter fails with Digit, and 2147483648
// fails with ParseInt. Each ill-formed piece of UTF-8 becomes one replacement, so the three-byte
// surrogate gives three.
TEST(SatBodyGrammar, Table) {
  using Row = BodyRow<SatFields>;
  const std::string replacement = kReplacement;
  check_rows<SatVariant>(std::vector<Row>{
      {"fields with an empty one", "004321|a||b", Outcome::ok(), {4321, {"a", "", "b"}}},
      {"one empty field", "004321|", Outcome::ok(), {4321, {""}}},
      {"no fields", "004321", Outcome::ok(), {4321, {}}},
      {"session without padding", "7|x", Outcome::ok(), {7, {"x"}}},
      {"largest session", "2147483647|x", Outcome::ok(), {2147483647, {"x"}}},
      {"text after the digits is ignored", "004321abc|x", Outcome::ok(), {4321, {}}},
      {"UTF-8 fields", "004321|ação|€", Outcome::ok(), {4321, {"ação", "€"}}},
      {"invalid byte becomes U+FFFD", "004321|a\xff" "b", Outcome::ok(), {4321, {"a" + replacement + "b"}}},
      {"sequence cut short by a bar", "004321|\xE2\x82|x", Outcome::ok(), {4321, {replacement, "x"}}},
      {"sequence cut short by the end", "004321|\xE2\x82", Outcome::ok(), {4321, {replacement}}},
      {"overlong encoding", "004321|\xC0\xAF", Outcome::ok(), {4321, {replacement + replacement}}},
      {"surrogate", "004321|\xED\xA0\x80", Outcome::ok(), {4321, {replacement + replacement + replacement}}},
      {"negative session", "-00012|x", Outcome::nom(NomKind::Digit)},
      {"leading letter", "a|x", Outcome::nom(NomKind::Digit)},
      {"empty body", "", Outcome::nom(NomKind::Digit)},
      {"session beyond 32 bits", "99999999999|x", Outcome::fails(Kind::ParseInt)},
      {"session just beyond i32", "2147483648", Outcome::fails(Kind::ParseInt)},
  });
}

// MFE reads the first item as a session only when it parses as a signed i32, with a plus sign
// allowed. Otherwise it stays as the first field and the session is nullopt. A body with no bar
// fails with TakeUntil, even one that holds only a session.
TEST(MfeBodyGrammar, Table) {
  using Row = BodyRow<MfeFields>;
  const std::string replacement = kReplacement;
  check_rows<MfeVariant>(std::vector<Row>{
      {"session and a field", "000123|x", Outcome::ok(), {123, {"x"}}},
      {"first item that is not a number", "abc|x", Outcome::ok(), {std::nullopt, {"abc", "x"}}},
      {"empty first item", "|x", Outcome::ok(), {std::nullopt, {"", "x"}}},
      {"negative session", "-5|x", Outcome::ok(), {-5, {"x"}}},
      {"session with plus sign", "+5|x", Outcome::ok(), {5, {"x"}}},
      {"session and one empty field", "000123|", Outcome::ok(), {123, {""}}},
      {"number beyond 32 bits is a field", "99999999999|x", Outcome::ok(), {std::nullopt, {"99999999999", "x"}}},
      {"sign alone is a field", "-|x", Outcome::ok(), {std::nullopt, {"-", "x"}}},
      {"beacon", "000123|VortaMfe|1.0.0", Outcome::ok(), {123, {"VortaMfe", "1.0.0"}}},
      {"invalid first item becomes U+FFFD", "\xff|x", Outcome::ok(), {std::nullopt, {replacement, "x"}}},
      {"no bar at all", "abc", Outcome::nom(NomKind::TakeUntil)},
      {"session without fields", "000123", Outcome::nom(NomKind::TakeUntil)},
      {"empty body", "", Outcome::nom(NomKind::TakeUntil)},
  });
}

TEST(BodyDecoding, EmptyBodyHasCheckWordZero) {
  // An empty body gives content-size 0 and check word 0, because the CRC of no bytes is its zero
  // initial value.
  const auto frame = testing::plain_frame("ConsultarSAT", "6", "");
  EXPECT_NE(frame.find("content-size:0\r\n"), std::string::npos);
  EXPECT_NE(frame.find("edc-word:0\r\n"), std::string::npos);
}

TEST(BodyDecoding, BytesAfterTheBodyAreIgnored) {
  // The appended bytes lie beyond content-size, so only "004321|a" is decoded and "|b" never
  // becomes a field.
  const auto body = SatVariant::decode(testing::plain_frame("ConsultarSAT", "6", "004321|a") + "|b\r\nsmx\r\n");
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->fields, (SatFields{4321, {"a"}}));
}

TEST(BodyDecoding, ShortBodyFailsWithEofAndNeverReadsBeyond) {
  const std::string frame = testing::plain_frame("ConsultarSAT", "6", "004321|a|b");
  const auto parsed = SatVariant::parse(frame);
  ASSERT_TRUE(parsed);
  // A copy holding only the short body, so that a read past it is caught by
  // the sanitizers.
  const std::vector<std::uint8_t> short_body(parsed->rest.begin(), parsed->rest.end() - 1);
  const auto body = sat::decode_frame_body(parsed->header, short_body);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().display(), "NomParsing([48, 48, 52, 51, 50, 49, 124, 97, 124], Eof)");
}

TEST(BodyDecoding, WrongCheckWordFailsWithCrc16) {
  // Each value replaces the correct 7178 for "004321" with a wrong word: one that is off by one,
  // and the word of an empty body.
  for (const char* edited : {"edc-word:7179", "edc-word:0"}) {
    std::string frame = testing::plain_frame("ConsultarSAT", "6", "004321");
    // 13 is the length of "edc-word:7178", so only that header line's value changes and its CRLF
    // stays.
    frame.replace(frame.find("edc-word:7178"), 13, edited);
    const auto body = SatVariant::decode(frame);
    ASSERT_FALSE(body) << edited;
    EXPECT_EQ(body.error().kind, Kind::Crc16) << edited;
  }
}

TEST(BodyDecoding, SessionNumbersAreFormattedToSixPlaces) {
  // The sign goes before the zero padding and counts toward the six places, so -12 becomes
  // "-00012". Numbers that need more places are written in full, sign included.
  const std::pair<std::int32_t, const char*> cases[] = {
      {4321, "004321"}, {-12, "-00012"}, {1234567, "1234567"}, {0, "000000"},
      {-2147483647 - 1, "-2147483648"}, {2147483647, "2147483647"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(format_session_number(number), text);
}

TEST(FieldText, CountsEveryFieldWhereverTheBarsFall) {
  // Bars at every offset of the word-wise count, runs of them, bytes that
  // differ from "|" in one bit, and text with the high bits set.
  std::uint32_t state = 7;
  // A linear congruential generator with a fixed seed makes every run repeatable. Bits 16 and up
  // of its state pick among a bar, 0x7D, 0xFC, 0xE3 and 'x'.
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string text(length, 'a');
    for (auto& c : text) {
      state = state * 1103515245U + 12345U;
      const unsigned pick = (state >> 16) % 5;
      c = pick == 0 ? '|' : pick == 1 ? '\x7D' : pick == 2 ? '\xFC' : pick == 3 ? '\xE3' : 'x';
    }
    const FieldText fields(text, 0, true);
    // n bars always split a text into n + 1 fields, which is also true of an all-bar string of
    // length n.
    ASSERT_EQ(fields.size(), 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '|'))) << length;
    ASSERT_EQ(FieldText(std::string(length, '|'), 0, true).size(), length + 1) << length;
  }
}

}  // namespace
}  // namespace tavik::codec
