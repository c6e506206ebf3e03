// The C exports of the public header. Each one is a thin shell over the call
// frame: nothing thrown inside ever crosses into the host program.
#include "taviksat/taviksat.h"

#include "codec/frame.h"
#include "dllsat/sat_compression.h"
#include "dllsat/send_sat_command.h"
#include "dllsat/session_manager.h"
#include "kovo_base/connection/modes.h"
#include "mfe/ac_status.h"
#include "mfe/call_frame.h"
#include "mfe/device_selection.h"
#include "mfe/heartbeat/heartbeat.h"
#include "mfe/library_functions.h"
#include "mfe/messages.h"

namespace {

using tavik::codec::MfeMessageType;
using tavik::codec::SatFunction;
using tavik::mfe::decimal;
using tavik::mfe::text_export;
using Texts1 = std::array<std::string, 1>;
using Texts2 = std::array<std::string, 2>;
using Texts3 = std::array<std::string, 3>;

// A SAT export whose argument list is exactly its text arguments in order.
template <std::size_t N>
const char* sat_export(int session, SatFunction function, const std::array<const char*, N>& arguments) {
  // The texts are moved into the vector unchanged and in the export's order, so the SAT command
  // gets exactly the export's text arguments and nothing else; exports that mix in integers call
  // text_export themselves.
  return text_export(session, arguments, [&](std::array<std::string, N> texts) {
    return tavik::dllsat::send_sat_command(session, function,
                                           std::vector<std::string>(std::make_move_iterator(texts.begin()),
                                                                    std::make_move_iterator(texts.end())));
  });
}

// Same shape as sat_export, but the texts go out as an MFE message. send_mfe_message registers the
// session number before it opens the connection, so the call owns a result slot even when the
// device cannot be reached. The answer is rendered as text from its decoded fields.
template <std::size_t N>
const char* mfe_export(int session, MfeMessageType kind, const std::array<const char*, N>& arguments) {
  return text_export(session, arguments, [&](std::array<std::string, N> texts) {
    return tavik::mfe::send_mfe_command(session, kind,
                                        std::vector<std::string>(std::make_move_iterator(texts.begin()),
                                                                 std::make_move_iterator(texts.end())));
  });
}

}  // namespace

extern "C" {

// With N of 0 the argument list is empty, and only the session number travels.
const char* TAVIK_CALL ConsultarSAT(int numeroSessao) {
  return sat_export<0>(numeroSessao, SatFunction::ConsultarSAT, {});
}

const char* TAVIK_CALL ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao) {
  return sat_export<1>(numeroSessao, SatFunction::ConsultarStatusOperacional, {codigoDeAtivacao});
}

const char* TAVIK_CALL AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao) {
  return sat_export<1>(numeroSessao, SatFunction::AtualizarSoftwareSAT, {codigoDeAtivacao});
}

const char* TAVIK_CALL ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao) {
  return sat_export<1>(numeroSessao, SatFunction::ExtrairLogs, {codigoDeAtivacao});
}

// The activation code goes first and the sale data second, as in the parameter list.
const char* TAVIK_CALL EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda) {
  return sat_export<2>(numeroSessao, SatFunction::EnviarDadosVenda, {codigoDeAtivacao, dadosVenda});
}

const char* TAVIK_CALL AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao, const char* CNPJ,
                                 int cUF) {
  // The integer subcommand goes first and the state code last.
  return text_export<2>(numeroSessao, {codigoDeAtivacao, CNPJ}, [&](Texts2 texts) {
    // Only the two texts pass through text_export; decimal adds the integers around them, so the
    // command carries four arguments.
    return tavik::dllsat::send_sat_command(numeroSessao, SatFunction::AtivarSAT,
                                           {decimal(subComando), std::move(texts[0]), std::move(texts[1]),
                                            decimal(cUF)});
  });
}

