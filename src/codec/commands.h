#pragma once
// The SAT functions and the MFE messages, each listed once. The codec's
// enumerations and names, the SAT catalogue, the MFE waiting times and
// satcli's export table are all made from these two lists; a test checks
// them against the public header and the integrator's guide.
//
// A row: X(value, name, wait, parameter types, parameter names)
//   value   the code, as the enumeration holds it
//   name    the export's name and the frame's "code" header
//   wait    seconds each read waits for the answer
//   types   the export's parameters in order: i = int, s = const char*
//   names   the export's parameter names, separated by single spaces
// An MFE message without parameters has no export: modules broadcast
// beacons, the heartbeat thread sends HeartBeatPDV.
//
// Only the standard library is included: satcli, a tool outside the
// library, takes its table of exports from here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#define TAVIK_SAT_FUNCTIONS(X)                                                                                  \
  X(0, ConsultarSAT, 2, "i", "numeroSessao")                                                                    \
  X(1, ConsultarStatusOperacional, 2, "is", "numeroSessao codigoDeAtivacao")                                    \
  X(2, AtualizarSoftwareSAT, 1800, "is", "numeroSessao codigoDeAtivacao")                                       \
  X(3, ExtrairLogs, 20, "is", "numeroSessao codigoDeAtivacao")                                                  \
  X(4, EnviarDadosVenda, 8, "iss", "numeroSessao codigoDeAtivacao dadosVenda")                                  \
  X(5, AtivarSAT, 1800, "iissi", "numeroSessao subComando codigoDeAtivacao CNPJ cUF")                           \
  X(6, AssociarAssinatura, 1800, "isss", "numeroSessao codigoDeAtivacao CNPJvalue assinaturaCNPJs")             \
  X(7, ConsultarNumeroSessao, 20, "isi", "numeroSessao codigoDeAtivacao cNumeroDeSessao")                       \
  X(8, ConsultarUltimaSessaoFiscal, 20, "is", "numeroSessao codigoDeAtivacao")                                  \
  X(9, CancelarUltimaVenda, 10, "isss", "numeroSessao codigoDeAtivacao chave dadosCancelamento")                \
  X(10, ConfigurarInterfaceDeRede, 20, "iss", "numeroSessao codigoDeAtivacao dadosConfiguracao")                \
  X(11, BloquearSAT, 300, "is", "numeroSessao codigoDeAtivacao")                                                \
  X(12, DesbloquearSAT, 1200, "is", "numeroSessao codigoDeAtivacao")                                            \
  X(13, TesteFimAFim, 20, "iss", "numeroSessao codigoDeAtivacao dadosVenda")                                    \
  X(14, ComunicarCertificadoICPBRASIL, 300, "iss", "numeroSessao codigoDeAtivacao certificado")                 \
  X(15, TrocarCodigoDeAtivacao, 20, "isiss", "numeroSessao codigoDeAtivacao opcao novoCodigo confNovoCodigo")

#define TAVIK_MFE_MESSAGES(X)                                                   \
  X(0, Beacon, 20, "", "")                                                      \
  X(1, HeartBeatPDV, 20, "", "")                                                \
  X(2, ConfigurarInterfaceDeRedeMFE, 20, "iss", "numeroSessao texto1 texto2")   \
  X(3, ConsultarStatusOperacionalMFE, 20, "is", "numeroSessao texto1")          \
  X(4, EnviarStatusAC, 20, "isss", "numeroSessao texto1 texto2 texto3")         \
  X(5, InformarProducaoMFE, 40, "isss", "numeroSessao texto1 texto2 texto3")

namespace tavik::codec {

#define TAVIK_COMMAND_ENUMERATOR(value, name, wait, types, names) name = value,
enum class SatFunction : std::uint8_t { TAVIK_SAT_FUNCTIONS(TAVIK_COMMAND_ENUMERATOR) };
enum class MfeMessageType : std::uint8_t { TAVIK_MFE_MESSAGES(TAVIK_COMMAND_ENUMERATOR) };
#undef TAVIK_COMMAND_ENUMERATOR

// One row of either list.
template <class Code>
struct Command {
  Code code;
  std::string_view name;
  std::uint32_t wait_seconds;
  std::string_view parameter_types;
  std::string_view parameter_names;
};

#define TAVIK_SAT_ROW(value, name, wait, types, names) \
  Command<SatFunction>{SatFunction::name, #name, wait, types, names},
#define TAVIK_MFE_ROW(value, name, wait, types, names) \
  Command<MfeMessageType>{MfeMessageType::name, #name, wait, types, names},
inline constexpr std::array sat_functions{TAVIK_SAT_FUNCTIONS(TAVIK_SAT_ROW)};
inline constexpr std::array mfe_messages{TAVIK_MFE_MESSAGES(TAVIK_MFE_ROW)};
#undef TAVIK_SAT_ROW
#undef TAVIK_MFE_ROW

// Both lists are indexed by code value: a code's row is rows[code].
template <class Rows>
constexpr bool indexed_by_code(const Rows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<std::size_t>(rows[i].code) != i) return false;
  }
  return true;
}
static_assert(indexed_by_code(sat_functions));
static_assert(indexed_by_code(mfe_messages));

}  // namespace tavik::codec
