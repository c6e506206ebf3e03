/*
 * Plays scripted beacons to the library. beacon_bytes encodes an MFE Beacon frame, and
 * beacon_socket_inode finds the socket bound to the beacon port in /proc/net/udp. Each constructor
 * starts a thread that opens one UDP sender per distinct source address, then polls for the
 * library's socket and sends it the script. The destructor sets stopping_ and joins, so the thread
 * ends after its current pass.
 */
#include "e2e_tcp/beacon_script.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "simulator/platform/socket.h"

namespace tavik::e2e {

codec::Bytes beacon_bytes(std::int32_t serial, const std::string& model) {
  const codec::MfeBody body{codec::MfeMessageType::Beacon, codec::Source::Broadcast, {serial, {model, "1.0.0"}}};
  // If encoding fails, the result is empty bytes rather than an error.
  return codec::mfe::encode_frame(body, false).value_or(codec::Bytes{});
}

std::optional<unsigned long> beacon_socket_inode() {
  // Lines: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    // A line that does not parse into all ten fields is skipped rather than ending the scan.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    if (local.ends_with(":2337")) return inode;  // port 9015
  }
  return std::nullopt;
}

// thread_ is declared last, so it is built after scripts_ and period_ are set; run reads both from
// its first step.
BeaconScript::BeaconScript(std::vector<ScriptedDatagram> datagrams)
    : scripts_{std::move(datagrams)}, thread_([this] { run(); }) {}

BeaconScript::BeaconScript(std::vector<ScriptedDatagram> datagrams, std::chrono::milliseconds period)
    : scripts_{std::move(datagrams)}, period_(period), thread_([this] { run(); }) {}

BeaconScript::BeaconScript(std::vector<std::vector<ScriptedDatagram>> scripts)
    : scripts_(std::move(scripts)), thread_([this] { run(); }) {}

BeaconScript::~BeaconScript() {
  stopping_ = true;
  thread_.join();
}

void BeaconScript::run() {
  // All senders are opened before any polling. One that cannot be opened fails the test and ends
  // run with nothing sent.
  std::map<std::string, simulator::platform::Socket> senders;
  for (const auto& script : scripts_) {
    for (const auto& datagram : script) {
      if (senders.contains(datagram.from)) continue;
      auto socket = simulator::platform::open_udp(datagram.from, 0, false);
      if (!socket) {
        ADD_FAILURE() << "cannot send from " << datagram.from << ": " << socket.error();
        return;
      }
      senders.emplace(datagram.from, std::move(*socket));
    }
  }
  std::optional<unsigned long> served_inode;
  while (!stopping_) {
    const auto inode = beacon_socket_inode();
    // Without a period, a socket that has already been served is left alone. With a period, the
    // same socket gets a round on every pass.
    if (!inode || (inode == served_inode && !period_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // served_ counts distinct inodes, and the script is picked by (served_-1) modulo the number of
    // scripts: with two scripts, the third socket gets scripts[0] again.
    if (inode != served_inode) ++served_;  // a socket not served before
    served_inode = inode;
    const auto& script = scripts_[(served_ - 1) % scripts_.size()];
    // Datagrams sent on loopback arrive in order, queued at the library's socket.
    for (int round = 0; round < (period_ ? 1 : 2); ++round) {
      for (const auto& datagram : script) {
        auto sent = simulator::platform::send_to(senders.at(datagram.from), "127.0.0.1", 9015, datagram.bytes);
        if (!sent) ADD_FAILURE() << "beacon from " << datagram.from << " not sent: " << sent.error();
      }
    }
    if (period_) std::this_thread::sleep_for(*period_);
  }
}

}  // namespace tavik::e2e
