#include "kovo_base/tcp/discovery.h"

#include "base/debug_text.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "kovo_base/logging.h"
#include "kovo_base/tcp/beacon_listener.h"
#include "kovo_base/tcp/network_settings.h"
#include "log/log.h"

namespace tavik::kovo_base::tcp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view discovery_target = "kovo_base::connection::tcp";

Result<std::unique_ptr<BeaconListener>> listen_for_beacons(const NetworkSettings& settings) {
  auto joined = BeaconListener::join(settings.beacon_port);
  Result<std::unique_ptr<BeaconListener>> listener =
      joined ? Result<std::unique_ptr<BeaconListener>>(std::move(*joined))
             : Result<std::unique_ptr<BeaconListener>>(std::unexpect, ConnectionError::io(joined.error()));
  return log_and_pass_on(std::move(listener), log::Level::Warn, "Failed to listen to UDP broadcast");
}

// The registered entry whose name the beacon gives, else the first entry.
TcpModelRef model_named(const std::vector<TcpModelRef>& models, std::string_view name) {
  const auto named = std::find_if(models.begin(), models.end(),
                                  [&](const TcpModelRef& entry) { return name_of(entry->model) == name; });
  return named != models.end() ? *named : models.front();
}

// Listens for the first beacon, at most the beacon time-out; then until the
// listening has lasted one beacon period (counted from the first beacon when
// none came within the first period: the modules have only just appeared),
// or until the module heard first beacons again, plus a margin, whichever
// comes first. Every module is listed once, by address and serial, in the
// order it was first heard.
void gather(BeaconListener& listener, const NetworkSettings& settings, const std::vector<TcpModelRef>& models,
            std::vector<Opener>& found) {
  const auto start = Clock::now();
  auto deadline = start + settings.beacon_receive_timeout;
  for (;;) {
    // Ends at the deadline, at the library's release (what was heard is
    // listed) and when the socket fails.
    auto heard = listener.next(deadline);
    if (!heard) return;
    if (heard->truncated) continue;  // no beacon fits in more than the buffer
    const std::string sender = heard->sender.ip_text();
    LOG_DEBUG(discovery_target, "Broad cast received from {}", sender);
    auto beacon = models.front()->parse_beacon(heard->bytes);
    if (!beacon) continue;
    const auto now = Clock::now();
    if (found.empty()) {
      const bool within_first_period = now <= start + settings.beacon_listen_window;
      deadline = (within_first_period ? start : now) + settings.beacon_listen_window;
    }
    const auto same = std::find_if(found.begin(), found.end(), [&](const Opener& known) {
      return known.ip == sender && known.serial == beacon->serial;
    });
    if (same == found.end()) {
      found.push_back(Opener{sender, std::move(beacon->serial), model_named(models, beacon->model)});
    } else if (same == found.begin()) {
      deadline = std::min(deadline, now + settings.beacon_repeat_margin);
    }
  }
}

}  // namespace

std::string Opener::debug() const {
  return fmt::format("Opener {{ info: <omitted>, ip: {}, serial: {} }}", debug_quoted(ip), debug_quoted(serial));
}

std::string debug(const std::vector<Opener>& openers) {
  std::string out = "[";
  for (std::size_t i = 0; i < openers.size(); ++i) {
    if (i > 0) out += ", ";
    out += openers[i].debug();
  }
  return out + "]";
}

Result<std::vector<Opener>> discover_tcp_devices() {
  std::vector<Opener> found;
  const std::vector<TcpModelRef> models = tcp_models();
  if (!models.empty()) {
    const NetworkSettings settings = network_settings();
    auto listener = listen_for_beacons(settings);
    if (!listener) return std::unexpected(std::move(listener.error()));
    gather(**listener, settings, models, found);
  }
  LOG_DEBUG(discovery_target, "All available devices list {}", debug(found));
  return found;
}

}  // namespace tavik::kovo_base::tcp