const char* TAVIK_CALL AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao, const char* CNPJvalue,
                                          const char* assinaturaCNPJs) {
  return sat_export<3>(numeroSessao, SatFunction::AssociarAssinatura, {codigoDeAtivacao, CNPJvalue, assinaturaCNPJs});
}

// numeroSessao numbers this call, while cNumeroDeSessao is only data: it goes out as the second
// argument, after the activation code.
const char* TAVIK_CALL ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao, int cNumeroDeSessao) {
  return text_export<1>(numeroSessao, {codigoDeAtivacao}, [&](Texts1 texts) {
    return tavik::dllsat::send_sat_command(numeroSessao, SatFunction::ConsultarNumeroSessao,
                                           {std::move(texts[0]), decimal(cNumeroDeSessao)});
  });
}

const char* TAVIK_CALL ConsultarUltimaSessaoFiscal(int numeroSessao, const char* codigoDeAtivacao) {
  return sat_export<1>(numeroSessao, SatFunction::ConsultarUltimaSessaoFiscal, {codigoDeAtivacao});
}

const char* TAVIK_CALL CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                           const char* dadosCancelamento) {
  // Activation code, key and cancellation data go out in that order.
  return sat_export<3>(numeroSessao, SatFunction::CancelarUltimaVenda, {codigoDeAtivacao, chave, dadosCancelamento});
}

const char* TAVIK_CALL ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao,
                                                 const char* dadosConfiguracao) {
  return sat_export<2>(numeroSessao, SatFunction::ConfigurarInterfaceDeRede, {codigoDeAtivacao, dadosConfiguracao});
}

const char* TAVIK_CALL BloquearSAT(int numeroSessao, const char* codigoDeAtivacao) {
  return sat_export<1>(numeroSessao, SatFunction::BloquearSAT, {codigoDeAtivacao});
}

const char* TAVIK_CALL DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao) {
  return sat_export<1>(numeroSessao, SatFunction::DesbloquearSAT, {codigoDeAtivacao});
}

const char* TAVIK_CALL TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda) {
  return sat_export<2>(numeroSessao, SatFunction::TesteFimAFim, {codigoDeAtivacao, dadosVenda});
}

const char* TAVIK_CALL ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao,
                                                     const char* certificado) {
  return sat_export<2>(numeroSessao, SatFunction::ComunicarCertificadoICPBRASIL, {codigoDeAtivacao, certificado});
}

const char* TAVIK_CALL TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao,
                                              const char* novoCodigo, const char* confNovoCodigo) {
  // All three texts pass through text_export, and opcao is inserted between the current code and
  // the new one, making four arguments.
  return text_export<3>(numeroSessao, {codigoDeAtivacao, novoCodigo, confNovoCodigo}, [&](Texts3 texts) {
    return tavik::dllsat::send_sat_command(numeroSessao, SatFunction::TrocarCodigoDeAtivacao,
                                           {std::move(texts[0]), decimal(opcao), std::move(texts[1]),
                                            std::move(texts[2])});
  });
}

const char* TAVIK_CALL ConfigurarInterfaceDeRedeMFE(int numeroSessao, const char* texto1, const char* texto2) {
  // The debug log line masks the first text of this kind (see secret_content_positions).
  return mfe_export<2>(numeroSessao, MfeMessageType::ConfigurarInterfaceDeRedeMFE, {texto1, texto2});
}

const char* TAVIK_CALL ConsultarStatusOperacionalMFE(int numeroSessao, const char* texto1) {
  // As with ConfigurarInterfaceDeRedeMFE, the first text is masked in the debug log.
  return mfe_export<1>(numeroSessao, MfeMessageType::ConsultarStatusOperacionalMFE, {texto1});
}

const char* TAVIK_CALL EnviarStatusAC(int numeroSessao, const char* texto1, const char* texto2, const char* texto3) {
  // Unlike the other text exports, nothing is sent to a device here: the lambda captures nothing,
  // and the three texts go to store_ac_status in order.
  return text_export<3>(numeroSessao, {texto1, texto2, texto3}, [](Texts3 texts) -> tavik::kovo_base::Result<std::string> {
    return tavik::mfe::store_ac_status(std::move(texts[0]), std::move(texts[1]), std::move(texts[2]));
  });
}

