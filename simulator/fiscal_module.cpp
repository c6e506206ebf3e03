/*
 * Simulates a fiscal module's state and builds the answer fields for SAT and MFE requests, all
 * under one mutex. A SAT answer may refuse a reused session or report busy during a long command;
 * otherwise dispatch() hands it to a per-function handler. Afterwards remember() records the
 * session, a retrievable copy of the answer and a log record. reply() and fail() build the shared
 * leading fields, while code_accepted() counts wrong activation codes and can block the module.
 * MFE answers are fixed texts, plus the status table from status_fields().
 */
#include "simulator/fiscal_module.h"

#include <algorithm>
#include <fmt/format.h>

#include "simulator/cfe_document.h"
#include "simulator/sat_texts.h"
#include "simulator/text_utils.h"

namespace tavik::simulator {

using codec::SatFunction;

namespace {
// Bounds both the reused-session window and the configured session_depth.
constexpr std::size_t kRecentSessions = 100;
// The log keeps at most this many records, dropping the oldest first.
constexpr std::size_t kMaxLogRecords = 1000;
constexpr std::string_view kFactoryCode = "00000000";

// A seed of 0 asks for a nondeterministic seed; any other value makes the random digits and bytes
// repeatable.
std::uint32_t seed_of(const DeviceConfig& config) {
  return config.random_seed != 0 ? config.random_seed : std::random_device{}();
}
}  // namespace

FiscalModule::FiscalModule(DeviceConfig config) : config_(std::move(config)), random_(seed_of(config_)) {
  taxpayer_cnpj_ = config_.taxpayer_cnpj;
  uf_ = config_.uf;
  // A configured activation code means the module starts out already activated.
  if (config_.activation_code) {
    activated_ = true;
    activation_code_ = *config_.activation_code;
  }
  ac_signature_ = config_.ac_signature;
  // A module talks to SEFAZ from the moment it is on, sale or no sale: the
  // status table's DH_ULTIMA is never empty.
  last_sefaz_contact_ = date_time_text(now());
}

// An injected clock, when present, replaces the system clock for every timestamp and busy check.
std::chrono::system_clock::time_point FiscalModule::now() const {
  return config_.clock ? config_.clock() : std::chrono::system_clock::now();
}

// Keeps the last nine characters of the serial and left-pads shorter ones with zeros. Example:
// "12345" becomes "000012345", and "ABC1234567890" becomes "234567890".
std::string FiscalModule::nserie() const {
  std::string digits = config_.serial;
  if (digits.size() > 9) digits = digits.substr(digits.size() - 9);
  return std::string(9 - digits.size(), '0') + digits;
}

DeviceSnapshot FiscalModule::snapshot() const {
  std::lock_guard lock(mutex_);
  return {activated_, activation_code_, block_state_, next_ncfe_, last_sale_, network_};
}

// An explicit state change also clears the wrong-code flag, so a later block starts from a clean
// record.
void FiscalModule::set_block_state(BlockState state) {
  std::lock_guard lock(mutex_);
  block_state_ = state;
  blocked_for_wrong_codes_ = false;
}

SatAnswer FiscalModule::answer(const codec::SatBody& request, const AnswerOptions& options) {
  std::lock_guard lock(mutex_);
  const Call call{request.fields.num_session, request.code, request.fields.contents, now(), options};
  const int prefix = prefix_of(call.function);

  // This check comes before everything else, and the refused call returns before remember(), so
  // its number is not recorded again. Outcome 97.
  if (config_.refuse_reused_sessions &&
      std::ranges::find(recent_sessions_, call.session) != recent_sessions_.end()) {
    return {fail(call, 97, invalid_session_text())};
  }
  SatAnswer result;
  // Inside the busy window every function gets outcome 98, even short ones; these calls are still
  // remembered.
  if (call.now < busy_until_) {
    result.fields = fail(call, 98, busy_text(prefix));
  } else {
    result.fields = dispatch(call);
    // Only these two functions start a busy window, and only when the configured duration is
    // positive. result.takes lets the session delay the answer by the same span. Example: with 30
    // s, calls in the next 30 s get 98.
    const bool long_command =
        call.function == SatFunction::AtivarSAT || call.function == SatFunction::AtualizarSoftwareSAT;
    if (long_command && config_.long_command_duration.count() > 0) {
      busy_until_ = call.now + config_.long_command_duration;
      result.takes = config_.long_command_duration;
    }
  }
  remember(call, result.fields);
  return result;
}

codec::SatFields FiscalModule::dispatch(const Call& call) {
  switch (call.function) {
    case SatFunction::AtivarSAT: return ativar_sat(call);
    case SatFunction::ComunicarCertificadoICPBRASIL: return comunicar_certificado(call);
    case SatFunction::EnviarDadosVenda: return enviar_dados_venda(call);
    case SatFunction::CancelarUltimaVenda: return cancelar_ultima_venda(call);
    case SatFunction::ConsultarSAT: return consultar_sat(call);
    case SatFunction::TesteFimAFim: return teste_fim_a_fim(call);
    case SatFunction::ConsultarStatusOperacional: return consultar_status(call);
    case SatFunction::ConsultarNumeroSessao: return consultar_numero_sessao(call);
    case SatFunction::ConfigurarInterfaceDeRede: return configurar_rede(call);
    case SatFunction::AssociarAssinatura: return associar_assinatura(call);
    case SatFunction::AtualizarSoftwareSAT: return atualizar_software(call);
    case SatFunction::ExtrairLogs: return extrair_logs(call);
    case SatFunction::BloquearSAT: return bloquear(call);
    case SatFunction::DesbloquearSAT: return desbloquear(call);
    case SatFunction::TrocarCodigoDeAtivacao: return trocar_codigo(call);
    case SatFunction::ConsultarUltimaSessaoFiscal: return consultar_ultima_sessao_fiscal(call);
  }
  // Reached only for a function value outside the switch; answers outcome 99.
  return fail(call, 99, unknown_error_text(99));
}

codec::SatFields FiscalModule::reply(const Call& call, int outcome, std::string_view text,
                                     std::vector<std::string> extra) const {
  // The fields are the result code, then CCCC ("0000" on success) for functions that carry it,
  // then the text, the empty cod and mensagemSEFAZ, and finally any extra fields.
  codec::SatFields fields{call.session, {result_code(prefix_of(call.function), outcome)}};
  if (carries_cccc(call.function)) fields.contents.emplace_back(outcome == 0 ? "0000" : kFailureCccc);
  fields.contents.emplace_back(text);
  fields.contents.emplace_back();  // cod
  fields.contents.emplace_back();  // mensagemSEFAZ
  for (auto& field : extra) fields.contents.push_back(std::move(field));
  return fields;
}

codec::SatFields FiscalModule::fail(const Call& call, int outcome, std::string_view text) const {
  codec::SatFields fields = reply(call, outcome, text);
  // With drop_cccc_on_failure, failures omit the CCCC, which always sits at index 1 right after
  // the result code.
  if (config_.drop_cccc_on_failure && carries_cccc(call.function)) fields.contents.erase(fields.contents.begin() + 1);
  return fields;
}

bool FiscalModule::code_accepted(std::string_view given) {
  // Only an exact match on an activated module passes; every mismatch raises the counter, which
  // nothing here resets.
  if (activated_ && given == activation_code_) return true;
  ++wrong_code_count_;
  // The module blocks once the count reaches the threshold, and only from Unblocked. Example: with
  // a threshold of 3, the third wrong code switches it to Autonomous.
  if (config_.block_after_wrong_codes != 0 && wrong_code_count_ >= config_.block_after_wrong_codes &&
      block_state_ == BlockState::Unblocked) {
    block_state_ = BlockState::Autonomous;
    blocked_for_wrong_codes_ = true;
  }
  return false;
}

// Before activation only the factory code passes, and wrong codes are not counted.
bool FiscalModule::code_or_factory_accepted(std::string_view given) {
  return activated_ ? code_accepted(given) : given == kFactoryCode;
}

void FiscalModule::remember(const Call& call, const codec::SatFields& answer) {
  recent_sessions_.push_back(call.session);
  while (recent_sessions_.size() > kRecentSessions) recent_sessions_.pop_front();
  // ConsultarNumeroSessao answers are stored empty and marked not retrievable, while its session
  // number still counts as used.
  const bool retrievable = call.function != SatFunction::ConsultarNumeroSessao;
  session_answers_.push_back({call.session, retrievable ? answer : codec::SatFields{}, retrievable});
  // The depth is clamped to 1..100, so 0 keeps one answer and 500 keeps 100.
  const std::size_t depth = std::clamp<std::size_t>(config_.session_depth, 1, kRecentSessions);
  while (session_answers_.size() > depth) session_answers_.pop_front();
  // The level is "info" when the result code ends in "000" or there are no fields, and "erro"
  // otherwise.
  log_record(call, "AC-SAT", answer.contents.empty() || answer.contents[0].ends_with("000") ? "info" : "erro",
             fmt::format("{} {}", codec::name_of(call.function),
                         answer.contents.empty() ? std::string() : answer.contents[0]));
}

void FiscalModule::log_record(const Call& call, std::string_view origin, std::string_view level,
                              std::string text) {
  // Each record has the form date-time|origin|level|text.
  log_.push_back(fmt::format("{}|{}|{}|{}", date_time_text(call.now), origin, level, text));
  while (log_.size() > kMaxLogRecords) log_.pop_front();
}

std::string FiscalModule::random_digits(int count) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string digits;
  for (int i = 0; i < count; ++i) digits += char('0' + digit(random_));
  return digits;
}

