/*
 * Parses the simulator's arguments into a CommandLine. Bare flags are handled inline in
 * parse_command_line, and each option that takes a value is looked up in a static table of Setter
 * functions that validate the following argument and write it into the options. The numeric, text
 * and address helpers build those setters and share the range and IPv4 checks and their error
 * messages. After the loop, checks across options reject combinations that no single setter can
 * see, and help_text renders the usage with the certificate directory and fault names filled in.
 */
#include "simulator/command_line.h"

#include <fmt/format.h>
#include <functional>
#include <map>

#include "simulator/text_utils.h"

namespace tavik::simulator {
namespace {

using Setter = std::function<std::expected<void, std::string>(CommandLine&, const std::string&)>;

// Accepts only digit strings of at most 18 characters, which keeps the parse below the signed
// 64-bit limit, and then checks the inclusive range. Example: --port 70000 parses but exceeds
// 65535, so the message reads "--port needs a number from 0 to 65535, not '70000'".
std::expected<std::uint64_t, std::string> number(const std::string& option, const std::string& value,
                                                 std::uint64_t min, std::uint64_t max) {
  const auto parsed = all_digits(value) && value.size() <= 18 ? parse_integer(value) : std::nullopt;
  if (!parsed || std::uint64_t(*parsed) < min || std::uint64_t(*parsed) > max) {
    return std::unexpected(fmt::format("{} needs a number from {} to {}, not '{}'", option, min, max, value));
  }
  return std::uint64_t(*parsed);
}

// apply runs only after the range check, so the narrowing casts in the table's lambdas, such as
// uint16_t for ports up to 65535, cannot wrap. min defaults to 0, and options that need at least
// one pass 1.
template <class Apply>
Setter numeric(std::string option, std::uint64_t max, Apply apply, std::uint64_t min = 0) {
  return [option, min, max, apply](CommandLine& line, const std::string& value) -> std::expected<void, std::string> {
    const auto n = number(option, value, min, max);
    if (!n) return std::unexpected(n.error());
    apply(line, *n);
    return {};
  };
}

template <class Apply>
Setter text(Apply apply) {
  // Stores any value without checking it, the empty string included.
  return [apply](CommandLine& line, const std::string& value) -> std::expected<void, std::string> {
    apply(line, value);
    return {};
  };
}

// Dotted-decimal IPv4 text: four numbers 0-255 without leading zeros.
bool is_ipv4_text(std::string_view text) {
  int octets = 0;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view octet = text.substr(0, dot);
    if (!all_digits(octet) || octet.size() > 3 || (octet.size() > 1 && octet[0] == '0') ||
        *parse_integer(octet) > 255) {
      return false;
    }
    ++octets;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return octets == 4;
}

template <class Apply>
Setter address(std::string option, Apply apply) {
  // Stores the text as given once the format test passes; the address is not resolved or contacted
  // here.
  return [option, apply](CommandLine& line, const std::string& value) -> std::expected<void, std::string> {
    if (!is_ipv4_text(value)) return std::unexpected(fmt::format("{} needs an IPv4 address, not '{}'", option, value));
    apply(line, value);
    return {};
  };
}

const std::map<std::string, Setter>& setters() {
  using std::chrono::milliseconds;
  // Built once on the first call and shared by every later lookup. Keys must match arguments
  // exactly, so there are no abbreviations and no --name=value form. Example: --split-size 0
  // passes its range check and is stored as 1.
  static const std::map<std::string, Setter> table{
      {"--address", address("--address", [](CommandLine& l, const std::string& v) { l.options.address = v; })},
      {"--port", numeric("--port", 65535, [](CommandLine& l, std::uint64_t n) { l.options.tls_port = std::uint16_t(n); })},
      {"--serial", [](CommandLine& l, const std::string& v) -> std::expected<void, std::string> {
         // Only digits are accepted, at most nine of them, and the string is stored as typed,
         // leading zeros included.
         if (!all_digits(v) || v.size() > 9) return std::unexpected(fmt::format("--serial needs 1 to 9 digits, not '{}'", v));
         l.options.device.serial = v;
         return {};
       }},
      {"--model", text([](CommandLine& l, const std::string& v) { l.options.device.model = v; })},
      {"--module-version", text([](CommandLine& l, const std::string& v) { l.options.device.version = v; })},
      {"--beacon-target",
       address("--beacon-target", [](CommandLine& l, const std::string& v) { l.options.beacon->target = v; })},
      {"--beacon-port", numeric("--beacon-port", 65535,
                                [](CommandLine& l, std::uint64_t n) { l.options.beacon->port = std::uint16_t(n); })},
      {"--beacon-period-ms", numeric("--beacon-period-ms", 3600000,
                                     [](CommandLine& l, std::uint64_t n) { l.options.beacon->period = milliseconds(n); })},
      {"--heartbeat-interval", numeric("--heartbeat-interval", UINT64_MAX, [](CommandLine& l, std::uint64_t n) {
         // UINT64_MAX is never the limit that applies here, because number already rejects values
         // longer than 18 digits.
         l.options.device.heartbeat_interval_seconds = n;
       })},
      {"--compression", [](CommandLine& l, const std::string& v) -> std::expected<void, std::string> {
         // Only the exact words on, off and mirror are accepted; anything else, including other
         // letter case, is an error.
         if (v == "on") l.options.device.compression = CompressionMode::Compressed;
         else if (v == "off") l.options.device.compression = CompressionMode::Plain;
         else if (v == "mirror") l.options.device.compression = CompressionMode::Mirror;
         else return std::unexpected("--compression takes on, off or mirror");
         return {};
       }},
      {"--activation-code", text([](CommandLine& l, const std::string& v) { l.options.device.activation_code = v; })},
      {"--cnpj", text([](CommandLine& l, const std::string& v) { l.options.device.taxpayer_cnpj = v; })},
      {"--sign-ac", text([](CommandLine& l, const std::string& v) { l.options.device.ac_signature = v; })},
      {"--emergency-code", text([](CommandLine& l, const std::string& v) { l.options.device.emergency_code = v; })},
      {"--session-depth", numeric(
                              "--session-depth", 100,
                              [](CommandLine& l, std::uint64_t n) { l.options.device.session_depth = n; }, 1)},
      {"--block-after-wrong-codes", numeric("--block-after-wrong-codes", 1000, [](CommandLine& l, std::uint64_t n) {
         // Stored as given; 0 is in range, and the help text describes it as never blocking.
         l.options.device.block_after_wrong_codes = unsigned(n);
       })},
      {"--long-command-ms", numeric("--long-command-ms", 3600000, [](CommandLine& l, std::uint64_t n) {
         l.options.device.long_command_duration = milliseconds(n);
       })},
      {"--fault", [](CommandLine& l, const std::string& v) -> std::expected<void, std::string> {
         // fault_from_name returns nothing for unknown names; help_text lists the accepted names
         // from all_faults.
         const auto fault = fault_from_name(v);
         if (!fault) return std::unexpected(fmt::format("unknown fault '{}' (see --help)", v));
         l.options.fault.fault = *fault;
         return {};
       }},
      {"--fault-count", numeric("--fault-count", 1000000,
                                [](CommandLine& l, std::uint64_t n) { l.options.fault.count = unsigned(n); })},
      {"--fault-delay-ms", numeric("--fault-delay-ms", 3600000,
                                   [](CommandLine& l, std::uint64_t n) { l.options.fault.delay = milliseconds(n); })},
      {"--stale-frames", numeric("--stale-frames", 1000,
                                 [](CommandLine& l, std::uint64_t n) { l.options.fault.stale_frames = unsigned(n); })},
      {"--split-size", numeric("--split-size", 1u << 20,
                               [](CommandLine& l, std::uint64_t n) { l.options.fault.split_size = std::max<std::uint64_t>(n, 1); })},
      {"--trickle-ms", numeric("--trickle-ms", 3600000,
                               [](CommandLine& l, std::uint64_t n) { l.options.fault.trickle_interval = milliseconds(n); })},
      {"--huge-bytes", numeric("--huge-bytes", 256u << 20,
                               [](CommandLine& l, std::uint64_t n) { l.options.fault.huge_bytes = n; })},
      {"--cert-dir", text([](CommandLine& l, const std::string& v) { l.options.cert_dir = v; })},
      {"--answer-bytes", numeric("--answer-bytes", 256u << 20,
                                 [](CommandLine& l, std::uint64_t n) { l.options.fault.answer_bytes = n; })},
      {"--usb-modules", numeric(
                            "--usb-modules", 16, [](CommandLine& l, std::uint64_t n) { l.usb.modules = unsigned(n); }, 1)},
      {"--usb-bus", numeric(
                        "--usb-bus", 127, [](CommandLine& l, std::uint64_t n) { l.usb.bus = std::uint8_t(n); }, 1)},
      {"--usb-port", numeric(
                         "--usb-port", 127, [](CommandLine& l, std::uint64_t n) { l.usb.port = std::uint8_t(n); }, 1)},
      {"--usb-packet-size", [](CommandLine& l, const std::string& v) -> std::expected<void, std::string> {
         // Compared as text, so "064" or "512 " is refused; 64 and 512 are the USB full-speed and
         // high-speed bulk packet sizes.
         if (v != "64" && v != "512") return std::unexpected("--usb-packet-size takes 64 (full speed) or 512 (high speed)");
         l.usb.packet_size = v == "64" ? 64 : 512;
         return {};
       }},
  };
  return table;
}

}  // namespace

// Scans left to right and stops at the first error, returning its message; when an option repeats,
// the later value wins because each setter overwrites its field.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "--no-beacon") {
      // Clears the beacon, but a later --beacon-* option recreates it with defaults: "--no-beacon
      // --beacon-port 9100" still sends beacons, while the reverse order sends none.
      line.options.beacon.reset();
    } else if (arg == "--allow-session-reuse") {
      line.options.device.refuse_reused_sessions = false;
    } else if (arg == "--drop-cccc-on-failure") {
      line.options.device.drop_cccc_on_failure = true;
    } else if (arg == "--usb") {
      line.usb.enabled = true;
    } else if (arg == "--usb-no-zlp") {
      line.usb.zero_length_packets = false;
    } else if (arg == "--") {
      // Everything after -- becomes the USB command, and the break keeps option-like words in it
      // from being parsed.
      line.usb.command.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
      if (line.usb.command.empty()) return std::unexpected("-- needs a command to run");
      break;
    } else if (const auto it = setters().find(arg); it != setters().end()) {
      // A value-taking option in the last position has no value to consume and is an error.
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
      // Beacon setters write through options.beacon, so it must exist before the setter runs.
      if (arg.starts_with("--beacon-") && !line.options.beacon) line.options.beacon = BeaconOptions{};
      // ++i consumes the value, so the loop resumes at the next option.
      if (auto set = it->second(line, args[++i]); !set) return std::unexpected(set.error());
    } else {
      return std::unexpected(fmt::format("unknown option '{}' (see --help)", arg));
    }
  }
  // A command given without --usb has no emulated bus to run against and is refused.
  if (!line.usb.command.empty() && !line.usb.enabled) return std::unexpected("a command after -- needs --usb");
  // Modules sit on consecutive ports starting at usb.port, so the last one is port + modules - 1,
  // which must not exceed 127: port 120 with 16 modules reaches 135 and is refused.
  if (line.usb.enabled && unsigned(line.usb.port) + line.usb.modules - 1 > 127) {
    return std::unexpected("--usb-port and --usb-modules go past port 127");
  }
  return line;
}