const char* TAVIK_CALL InformarProducaoMFE(int numeroSessao, const char* texto1, const char* texto2,
                                           const char* texto3) {
  return mfe_export<3>(numeroSessao, MfeMessageType::InformarProducaoMFE, {texto1, texto2, texto3});
}

int TAVIK_CALL GeraNumeroSessao(void) {
  // The second argument of guarded is what the host gets when the work fails inside; here that is
  // first_generated_session.
  return tavik::mfe::guarded([] { return tavik::dllsat::generate_session_number(); },
                             tavik::dllsat::first_generated_session);
}

const char* TAVIK_CALL VersaoLib(void) {
  // On failure the host gets an empty string literal, which stays valid for the life of the
  // library.
  return tavik::mfe::guarded([] { return tavik::mfe::versao_lib(); }, "");
}

const char* TAVIK_CALL mfe_log_variaveis(void) {
  return tavik::mfe::guarded([] { return tavik::mfe::mfe_log_variaveis(); }, "");
}

void TAVIK_CALL HabilitarConexaoContinua(void) {
  // The one-argument form of guarded is used for exports that return nothing.
  tavik::mfe::guarded(tavik::kovo_base::connection::enable_continuous_connection);
}

void TAVIK_CALL DesabilitarConexaoContinua(void) {
  tavik::mfe::guarded(tavik::kovo_base::connection::disable_continuous_connection);
}

void TAVIK_CALL HabilitarProtocoloComprimido(void) { tavik::mfe::guarded(tavik::dllsat::enable_sat_compression); }

void TAVIK_CALL DesabilitarProtocoloComprimido(void) { tavik::mfe::guarded(tavik::dllsat::disable_sat_compression); }

// Repeated calls start no second heartbeat, and none starts while the library is shutting down.
// Even then, start_heartbeat switches the connection to network mode.
void TAVIK_CALL HabilitarRedeBroadcast(void) { tavik::mfe::guarded(tavik::mfe::start_heartbeat); }

// A failure inside gives the host 0.
int TAVIK_CALL AbreSerialMFE(void) { return tavik::mfe::guarded(tavik::mfe::abre_serial_mfe, 0); }

int TAVIK_CALL FiltraMFENumSerie(const char* numeroSerie) {
  // A failure inside gives the host 1, unlike the 0 of AbreSerialMFE.
  return tavik::mfe::guarded([&] { return tavik::mfe::filter_by_serial(numeroSerie); }, 1);
}

int TAVIK_CALL FiltraMFEUsb(int hub, int porta) {
  return tavik::mfe::guarded([&] { return tavik::mfe::filter_by_usb(hub, porta); }, 1);
}

int TAVIK_CALL FiltraMFEIp(const char* ip) {
  return tavik::mfe::guarded([&] { return tavik::mfe::filter_by_ip(ip); }, 1);
}

void TAVIK_CALL LimpaFiltrosMFE(void) { tavik::mfe::guarded(tavik::mfe::clear_filters); }

const char* TAVIK_CALL GetDeviceInfoAsJson(void) {
  // The cast gives the fallback the same type as device_info_json's result, so guarded works with
  // one result type; a bare nullptr would have its own type.
  return tavik::mfe::guarded(tavik::mfe::device_info_json, static_cast<const char*>(nullptr));
}

const char* TAVIK_CALL ListAvailableMfeUsbAsJson(void) {
  return tavik::mfe::guarded(tavik::mfe::usb_devices_json, static_cast<const char*>(nullptr));
}

const char* TAVIK_CALL ListAvailableMfeTcpAsJson(void) {
  return tavik::mfe::guarded(tavik::mfe::tcp_devices_json, static_cast<const char*>(nullptr));
}

}  // extern "C"
