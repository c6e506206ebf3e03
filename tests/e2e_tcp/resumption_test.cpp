// TLS session resumption through the real shared library in per-request
// mode, where every call opens a connection: the second call resumes, a
// module that refuses resumption or breaks it is still served, a session
// goes to no other module, a filter change starts afresh, and a full
// handshake after a resumed one still checks the module's key.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_tcp/beacon_script.h"
#include "e2e_tcp/child_process.h"
#include "e2e_tcp/library.h"
#include "e2e_tcp/module_log.h"
#include "private_network.h"

namespace tavik::e2e {
namespace {

using namespace std::chrono_literals;
using simulator::Fault;

std::string session_text(int session) { return codec::format_session_number(session); }

bool answered(const std::string& result, int session) { return result.starts_with(session_text(session) + "|08000|"); }

// How the connection that carried this call began at the module.
enum class Handshake { Full, Resumed, None };

Handshake handshake_of(const ModuleLog& log, int session) {
  const std::string peer = log.peer_of("<- ConsultarSAT " + session_text(session));
  if (peer.empty()) return Handshake::None;
  if (log.count("[" + peer + "] TLS session resumed") == 1) return Handshake::Resumed;
  if (log.count("[" + peer + "] full TLS handshake") == 1) return Handshake::Full;
  return Handshake::None;
}

// A module on 127.0.0.2 and the library opening it by address, per request.
struct PerRequest {
  PerRequest() : module(start_module({.address = "127.0.0.2"}, log)) {
    if (!module || !library.loaded()) return;
    library->DesabilitarConexaoContinua();
    opened = library->FiltraMFEIp("127.0.0.2") == 0;
  }
  // One ConsultarSAT; how its connection began, or None when unanswered.
  Handshake call() {
    ++session;
    if (!answered(library->ConsultarSAT(session), session)) return Handshake::None;
    return handshake_of(log, session);
  }
  ModuleLog log;
  std::unique_ptr<simulator::Simulator> module;
  Library library;
  bool opened = false;
  int session = 330000;
};

TEST(TlsResumption, ASecondPerRequestCallResumesTheSessionOfTheFirst) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    PerRequest till;
    ASSERT_TRUE(till.opened);
    EXPECT_EQ(till.call(), Handshake::Full);
    EXPECT_EQ(till.call(), Handshake::Resumed);
    // The resumed connection brought a new ticket for the next one.
    EXPECT_EQ(till.call(), Handshake::Resumed);
    EXPECT_TRUE(till.library.log_has("[DEBUG] kovo_base::connection::handle: Full TLS handshake with 127.0.0.2:9014"));
    EXPECT_TRUE(till.library.log_has("[DEBUG] kovo_base::connection::handle: TLS session resumed with 127.0.0.2:9014"));
  });
}

TEST(TlsResumption, AModuleThatRefusesResumptionAnswersEveryCallWithAFullHandshake) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    PerRequest till;
    ASSERT_TRUE(till.opened);
    EXPECT_EQ(till.call(), Handshake::Full);  // the library now holds a session
    till.module->set_fault({.fault = Fault::RefuseResumption});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(till.call(), Handshake::Full) << i;
    EXPECT_TRUE(till.library.log_has("Full TLS handshake with 127.0.0.2:9014: the module declined the session offered"));
    EXPECT_EQ(till.log.count("TLS session resumed"), 0u);
  });
}

TEST(TlsResumption, ABrokenResumptionAttemptFailsThatCallAtMostAndTheNextSucceeds) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    PerRequest till;
    ASSERT_TRUE(till.opened);
    EXPECT_EQ(till.call(), Handshake::Full);
    till.module->set_fault({.fault = Fault::BreakResumption});
    // The module breaks the handshake that offers the session: that call
    // may fail. It is the only one: the module is offered none again.
    ++till.session;
    const std::string broken = till.library->ConsultarSAT(till.session);
    EXPECT_TRUE(broken == "timeout" || answered(broken, till.session)) << broken;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(till.call(), Handshake::Full) << i;
    EXPECT_TRUE(till.library.log_has("Forgetting TLS sessions: the handshake with 127.0.0.2:9014 failed with a session offered"));
  });
}

