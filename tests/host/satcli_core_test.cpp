// satcli's own logic, without the library: the command line and its checks,
// which results count as errors, and how long fields are shown.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"
#include "error_result.h"
#include "field_display.h"

namespace satcli {
namespace {

// Lets a test write a command line as a braced list; the views point at string literals, which
// stay valid for the whole test.
std::vector<std::string_view> words(std::initializer_list<std::string_view> list) { return list; }

// The first non-option word ends the options. Each -- starts another call, and the word after it
// is that call's export name. @null becomes a null argument rather than text, as the second call's
// second argument shows.
TEST(SatcliCommandLine, ReadsOptionsThenCallsSeparatedByDashes) {
  const auto line = parse_command_line(words({"--fail-on-error", "--full", "--lib", "/x/lib.so", "ConsultarSAT",
                                              "7", "--", "ConsultarStatusOperacional", "8", "@null", "--",
                                              "VersaoLib"}));
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->request, Request::Run);
  EXPECT_TRUE(line->fail_on_error);
  EXPECT_TRUE(line->full);
  EXPECT_EQ(line->library, "/x/lib.so");
  ASSERT_EQ(line->calls.size(), 3u);
  EXPECT_EQ(line->calls[0].signature->name, "ConsultarSAT");
  EXPECT_EQ(line->calls[1].arguments.size(), 2u);
  EXPECT_TRUE(line->calls[1].arguments[1].is_null);
  EXPECT_EQ(line->calls[2].signature->name, "VersaoLib");
}

// A leading -- ends the options at once, so -5 and --full become text arguments of
// ConsultarStatusOperacional and full stays false.
TEST(SatcliCommandLine, WordsAfterTheFirstCallAreArgumentsEvenWhenTheyLookLikeOptions) {
  const auto line = parse_command_line(words({"--", "ConsultarStatusOperacional", "-5", "--full"}));
  ASSERT_TRUE(line) << line.error();
  EXPECT_FALSE(line->full);
  ASSERT_EQ(line->calls.size(), 1u);
  EXPECT_EQ(line->calls[0].arguments[0].text, "-5");
  EXPECT_EQ(line->calls[0].arguments[1].text, "--full");
}

// These requests parse with no call at all. -h counts as Help, and an option given before a
// request, such as --lib, is still recorded.
TEST(SatcliCommandLine, ListHelpAndVersionNeedNoCall) {
  EXPECT_EQ(parse_command_line(words({"--list"}))->request, Request::List);
  EXPECT_EQ(parse_command_line(words({"--full", "-h"}))->request, Request::Help);
  const auto version = parse_command_line(words({"--lib", "x.so", "--version"}));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->request, Request::Version);
  EXPECT_EQ(version->library, "x.so");
}

// Each case must fail as a whole with this exact message. In a chain the message names the call's
// position and the chain's length; a single call gets no such prefix. An int must be plain
// decimal: a leading space, a value beyond int range such as 99999999999, or @null is refused. An
// empty call between two -- marks still counts, so "VersaoLib -- -- VersaoLib" is a chain of 3.
TEST(SatcliCommandLine, RefusesTheWholeLineForAFaultInAnyCall) {
  struct Case {
    std::vector<std::string_view> args;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {{}, "no call given (see satcli --help)"},
      {{"--full"}, "no call given (see satcli --help)"},
      {{"--verbose", "VersaoLib"}, "unknown option --verbose (see satcli --help)"},
      {{"--lib"}, "--lib needs a path"},
      {{"ConsultarSat", "1"}, "no export named 'ConsultarSat' (see satcli --list)"},
      // The third call of a chain: the first two are fine, nothing may run.
      {{"VersaoLib", "--", "EnviarStatusAC", "5", "a", "b", "c", "--", "ConsultarSAT", "x"},
       "call 3 of 3: ConsultarSAT: numeroSessao must be a decimal int, given 'x'"},
      {{"VersaoLib", "--", "ConsultarSAT", "1", "2"},
       "call 2 of 2: ConsultarSAT takes 1 argument (numeroSessao), given 2"},
      {{"VersaoLib", "x"}, "VersaoLib takes 0 arguments, given 1"},
      {{"AtivarSAT", "1", "2", "abc", "x"}, "AtivarSAT takes 5 arguments (numeroSessao subComando codigoDeAtivacao "
                                            "CNPJ cUF), given 4"},
      {{"AtivarSAT", "1", "2", "abc", "x", "SP"}, "AtivarSAT: cUF must be a decimal int, given 'SP'"},
      {{"FiltraMFEUsb", "1", "@null"}, "FiltraMFEUsb: porta must be a decimal int, given @null"},
      {{"ConsultarSAT", "99999999999"}, "ConsultarSAT: numeroSessao must be a decimal int, given '99999999999'"},
      {{"ConsultarSAT", " 7"}, "ConsultarSAT: numeroSessao must be a decimal int, given ' 7'"},
      {{"VersaoLib", "--"}, "call 2 of 2: no export name after --"},
      {{"VersaoLib", "--", "--", "VersaoLib"}, "call 2 of 3: no export name after --"},
  };
  for (const auto& c : cases) {
    const auto line = parse_command_line(c.args);
    // ASSERT_FALSE stops at the first case that parses, printing the message it should have given.
    ASSERT_FALSE(line) << c.fault;
    EXPECT_EQ(line.error(), c.fault);
  }
}