std::string help_text() {
  // Each fault name gets a leading space, so the "one of:" line reads as a space-separated list.
  std::string faults;
  for (const Fault fault : all_faults()) faults += fmt::format(" {}", name_of(fault));
  // The defaults in parentheses are literal text, so changing a default in the option types needs
  // the matching edit here; only the certificate directory and the fault list are filled in.
  return fmt::format(R"(tavik-simulator: a simulated SAT/MFE fiscal module on the network or USB (development only)

Usage: tavik-simulator [options]
       tavik-simulator --usb [options] [-- COMMAND [ARGS...]]

Network
  --address A              IPv4 address to serve and send beacons from (127.0.0.1)
  --port P                 TLS port; 0 picks a free one (9014)
  --beacon-target A        where beacons go (255.255.255.255; e.g. 127.0.0.1)
  --beacon-port P          beacon UDP port (9015)
  --beacon-period-ms N     time between beacons (1000)
  --no-beacon              send no beacons
  --cert-dir DIR           development certificates
                           ({})

USB (instead of the network; needs umockdev)
  --usb                    present the module on an emulated USB bus (umockdev), not on the network;
                           with "-- COMMAND ...", run that command against the bus and stop after it,
                           else run until Ctrl-C and print what a program needs to reach the bus
  --usb-modules N          this many modules, on consecutive ports with consecutive serials (1)
  --usb-bus B              bus number (1)
  --usb-port P             port of the first module (1)
  --usb-packet-size N      64 (full speed) or 512 (high speed) (64)
  --usb-no-zlp             the firmware sends no zero-length packet after an answer whose length
                           is a multiple of the packet size

Identity
  --serial S               serial number, 1 to 9 digits (900000123)
  --model M                model name in beacons, and the USB model (VortaMfe or Ombrix) (VortaMfe)
  --module-version V       version text in beacons (1.0.0)

Behaviour
  --heartbeat-interval N   seconds the HeartBeatPDV answer prescribes (30)
  --compression on|off|mirror
                           answer bodies compressed, plain, or as the request came (mirror)
  --activation-code C      start activated with this activation code (default: not activated)
  --cnpj D                 taxpayer CNPJ when started activated (11222333000181)
  --sign-ac S              start associated with this signAC value
  --emergency-code C       emergency activation code (87654321)
  --session-depth N        sessions ConsultarNumeroSessao can reach, 1-100 (1)
  --allow-session-reuse    do not refuse a session number used in the last 100 calls
  --block-after-wrong-codes N
                           block the device after N wrong activation codes (0: never)
  --drop-cccc-on-failure   five-field failure answers for EnviarDadosVenda, CancelarUltimaVenda,
                           AssociarAssinatura
  --long-command-ms N      AtivarSAT and AtualizarSoftwareSAT take N ms; meanwhile xx098 (0)

Faults
  --fault NAME             one of:{}
  --fault-count N          act only N times (0: always)
  --fault-delay-ms N       delay of the 'delay' fault, and of the second half of 'slow-zlib-bomb' (2000)
  --stale-frames N         frames sent before the answer by 'stale-frames' (3)
  --split-size N           bytes per write for 'split-writes' (7)
  --trickle-ms N           pause between the bytes of 'trickle' (1500)
  --huge-bytes N           size of the 'huge-answer' answer (6291456)
  --answer-bytes N         length of the 'packet-multiple' answers (0: the next multiple of 64)

Output
  --quiet                  do not log requests and answers
  --help                   this text

Exit status: 0 after Ctrl-C, 2 for any bad option, 1 when the module cannot
start (address or port taken, certificates unreadable, no umockdev); with a
command after --, the command's own status.
)",
                     default_cert_dir(), faults);
}

}  // namespace tavik::simulator
