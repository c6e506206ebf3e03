// Which decoded answers belong to which request, and how long each read waits.
#include <gtest/gtest.h>

#include <set>

#include "dllsat/catalogue.h"
#include "dllsat/sat_message.h"
#include "mfe/mfe_message.h"

namespace tavik {
namespace {

using codec::MfeMessageType;
using codec::SatFunction;

// One row of the SAT table: the request, a candidate answer, and whether dllsat::is_response_to
// must accept it; the name is printed when a row fails.
struct SatCase {
  const char* name;
  codec::SatBody request;
  codec::SatBody response;
  bool accepted;
};

// A request as the library sends it: source Lib, the given session number and fields, which
// default to none.
codec::SatBody sat(SatFunction code, std::int32_t session, std::vector<std::string> contents = {}) {
  return {code, codec::Source::Lib, {session, std::move(contents)}};
}

// An answer under the code of `to`.
codec::SatBody answer(const codec::SatBody& to, std::int32_t session, std::vector<std::string> contents = {}) {
  // Same code as the request, but with source Application, so a row differs from its request only
  // in session and fields unless coded replaces the code.
  return {to.code, codec::Source::Application, {session, std::move(contents)}};
}

// Takes the body by value and returns the copy under another function code, to check that the code
// is checked before any session rule.
codec::SatBody coded(SatFunction code, codec::SatBody body) {
  body.code = code;
  return body;
}

// Rows show the session rules: an equal number passes, ConsultarUltimaSessaoFiscal takes any
// number, ConsultarNumeroSessao takes its own number or the one in its second field, and a refusal
// text passes only whole and only after a first field.
TEST(SatIsResponseTo, FollowsTheMatchingRules) {
  const auto consultar = sat(SatFunction::ConsultarSAT, 4321);
  const auto consultar_1 = sat(SatFunction::ConsultarSAT, 1);
  // The field "c" only gives the request contents; the rule for this function ignores the answer's
  // number.
  const auto ultima = sat(SatFunction::ConsultarUltimaSessaoFiscal, 1, {"c"});
  // The second field holds the queried number: "+77" is read as 77, "77x" reads as no number, and
  // without that field only the query's own 5000 passes.
  const auto numero_77 = sat(SatFunction::ConsultarNumeroSessao, 5000, {"code", "77"});
  const auto sale = SatFunction::EnviarDadosVenda;
  const SatCase cases[] = {
      {"same session", consultar, answer(consultar, 4321, {"08000"}), true},
      {"other session", consultar, answer(consultar, 4322, {"08000"}), false},
      {"last fiscal session accepts any number", ultima, answer(ultima, 999), true},
      {"queried number", numero_77, answer(numero_77, 77), true},
      {"own number of the query", numero_77, answer(numero_77, 5000), true},
      {"neither number", numero_77, answer(numero_77, 12), false},
      {"refusal text does not rescue a query", numero_77, answer(numero_77, 12, {"11099", "Erro desconhecido"}), false},
      {"query with +77", sat(SatFunction::ConsultarNumeroSessao, 5000, {"code", "+77"}),
       answer(numero_77, 77), true},
      {"query with unreadable number", sat(SatFunction::ConsultarNumeroSessao, 5000, {"code", "77x"}),
       answer(numero_77, 77), false},
      {"query without the number", sat(SatFunction::ConsultarNumeroSessao, 5000, {"code"}), answer(numero_77, 5000),
       true},
      {"unknown error", consultar_1, answer(consultar_1, 2, {"08099", "Erro desconhecido"}), true},
      {"invalid session, accented", consultar_1, answer(consultar_1, 2, {"08097", "Número de sessão inválido"}), true},
      {"invalid session, third field", consultar_1, answer(consultar_1, 2, {"08097", "x", "Numero de sessao invalida"}),
       true},
      {"refusal text in the wrong field", consultar_1, answer(consultar_1, 2, {"Erro desconhecido"}), false},
      {"refusal text must match whole", consultar_1, answer(consultar_1, 2, {"08099", "Erro desconhecido."}), false},
      // Whatever the session rules accept, another function's answer never
      // passes: a sale's late answer is not this call's.
      {"same session, another function", consultar, coded(sale, answer(consultar, 4321, {"06000"})), false},
      {"last fiscal session, another function", ultima, coded(sale, answer(ultima, 999, {"06000"})), false},
      {"queried number, another function", numero_77, coded(SatFunction::ConsultarSAT, answer(numero_77, 77)), false},
      {"own number of the query, another function", numero_77, coded(sale, answer(numero_77, 5000)), false},
      {"refusal text, another function", consultar_1, coded(sale, answer(consultar_1, 2, {"06099", "Erro desconhecido"})),
       false},
      {"other session, another function", sat(sale, 7), coded(SatFunction::ConsultarSAT, answer(consultar, 8)), false},
  };
  // EXPECT rather than ASSERT, so every row is checked and each failing row reports its name.
  for (const auto& c : cases) {
    EXPECT_EQ(dllsat::is_response_to(c.request, c.response), c.accepted) << c.name;
  }
}

// Sessions are optional because an MFE body may carry no number; answer_kind left empty makes the
// answer reuse the request's kind.
struct MfeCase {
  const char* name;
  MfeMessageType kind;
  std::optional<std::int32_t> request_session;
  std::optional<std::int32_t> response_session;
  bool accepted;
  std::optional<MfeMessageType> answer_kind = std::nullopt;  // none: the request's
};

// Rows show HeartBeatPDV and Beacon taking any number of their kind, an answer without a number
// passing, and a numbered answer to an unnumbered request failing.
TEST(MfeIsResponseTo, FollowsTheMatchingRules) {
  const auto status = MfeMessageType::ConsultarStatusOperacionalMFE;
  const auto production = MfeMessageType::InformarProducaoMFE;
  const MfeCase cases[] = {
      {"heartbeat takes any answer of its kind", MfeMessageType::HeartBeatPDV, std::nullopt, 55, true},
      {"beacon takes any answer of its kind", MfeMessageType::Beacon, 1, 2, true},
      {"answer without a number", status, 123, std::nullopt, true},
      {"same number", status, 123, 123, true},
      {"other number", status, 123, 124, false},
      {"request without number, answer with one", production, std::nullopt, 5, false},
      // An answer of another kind never passes: a late sale's answer met by
      // the heartbeat would set its interval.
      {"heartbeat, another kind", MfeMessageType::HeartBeatPDV, std::nullopt, 55, false, production},
      {"answer without a number, another kind", status, 123, std::nullopt, false, production},
      {"same number, another kind", production, 123, 123, false, status},
  };
  for (const auto& c : cases) {
    // Fields are fixed placeholders, "x" here and "a" below, so only kind and session decide each
    // row.
    const codec::MfeBody request{c.kind, codec::Source::Lib, {c.request_session, {"x"}}};
    // value_or falls back to the request's kind when the row names no other.
    const codec::MfeBody response{c.answer_kind.value_or(c.kind), codec::Source::Application,
                                  {c.response_session, {"a"}}};
    EXPECT_EQ(mfe::is_response_to(request, response), c.accepted) << c.name;
  }
}

// Waits are in seconds and differ widely per function, from 2 for ConsultarSAT to 1800 for
// AtivarSAT.
TEST(ResponseTimeout, CatalogueWaitsAndNames) {
  EXPECT_EQ(dllsat::response_timeout(SatFunction::ConsultarSAT), 2u);
  EXPECT_EQ(dllsat::response_timeout(SatFunction::AtivarSAT), 1800u);
  EXPECT_EQ(dllsat::response_timeout(SatFunction::EnviarDadosVenda), 8u);
  EXPECT_EQ(dllsat::response_timeout(SatFunction::DesbloquearSAT), 1200u);
  EXPECT_EQ(dllsat::response_timeout(SatFunction::CancelarUltimaVenda), 10u);
  // The catalogue's names are the ones the codec writes on the wire.
  std::set<SatFunction> seen;
  // Each catalogue entry's name must equal the codec's wire name for its function.
  for (const auto& entry : dllsat::sat_catalogue()) {
    EXPECT_EQ(entry.name, codec::name_of(entry.function));
    seen.insert(entry.function);
  }
  // The set keeps distinct functions only, so a function listed twice in the catalogue would leave
  // this count short of 16.
  EXPECT_EQ(seen.size(), 16u);

  // InformarProducaoMFE waits 40 seconds; the five kinds below wait 20.
  EXPECT_EQ(mfe::response_timeout(MfeMessageType::InformarProducaoMFE), 40u);
  for (auto kind : {MfeMessageType::Beacon, MfeMessageType::HeartBeatPDV, MfeMessageType::ConfigurarInterfaceDeRedeMFE,
                    MfeMessageType::ConsultarStatusOperacionalMFE, MfeMessageType::EnviarStatusAC}) {
    EXPECT_EQ(mfe::response_timeout(kind), 20u);
  }
}

}  // namespace
}  // namespace tavik
