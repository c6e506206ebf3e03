#pragma once
// Every export of the library with its C signature, for hosts that call them
// by name, in the order of the public header. Parameter letters: i = int,
// s = const char*. Result letters: t = result text, j = JSON text or NULL,
// i = int, f = int status (0 success, 1 failure), v = nothing.
//
// The SAT functions and the MFE exports come from the library's lists
// (codec/commands.h); only the library's own functions are listed here.
#include <array>
#include <cstddef>
#include <string_view>

#include "codec/commands.h"

namespace satcli {

struct ExportSignature {
  std::string_view name;
  char result;
  std::string_view parameters;
  std::string_view parameter_names;
};

namespace detail {

inline constexpr auto library_functions = std::to_array<ExportSignature>({
    {"GeraNumeroSessao", 'i', "", ""},
    {"VersaoLib", 't', "", ""},
    {"mfe_log_variaveis", 't', "", ""},
    {"HabilitarConexaoContinua", 'v', "", ""},
    {"DesabilitarConexaoContinua", 'v', "", ""},
    {"HabilitarProtocoloComprimido", 'v', "", ""},
    {"DesabilitarProtocoloComprimido", 'v', "", ""},
    {"HabilitarRedeBroadcast", 'v', "", ""},
    {"AbreSerialMFE", 'i', "", ""},
    {"FiltraMFENumSerie", 'f', "s", "numeroSerie"},
    {"FiltraMFEUsb", 'f', "ii", "hub porta"},
    {"FiltraMFEIp", 'f', "s", "ip"},
    {"LimpaFiltrosMFE", 'v', "", ""},
    {"GetDeviceInfoAsJson", 'j', "", ""},
    {"ListAvailableMfeUsbAsJson", 'j', "", ""},
    {"ListAvailableMfeTcpAsJson", 'j', "", ""},
});

// The MFE messages that have an export: those with parameters.
constexpr std::size_t exported_mfe_messages() {
  std::size_t count = 0;
  for (const auto& message : tavik::codec::mfe_messages) count += !message.parameter_types.empty();
  return count;
}

constexpr auto all_exports() {
  std::array<ExportSignature,
             tavik::codec::sat_functions.size() + exported_mfe_messages() + library_functions.size()>
      rows{};
  std::size_t next = 0;
  for (const auto& function : tavik::codec::sat_functions) {
    rows[next++] = {function.name, 't', function.parameter_types, function.parameter_names};
  }
  for (const auto& message : tavik::codec::mfe_messages) {
    if (message.parameter_types.empty()) continue;
    rows[next++] = {message.name, 't', message.parameter_types, message.parameter_names};
  }
  for (const auto& own : library_functions) rows[next++] = own;
  return rows;
}

}  // namespace detail

inline constexpr auto exports = detail::all_exports();

}  // namespace satcli