// Shorthand for an outcome with kind letter 't', the given text and a numeric field of 0.
CallOutcome text(std::string value) { return {'t', std::move(value), 0}; }

// For text, 004321|9999|... is an error but 004321|09999|x is not; five-digit module codes such as
// 08000 or 10001 are answers even when they refuse. "timeout" alone is an error, but
// "timeout|9999" and "a timeout" are not. An empty text and the version text are answers. For kind
// 'f' the case with numeric field 1 is an error and the one with 0 is not; for 'j' only the null
// text is an error; the 'i' and 'v' cases are not errors.
TEST(SatcliErrorResults, OnlyTheLibrarysOwnFailuresAreErrors) {
  struct Case {
    CallOutcome outcome;
    bool error;
  };
  const std::vector<Case> cases = {
      {text("004321|9999|SAT Desconectado"), true},
      {text("-00005|9999|SAT Desconectado"), true},
      {text("1234567|9999|SAT Desconectado"), true},
      {text("timeout"), true},
      {text("Argumento eh NULL"), true},
      {text("Argumento nao eh UTF-8 valido"), true},
      {{'t', std::nullopt, 0}, true},
      // Answers of a module, refusals included, and the library's own texts.
      {text("004321|08000|SAT em operação||"), false},
      {text("004321|10001|Código de ativação inválido||"), false},
      {text("004321|99999|Mensagem desconhecida"), false},
      {text("004321|09999|x"), false},
      {text("timeout|9999"), false},
      {text("a timeout"), false},
      {text(""), false},
      {text("TAVIK  DLL SAT Versão: 0123abc"), false},
      {{'f', std::nullopt, 1}, true},
      {{'f', std::nullopt, 0}, false},
      {{'j', std::nullopt, 0}, true},
      {{'j', "[]", 0}, false},
      {{'i', std::nullopt, 1}, false},  // a session number or AbreSerialMFE's 0
      {{'v', std::nullopt, 0}, false},
  };
  for (const auto& c : cases) {
    // The message shows the numeric field and the text, or NULL when there is none, so failing
    // cases can be told apart.
    EXPECT_EQ(is_error_result(c.outcome), c.error) << c.outcome.result << " " << c.outcome.text.value_or("NULL");
  }
}

// A field is the text between | signs. A field of at most long_field_limit characters is shown
// whole. A longer one becomes its first shown_field_prefix characters, then "..." and its length
// in characters; the other fields and the separators stay as they are.
TEST(SatcliFieldDisplay, ShortensEachLongFieldToItsStartAndLength) {
  const std::string at_limit(long_field_limit, 'A');
  // One character over the limit; the expected "(121 characters)" below implies a limit of 120.
  const std::string over(long_field_limit + 1, 'B');
  const std::string base64(5000, 'Q');
  // 121 characters in 242 bytes: counted and cut in characters.
  std::string accented;
  for (std::size_t i = 0; i <= long_field_limit; ++i) accented += "ã";
  std::string accented_start;
  // The expected start is shown_field_prefix whole characters, not that many bytes, so a two-byte
  // character is never split.
  for (std::size_t i = 0; i < shown_field_prefix; ++i) accented_start += "ã";

  struct Case {
    std::string text;
    std::string shown;
  };
  // In the receipt-like case only the long middle field shrinks; the fields around it, including
  // the trailing 20260101120000, stay whole.
  const std::vector<Case> cases = {
      {"004321|08000|SAT em operação||", "004321|08000|SAT em operação||"},
      {at_limit, at_limit},
      {over, std::string(shown_field_prefix, 'B') + "...(121 characters)"},
      {"004321|06000|0000|Emitido com sucesso||" + base64 + "|20260101120000",
       "004321|06000|0000|Emitido com sucesso||" + std::string(shown_field_prefix, 'Q') +
           "...(5000 characters)|20260101120000"},
      {base64 + "|" + accented, std::string(shown_field_prefix, 'Q') + "...(5000 characters)|" + accented_start +
                                    "...(121 characters)"},
      {"", ""},
      {"|", "|"},
  };
  for (const auto& c : cases) {
    // Failure messages show only the first 40 bytes of the input, since some inputs run to 5000
    // characters.
    EXPECT_EQ(shorten_long_fields(c.text), c.shown) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace satcli