std::string FiscalModule::random_bytes(std::size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = char(byte(random_));
  return bytes;
}

std::vector<std::string> FiscalModule::status_fields(std::chrono::system_clock::time_point at) const {
  const std::string serial = nserie();
  // The MAC is built from serial digits 3–8. Example: "000012345" gives 00:11:22:01:23:45.
  const std::string mac = fmt::format("00:11:22:{}:{}:{}", serial.substr(3, 2), serial.substr(5, 2),
                                      serial.substr(7, 2));
  // The two pending-key fields are 44 zeros once any CFe exists and empty before that.
  const bool any_cfe = !last_cfe_key_.empty();
  const std::string nothing_pending(44, '0');
  // The issue and expiry dates are fixed and do not follow the clock.
  const auto issued = std::chrono::sys_days{std::chrono::year{2024} / 1 / 15};
  const auto expires = std::chrono::sys_days{std::chrono::year{2029} / 1 / 15};
  return {
      serial,
      network_.lan_type,
      network_.ip,
      mac,
      network_.mask,
      network_.gateway,
      network_.dns1,
      network_.dns2,
      "CONECTADO",
      "ALTO",
      "4 GB",
      "260 MB",
      date_time_text(at),
      "01.00.00",
      status_layout_version(),
      last_cfe_key_,
      any_cfe ? nothing_pending : std::string(),
      any_cfe ? nothing_pending : std::string(),
      last_transmission_,
      last_sefaz_contact_,
      date_text(issued),
      date_text(expires),
      std::to_string(int(block_state_)),
  };
}

