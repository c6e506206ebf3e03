#pragma once
// Beacons in a known order. Modules that beacon on their own make the order
// in which the library hears them a matter of chance; this script waits until
// the library opens its beacon socket (seen in /proc/net/udp), then sends its
// datagrams one after the other, twice, for every socket the library opens.
// The second round plays the modules' next beacons: hearing the first module
// again ends the library's listening, as it does with real modules.
#include <atomic>
#include <map>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/frame.h"

namespace tavik::e2e {

struct ScriptedDatagram {
  std::string from;  // the sender's address, which the library records
  codec::Bytes bytes;
};

// A module's beacon: an MFE Beacon frame whose body is SERIAL|MODEL|1.0.0.
codec::Bytes beacon_bytes(std::int32_t serial, const std::string& model = "VortaMfe");

class BeaconScript {
 public:
  explicit BeaconScript(std::vector<ScriptedDatagram> datagrams);
  // Modules beaconing on their own, all from the same moment: once the
  // library listens, a round of the datagrams every period, until destroyed.
  BeaconScript(std::vector<ScriptedDatagram> datagrams, std::chrono::milliseconds period);
  // Another script for each socket the library opens, in turn: the first
  // socket hears scripts[0] (twice, as above), the next scripts[1], and so
  // on round again.
  explicit BeaconScript(std::vector<std::vector<ScriptedDatagram>> scripts);
  ~BeaconScript();
  BeaconScript(const BeaconScript&) = delete;
  BeaconScript& operator=(const BeaconScript&) = delete;

  // How many listening sockets of the library got the script so far.
  std::size_t served() const { return served_.load(); }

 private:
  void run();

  std::vector<std::vector<ScriptedDatagram>> scripts_;
  std::optional<std::chrono::milliseconds> period_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> served_{0};
  std::thread thread_;
};

// The inode of the socket bound to UDP port 9015 in this network namespace.
std::optional<unsigned long> beacon_socket_inode();

}  // namespace tavik::e2e