TEST(TlsResumption, AfterAFilterChangeTheNextConnectionIsAFullHandshake) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    PerRequest till;
    ASSERT_TRUE(till.opened);
    EXPECT_EQ(till.call(), Handshake::Full);
    EXPECT_EQ(till.call(), Handshake::Resumed);
    // The same filter again is a change all the same.
    ASSERT_EQ(till.library->FiltraMFEIp("127.0.0.2"), 0);
    EXPECT_EQ(till.call(), Handshake::Full);
    EXPECT_EQ(till.call(), Handshake::Resumed);
    till.library->LimpaFiltrosMFE();
    ASSERT_EQ(till.library->FiltraMFEIp("127.0.0.2"), 0);
    EXPECT_EQ(till.call(), Handshake::Full);
    EXPECT_FALSE(till.library.log_has("declined the session offered"));
  });
}

TEST(TlsResumption, AFullHandshakeAfterAResumedOneStillRejectsAnotherKey) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  for (const Fault fault : {Fault::WrongCertificate, Fault::Impostor}) {
    SCOPED_TRACE(std::string(simulator::name_of(fault)));
    run_in_child([fault] {
      PerRequest till;
      ASSERT_TRUE(till.opened);
      EXPECT_EQ(till.call(), Handshake::Full);
      EXPECT_EQ(till.call(), Handshake::Resumed);
      // The same address, another key: the session offered cannot be
      // resumed there, and the full handshake refuses the key.
      till.module->set_fault({.fault = fault});
      ++till.session;
      EXPECT_EQ(std::string(till.library->ConsultarSAT(till.session)), "timeout");
      EXPECT_EQ(till.log.count("presenting the " + std::string(simulator::name_of(fault)) + " identity"), 1u);
      EXPECT_EQ(till.log.count("<- ConsultarSAT " + session_text(till.session)), 0u);
      if (fault == Fault::WrongCertificate) {
        EXPECT_TRUE(till.library.log_has("invalid peer certificate: BadSignature"));
      }
      till.module->set_fault({});
      EXPECT_EQ(till.call(), Handshake::Full);
    });
  }
}

TEST(TlsResumption, ASessionIsNeverOfferedToAnotherModuleAddress) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    // b issues no session and breaks any handshake that offers one: had the
    // library offered it a's, that call would fail.
    ModuleLog log_a, log_b;
    auto a = start_module({.address = "127.0.0.2"}, log_a);
    auto b = start_module({.address = "127.0.0.3", .fault = {.fault = Fault::BreakResumption}}, log_b);
    ASSERT_TRUE(a && b);
    // No filter: each opening discovers, and hears a and b in turn.
    const ScriptedDatagram beacon_a{"127.0.0.2", beacon_bytes(900000123)};
    const ScriptedDatagram beacon_b{"127.0.0.3", beacon_bytes(900000123)};
    BeaconScript beacons(std::vector<std::vector<ScriptedDatagram>>{{beacon_a}, {beacon_b}});
    Library library;
    ASSERT_TRUE(library.loaded());
    library->DesabilitarConexaoContinua();
    library->HabilitarRedeBroadcast();
    int session = 330500;
    for (int i = 0; i < 6; ++i) {
      ++session;
      EXPECT_TRUE(answered(library->ConsultarSAT(session), session)) << i;
    }
    EXPECT_FALSE(library.log_has("Failed to send ConsultarSAT"));
    EXPECT_GE(log_b.count("full TLS handshake"), 2u);
    EXPECT_EQ(log_b.count("TLS session resumed"), 0u);
    EXPECT_GE(log_a.count("TLS session resumed"), 1u);
  });
}

}  // namespace
}  // namespace tavik::e2e