// MFE calls keep no session history or busy state, and need no activation code.
codec::MfeFields FiscalModule::answer(const codec::MfeBody& request) {
  using codec::MfeMessageType;
  std::lock_guard lock(mutex_);
  const auto& session = request.fields.num_session;
  auto with = [&](std::vector<std::string> contents) { return codec::MfeFields{session, std::move(contents)}; };
  switch (request.code) {
    case MfeMessageType::HeartBeatPDV:
      // The heartbeat answer carries session 0 no matter what the request sent.
      return {0, {std::to_string(config_.heartbeat_interval_seconds)}};
    case MfeMessageType::ConsultarStatusOperacionalMFE: {
      std::vector<std::string> contents{"10000", "Resposta com sucesso", "", ""};
      for (auto& field : status_fields(now())) contents.push_back(std::move(field));
      return with(std::move(contents));
    }
    case MfeMessageType::ConfigurarInterfaceDeRedeMFE:
      return with({"12000", "Rede configurada com sucesso", "", ""});
    case MfeMessageType::InformarProducaoMFE:
      return with({"20000", "Produção informada com sucesso", "", ""});
    case MfeMessageType::Beacon:
    case MfeMessageType::EnviarStatusAC:
      // Beacon and EnviarStatusAC fall through to the unknown-message answer, which has only two
      // fields.
      break;
  }
  return with({"99999", "Mensagem desconhecida"});
}

}  // namespace tavik::simulator
