/*
 * Tests the layer that turns the C-string arguments of exported calls into checked strings and
 * turns failures into fixed answer texts. error_result_text maps each ConnectionError kind to its
 * text. convert_text_arguments and text_export check arguments in order and stop before running
 * the operation. read_c_string_argument validates UTF-8 a slice at a time and gives up while the
 * shutdown signal is raised. The signal is process-wide state, so the test that raises it lowers
 * it again before any assertion can return early.
 */
#include "mfe/call_frame.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/shutdown_signal.h"
#include "base/utf8_check.h"
#include "dllsat/utils.h"
#include "mfe/ac_status.h"

namespace tavik::mfe {
namespace {

using kovo_base::ConnectionError;

// Only device_not_found carries the session, written as a six-character field with its sign: 7
// becomes "000007" and -5 becomes "-00005". Null-pointer and UTF-8 errors have their own texts,
// and the other kinds listed all fall back to "timeout".
TEST(ErrorResultText, EachErrorKindHasItsText) {
  struct Row {
    ConnectionError error;
    std::int32_t session;
    std::string text;
  };
  const std::vector<Row> rows = {
      {ConnectionError::device_not_found(), 7, "000007|9999|SAT Desconectado"},
      {ConnectionError::device_not_found(), -5, "-00005|9999|SAT Desconectado"},
      {ConnectionError::device_not_found(), 123456, "123456|9999|SAT Desconectado"},
      {ConnectionError::invalid_null_pointer(), 7, "Argumento eh NULL"},
      {ConnectionError::utf8({0, 1}), 7, "Argumento nao eh UTF-8 valido"},
      {ConnectionError::connection(), 7, "timeout"},
      {ConnectionError::protocol(), 7, "timeout"},
      {ConnectionError::rusb(kovo_base::UsbErrorKind::Access), 7, "timeout"},
      {ConnectionError::io(kovo_base::IoError::custom(kovo_base::IoKind::TimedOut, "x")), 7, "timeout"},
      {ConnectionError::tcp("x"), 7, "timeout"},
      {ConnectionError::ip_parse("x"), 7, "timeout"},
      {ConnectionError::ini_parse("x"), 7, "timeout"},
  };
  for (const auto& row : rows) EXPECT_EQ(dllsat::error_result_text(row.error, row.session), row.text);
}

// Arguments are checked left to right, so their order decides which error is reported. A null
// before a bad byte gives InvalidNullPointer; a bad byte before a null gives Utf8.
TEST(CallFrame, ConvertsEveryArgumentAndReportsTheFirstFailure) {
  const auto ok = convert_text_arguments<3>({"a", "S\xC3\xA3o", ""});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[1], "S\xC3\xA3o");

  const auto null_first = convert_text_arguments<2>({nullptr, "\xFF"});
  ASSERT_FALSE(null_first);
  EXPECT_EQ(null_first.error().kind(), ConnectionError::Kind::InvalidNullPointer);

  const auto utf8_first = convert_text_arguments<2>({"\xFF", nullptr});
  ASSERT_FALSE(utf8_first);
  EXPECT_EQ(utf8_first.error().kind(), ConnectionError::Kind::Utf8);
}

// A failed argument makes text_export answer with that failure's text without ever calling the
// operation.
TEST(CallFrame, TheOperationIsNotRunWhenAnArgumentFails) {
  bool ran = false;
  const char* text = text_export<1>(70001, {nullptr}, [&](std::array<std::string, 1>) {
    ran = true;
    return kovo_base::Result<std::string>("sent");
  });
  EXPECT_FALSE(ran);
  EXPECT_STREQ(text, "Argumento eh NULL");
}

// An exception escaping the operation is caught inside text_export and answered like the
// unclassified errors, with "timeout".
TEST(CallFrame, AnExceptionInsideBecomesTheGenericFailureText) {
  const char* text = text_export<0>(70002, {}, [](std::array<std::string, 0>) -> kovo_base::Result<std::string> {
    throw std::runtime_error("unexpected");
  });
  EXPECT_STREQ(text, "timeout");
}

// An argument is checked a slice at a time; a sequence cut by a slice's end
// must be judged as the whole text would judge it, and an error reported at
// its place in the whole argument.
TEST(CallFrame, ArgumentsCheckedInSlicesAreJudgedAsAWhole) {
  const std::size_t slice = kovo_base::shutdown_check_slice;
  const std::string sequences[] = {
      "\xC3\xA3",          // valid, two bytes
      "\xE2\x82\xAC",      // valid, three
      "\xF0\x9F\x98\x80",  // valid, four
      "\xE2\x82",          // cut short, then ASCII
      "\xC3",              // a lead byte, then ASCII
      "\xE0\x80\x80",      // overlong
      "\x80",              // a lone continuation byte
  };
  for (const std::string& sequence : sequences) {
    // start runs from slice-4 to slice+1, so each sequence begins before, across and just after
    // the slice boundary. For example, the four-byte sequence at start slice-2 has two bytes in
    // each slice.
    for (std::size_t start = slice - 4; start <= slice + 1; ++start) {
      const std::string text = std::string(start, 'a') + sequence + "bc";
      const auto read = dllsat::read_c_string_argument(text.c_str());
      const auto whole = kovo_base::check_utf8(text);
      ASSERT_EQ(read.has_value(), !whole.has_value()) << start;
      if (read) {
        EXPECT_EQ(*read, text);
      } else {
        // The expected error comes from checking the whole text, so valid_up_to counts from the
        // start of the argument, not from the start of the slice where the fault was found.
        EXPECT_EQ(read.error(), ConnectionError::utf8(*whole)) << start << ": " << read.error().debug();
      }
    }
  }
  // Cut short at the very end of the argument.
  const std::string ends_cut = std::string(slice, 'a') + "\xE2\x82";
  // The text ends inside a three-byte sequence, so the error is incomplete (no length) and
  // valid_up_to is slice, the index of the lead byte.
  EXPECT_EQ(dllsat::read_c_string_argument(ends_cut.c_str()).error(), ConnectionError::utf8({slice, std::nullopt}));
}

TEST(CallFrame, AnArgumentIsGivenUpOnceTheLibraryIsBeingReleased) {
  const std::string sale(3 * kovo_base::shutdown_check_slice, 'x');
  // The argument spans three slices, so the reader checks the signal between slices and gives up
  // with the released error instead of finishing.
  kovo_base::raise_shutdown_signal();
  const auto read = dllsat::read_c_string_argument(sale.c_str());
  const char* text = text_export<1>(70003, {sale.c_str()}, [](std::array<std::string, 1>) {
    return kovo_base::Result<std::string>("sent");
  });
  // The signal is lowered before the ASSERT below, because a failing ASSERT returns early and
  // would leave it raised for later tests.
  kovo_base::testing::lower_shutdown_signal();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), ConnectionError::io(kovo_base::released_error()));
  EXPECT_STREQ(text, "timeout");
  // Once the signal is lowered, the same text reads fine, so the failure came only from the
  // signal.
  EXPECT_TRUE(dllsat::read_c_string_argument(sale.c_str()));
}

// An empty return means success. Both slots hold the third argument, and the first two are not
// kept.
TEST(AcStatus, EnviarStatusACRecordsTheThirdTextInBothSlots) {
  EXPECT_EQ(store_ac_status("one", "two", "three"), "");
  const auto status = read_ac_status();
  EXPECT_EQ(status.a, "three");
  EXPECT_EQ(status.b, "three");
}

}  // namespace
}  // namespace tavik::mfe
