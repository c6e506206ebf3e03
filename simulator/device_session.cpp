/*
 * Turns the bytes of one connection into timed output steps, and can inject a fault taken from the
 * shared FaultSwitch. open() runs when a connection is accepted and consumes a Connection-scoped
 * fault. feed() buffers input in the reader, pulls out each complete request and passes it to
 * respond(). respond() takes an Answer-scoped fault, asks the FiscalModule for the answer fields,
 * logs both directions and lets answer_steps encode the answer normally or in a broken shape. Once
 * any step asks to close, closed_ stays set and later input produces nothing.
 */
#include "simulator/device_session.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "simulator/fault_frames.h"

namespace tavik::simulator {
namespace {

// Log lines show at most this many characters of a body; longer bodies end with their full byte
// count instead.
constexpr std::size_t kLoggedBodyChars = 400;

std::string shortened(std::string_view text) {
  if (text.size() <= kLoggedBodyChars) return std::string(text);
  return fmt::format("{}... ({} bytes)", text.substr(0, kLoggedBodyChars), text.size());
}

// Plain and Compressed fix the choice, while Mirror compresses exactly when the request arrived
// compressed; the return after the switch covers values outside the listed ones.
bool should_compress(CompressionMode mode, bool request_compressed) {
  switch (mode) {
    case CompressionMode::Plain: return false;
    case CompressionMode::Compressed: return true;
    case CompressionMode::Mirror: return request_compressed;
  }
  return false;
}

// An encoding failure yields an empty byte vector rather than an error, so a step still goes out,
// carrying no bytes.
codec::Bytes encode(const codec::SatBody& body, bool compress) {
  return codec::sat::encode_frame(body, compress).value_or(codec::Bytes{});
}
codec::Bytes encode(const codec::MfeBody& body, bool compress) {
  return codec::mfe::encode_frame(body, compress).value_or(codec::Bytes{});
}

// SAT fields always carry a session number; for MFE fields 0 is used when the number is absent.
std::int32_t session_or_zero(const codec::SatFields& fields) { return fields.num_session; }
std::int32_t session_or_zero(const codec::MfeFields& fields) { return fields.num_session.value_or(0); }

// Earlier answers with other session numbers, which the library must skip.
template <class Body>
std::vector<Body> stale_answers(const Body& answer, unsigned count, std::optional<std::int32_t> avoid) {
  // Each stale copy advances the number by 7919 modulo 1000000, which keeps it within six digits.
  // The step is retried while it hits the answer's own number or the avoided one. Example: base
  // 123456 with three frames gives 131375, 139294 and 147213.
  std::vector<Body> stale;
  const std::int32_t base = session_or_zero(answer.fields);
  std::int32_t number = base;
  for (unsigned i = 0; i < count; ++i) {
    do {
      number = (number + 7919) % 1000000;
    } while (number == base || (avoid && number == *avoid));
    Body old = answer;
    old.fields.num_session = number;
    // A stale copy keeps only the answer's first field, then a fixed message and two empty fields;
    // an answer with no fields gets an empty first field.
    const std::string first = answer.fields.contents.empty() ? std::string() : answer.fields.contents.front();
    old.fields.contents = {first, "Resposta de sessão anterior", "", ""};
    stale.push_back(std::move(old));
  }
  return stale;
}

// Another function's code than the request's, for the wrong-code fault.
codec::SatFunction other_code(codec::SatFunction code) {
  // EnviarDadosVenda maps to ConsultarSAT and every other code maps to EnviarDadosVenda, so the
  // result never equals the input; the MFE overload follows the same rule.
  return code == codec::SatFunction::EnviarDadosVenda ? codec::SatFunction::ConsultarSAT
                                                      : codec::SatFunction::EnviarDadosVenda;
}
codec::MfeMessageType other_code(codec::MfeMessageType code) {
  return code == codec::MfeMessageType::InformarProducaoMFE ? codec::MfeMessageType::ConsultarStatusOperacionalMFE
                                                            : codec::MfeMessageType::InformarProducaoMFE;
}

// One step per piece of the frame; the first piece at once, every later one
// after the pause.
OutputSteps pieces(const codec::Bytes& frame, std::size_t piece, std::chrono::milliseconds pause) {
  // Example: a 20-byte frame with piece 7 gives three steps of 7, 7 and 6 bytes starting at
  // offsets 0, 7 and 14. An empty frame gives no steps at all.
  OutputSteps steps;
  for (std::size_t at = 0; at < frame.size(); at += piece) {
    const auto end = frame.begin() + std::ptrdiff_t(std::min(frame.size(), at + piece));
    steps.push_back({at == 0 ? std::chrono::milliseconds(0) : pause, codec::Bytes(frame.begin() + std::ptrdiff_t(at), end)});
  }
  return steps;
}

// Chooses the output shape from the fault kind. With no fault, or with Delay or any other kind not
// handled here, the default branch sends the normal encoded answer. Delay then adds its pause to
// that first step.
template <class Body>
OutputSteps answer_steps(const Body& answer, bool compress, const std::optional<FaultPlan>& fault,
                         std::optional<std::int32_t> avoid_session) {
  const Fault kind = fault ? fault->fault : Fault::None;
  const std::string code(codec::name_of(answer.code));
  const std::string text = codec::body_text(answer.fields);
  OutputSteps steps;
  switch (kind) {
    case Fault::StaleFrames:
      // The stale frames and then the real answer go out as separate steps with no pause, so the
      // client sees them back to back.
      for (const auto& old : stale_answers(answer, fault->stale_frames, avoid_session)) {
        steps.push_back({{}, encode(old, compress)});
      }
      steps.push_back({{}, encode(answer, compress)});
      break;
    case Fault::SplitWrites:
      // A split_size of 0 is raised to 1, so the loop in pieces always advances.
      steps = pieces(encode(answer, compress), std::max<std::size_t>(1, fault->split_size), {});
      break;
    case Fault::Trickle: steps = pieces(encode(answer, compress), 1, fault->trickle_interval); break;
    case Fault::SlowZlibBomb: {
      // The first piece ends halfway through the body, and the rest follows after fault->delay.
      // Example: a 150-byte header and a 1000-byte body give a 650-byte piece, then a 500-byte
      // piece.
      const codec::Bytes frame = bomb_frame(code, text + "|", 'A', fault->zlib_bomb_bytes);
      const std::size_t half = body_offset(frame) + (frame.size() - body_offset(frame)) / 2;
      steps = pieces(frame, half, fault->delay);
      break;
    }
    case Fault::LongHeader: steps.push_back({{}, long_header_frame(code, text, compress)}); break;
    case Fault::WrongCrc: steps.push_back({{}, wrong_crc_frame(code, text, compress)}); break;
    case Fault::CorruptZlib: steps.push_back({{}, corrupt_zlib_frame(code, text)}); break;
    case Fault::InvalidUtf8: steps.push_back({{}, invalid_utf8_frame(code, text)}); break;
    case Fault::FieldBomb: steps.push_back({{}, bomb_frame(code, text, '|', fault->field_bomb_bytes)}); break;
    case Fault::ZlibBomb: steps.push_back({{}, bomb_frame(code, text + "|", 'A', fault->zlib_bomb_bytes)}); break;
    case Fault::PacketMultiple:
    case Fault::PacketMultipleNoZlp: {
      const std::size_t natural = encode(answer, compress).size();
      const std::size_t multiple = std::max<std::size_t>(1, fault->packet_multiple);
      // Unless a length is forced, the answer is rounded up to the packet multiple. Example: a
      // natural length of 130 with multiple 64 gives (130 + 63) / 64 * 64 = 192, while a natural
      // 128 stays 128.
      const std::size_t length =
          fault->answer_bytes != 0 ? fault->answer_bytes : (natural + multiple - 1) / multiple * multiple;
      OutputStep step{{}, sized_frame(code, text, compress, length)};
      // Both packet faults build the same frame; only PacketMultiple asks for the zero-length
      // packet after it.
      step.zero_length_packet = kind == Fault::PacketMultiple;
      steps.push_back(std::move(step));
      break;
    }
    case Fault::StalledEndpoint: {
      OutputStep stall;
      stall.usb_event = UsbEvent::Stall;
      steps.push_back(std::move(stall));
      break;
    }
    case Fault::DeviceLoss: {
      OutputStep loss;
      loss.usb_event = UsbEvent::Unplug;
      // back_after tells the USB side how long the module stays unplugged before it reappears.
      loss.back_after = fault->delay;
      steps.push_back(std::move(loss));
      break;
    }
    case Fault::Replug: {
      // Replug delivers the full answer first; the unplug and replug follow as a second step.
      steps.push_back({{}, encode(answer, compress)});
      OutputStep replug;
      replug.usb_event = UsbEvent::Replug;
      steps.push_back(std::move(replug));
      break;
    }
    case Fault::CloseMidBody: {
      codec::Bytes frame = encode(answer, compress);
      const std::size_t body_at = body_offset(frame);
      // Cuts the frame to the header plus half the body. Example: a 150-byte header and a 101-byte
      // body give 200 bytes. The step's third member asks for the connection to close.
      frame.resize(body_at + (frame.size() - body_at) / 2);
      steps.push_back({{}, std::move(frame), true});
      break;
    }
    default: steps.push_back({{}, encode(answer, compress)}); break;
  }
  if (kind == Fault::Delay) steps.front().delay += fault->delay;
  return steps;
}

}  // namespace

// The module and the fault switch are held by reference, so both must outlive the session.
DeviceSession::DeviceSession(FiscalModule& module, FaultSwitch& faults, RequestLog log, std::string peer)
    : module_(module), faults_(faults), log_(std::move(log)), peer_(std::move(peer)) {}

// Without a log callback nothing is recorded; each line is prefixed with the peer's name.
void DeviceSession::note(std::string_view text) const {
  if (log_) log_(fmt::format("[{}] {}", peer_, text));
}

// Consumes at most one Connection fault. CloseAfterAccept closes with a single empty step.
// SilentHandshake returns one step with its fourth flag set. StalledReader only sets
// stalls_after_handshake_. Any other connection fault, such as DataBeforeRequest, sends an
// unsolicited ConsultarSAT answer with session 999999.
OutputSteps DeviceSession::open() {
  const auto fault = faults_.take(FaultScope::Connection);
  if (!fault) return {};
  note(fmt::format("fault {} on connect", name_of(fault->fault)));
  if (fault->fault == Fault::CloseAfterAccept) {
    closed_ = true;
    return {{{}, {}, true}};
  }
  if (fault->fault == Fault::SilentHandshake) return {{{}, {}, false, true}};
  if (fault->fault == Fault::StalledReader) {
    stalls_after_handshake_ = true;
    return {};
  }
  // Data before any request: a stale answer frame nobody asked for.
  codec::SatBody unsolicited{codec::SatFunction::ConsultarSAT, codec::Source::Application,
                             {999999, {"08000", "SAT em Operação", "", ""}}};
  return {{{}, encode(unsolicited, false)}};
}

OutputSteps DeviceSession::feed(codec::ByteView bytes) {
  OutputSteps steps;
  // After a close, all input is ignored and is not even buffered.
  if (closed_) return steps;
  reader_.feed(bytes);
  while (auto request = reader_.next()) {
    // A request that failed to decode is logged and skipped, and the loop moves on to the next
    // buffered one.
    if (!*request) {
      note(fmt::format("dropped input: {}", request->error()));
      continue;
    }
    for (auto& step : respond(**request)) {
      closed_ = closed_ || step.close;
      steps.push_back(std::move(step));
    }
    // Stops at the first closing step, so requests still buffered behind it are never answered.
    if (closed_) break;
  }
  return steps;
}

// Each request consumes at most one Answer fault, so FaultPlan::count counts requests, not frames.
OutputSteps DeviceSession::respond(const DecodedRequest& request) {
  const auto fault = faults_.take(FaultScope::Answer);
  const bool compress = should_compress(module_.config().compression, request.compressed);
  const std::string fault_note = fault ? fmt::format(" [fault {}]", name_of(fault->fault)) : std::string();

  if (const auto* sat = std::get_if<codec::SatBody>(&request.body)) {
    note(fmt::format("<- {} {}", codec::name_of(sat->code), shortened(codec::body_text(sat->fields))));
    if (fault && fault->fault == Fault::NeverAnswer) {
      note("-> (no answer)" + fault_note);
      return {};
    }
    AnswerOptions options;
    const bool huge = fault && fault->fault == Fault::HugeAnswer;
    // For ExtrairLogs the module itself makes the log huge through the options; every other SAT
    // function instead gets an extra field of huge_bytes 'A' characters.
    if (huge) options.huge_log_bytes = fault->huge_bytes;
    SatAnswer answer = module_.answer(*sat, options);
    if (huge && sat->code != codec::SatFunction::ExtrairLogs) {
      answer.fields.contents.emplace_back(fault->huge_bytes, 'A');
    }
    const bool wrong_code = fault && fault->fault == Fault::WrongCode;
    codec::SatBody body{wrong_code ? other_code(sat->code) : sat->code, codec::Source::Application,
                        std::move(answer.fields)};
    note(fmt::format("-> {}{}", shortened(codec::body_text(body.fields)), fault_note));
    std::optional<std::int32_t> queried;
    // For ConsultarNumeroSessao the second field is the session number asked about, and the stale
    // frames avoid it. strtol gives 0 for text that is not numeric.
    if (sat->code == codec::SatFunction::ConsultarNumeroSessao && sat->fields.contents.size() > 1) {
      queried = std::int32_t(std::strtol(sat->fields.contents[1].c_str(), nullptr, 10));
    }
    auto steps = answer_steps(body, compress, fault, queried);
    // The time the module reports for a long command (activation, software update) delays the
    // first step by the same amount.
    steps.front().delay += answer.takes;
    return steps;
  }

  // Any body that is not SAT is taken as MFE; std::get throws bad_variant_access if it is neither.
  const auto& mfe = std::get<codec::MfeBody>(request.body);
  note(fmt::format("<- {} {}", codec::name_of(mfe.code), shortened(codec::body_text(mfe.fields))));
  if (fault && fault->fault == Fault::NeverAnswer) {
    note("-> (no answer)" + fault_note);
    return {};
  }
  const bool wrong_code = fault && fault->fault == Fault::WrongCode;
  // MFE answers take no options, so the huge-answer filler is appended here after the module
  // answers.
  codec::MfeBody body{wrong_code ? other_code(mfe.code) : mfe.code, codec::Source::Application, module_.answer(mfe)};
  if (fault && fault->fault == Fault::HugeAnswer) body.fields.contents.emplace_back(fault->huge_bytes, 'A');
  note(fmt::format("-> {}{}", shortened(codec::body_text(body.fields)), fault_note));
  // MFE requests have no queried session, so stale MFE frames only avoid the answer's own number.
  return answer_steps(body, compress, fault, std::nullopt);
}

}  // namespace tavik::simulator
