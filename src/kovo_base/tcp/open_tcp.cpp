/*
 * Chooses a fiscal module and opens a TLS connection to it. choose_device either builds an opener
 * from the filter's address alone or runs discovery and keeps the last module that matches.
 * connect_tcp turns that opener into a TLS stream checked against the model's CA certificate and
 * the module's IPv4 address, offering any cached session for the address and serial. open_tcp
 * chains the two and refuses a handle whose link already reports Closed.
 */
#include "kovo_base/tcp/open_tcp.h"

#include <fmt/format.h>

#include "kovo_base/ca_certificate/ca_certificate.h"
#include "kovo_base/tcp/cert_verifier.h"
#include "kovo_base/tcp/ipv4.h"
#include "kovo_base/tcp/network_settings.h"
#include "kovo_base/tcp/session_cache.h"
#include "kovo_base/tcp/tcp_handle.h"
#include "kovo_base/tcp/tls_config.h"
#include "log/log.h"
#include "platform/sockets.h"

namespace tavik::kovo_base::tcp {
namespace {

constexpr std::string_view handle_target = "kovo_base::connection::handle";
constexpr std::string_view undiscovered_serial = "NA";

ConnectionError tls_failure(const TlsError& error) { return ConnectionError::tcp(error.display()); }

}  // namespace

Result<std::optional<Opener>> choose_device(const DeviceFilter& filter,
                                            const std::function<Result<std::vector<Opener>>()>& discover) {
  // An address without a serial skips discovery: the module gets the serial "NA" and the first
  // registered model. With no model registered, the answer is no device rather than an error.
  if (filter.device_ip && !filter.device_serial) {
    const auto models = tcp_models();
    if (models.empty()) return std::optional<Opener>();
    return std::optional<Opener>(Opener{*filter.device_ip, std::string(undiscovered_serial), models.front()});
  }
  auto discovered = discover();
  if (!discovered) return std::unexpected(std::move(discovered.error()));
  std::optional<Opener> chosen;
  // Each filter that is set must match; with neither set, every candidate passes. For example,
  // discovered [A, B] with no filter chooses B.
  for (Opener& candidate : *discovered) {
    if (filter.device_serial && candidate.serial != *filter.device_serial) continue;
    if (filter.device_ip && candidate.ip != *filter.device_ip) continue;
    chosen = std::move(candidate);  // the one heard last wins
  }
  return chosen;
}

Result<connection::Handle> connect_tcp(const Opener& device) {
  auto address = parse_ipv4(device.ip);
  if (!address) return std::unexpected(ConnectionError::ip_parse(address.error()));

  // A certificate that fails to decode is reported as a general TLS error.
  auto pem = decode_pem(device.info->ca_certificate());
  if (!pem) return std::unexpected(tls_failure(TlsError::general("Failed to parse certificate file: " + pem.error())));
  // The verifier checks the presented certificate against this CA and against the module's IPv4
  // address as the server name.
  auto verifier = std::make_shared<const CertVerifier>(std::move(*pem), ServerName::ip_v4(*address));
  auto config = make_tls_config(verifier);
  if (!config) return std::unexpected(tls_failure(config.error()));
  const NetworkSettings settings = network_settings();
  const std::string ip = fmt::format("{}:{}", device.ip, settings.tls_port);
  // Only this module's own session, from a handshake that authenticated it.
  SessionKey key{ip, device.serial};
  SslSessionPtr offer = session_to_offer(key);
  auto stream = TlsStream::create(*config, ServerName::ip_v4(*address), std::move(key), std::move(offer));
  if (!stream) return std::unexpected(tls_failure(stream.error()));

  // Bounded by connect_timeout (10 s by default) instead of the system's own much longer bound.
  auto socket = platform::connect_tcp({*address, settings.tls_port}, settings.connect_timeout);
  if (!socket) return std::unexpected(ConnectionError::io(socket.error()));
  if (auto attached = (*stream)->attach(std::move(*socket)); !attached) {
    return std::unexpected(tls_failure(attached.error()));
  }
  return connection::Handle::tcp(std::make_unique<TcpHandle>(std::move(*stream), ip, device.serial, device.info));
}

Result<connection::Handle> open_tcp() {
  const DeviceFilter filter = current_device_filter();
  LOG_DEBUG(handle_target, "Searching TCP device with options: {}", filter.debug());
  // discover_tcp_devices is passed as the discover function, so choose_device can also be run with
  // any other source of openers.
  auto chosen = choose_device(filter, discover_tcp_devices);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen) {
    LOG_DEBUG(handle_target, "No TCP device found");
    return std::unexpected(ConnectionError::device_not_found());
  }
  auto handle = connect_tcp(**chosen);
  if (!handle) return handle;
  // A freshly connected handle whose link already reads as Closed is turned into a connection
  // error.
  auto state = handle->check_connection();
  if (!state) return std::unexpected(std::move(state.error()));
  if (*state == connection::LinkState::Closed) {
    LOG_TRACE(handle_target, "Failed to connect: {}", handle->debug());
    return std::unexpected(ConnectionError::connection());
  }
  LOG_TRACE(handle_target, "New TCP stream open: {}", handle->debug());
  return handle;
}

}  // namespace tavik::kovo_base::tcp
