// A call that fails or whose answer comes late never spoils the next one:
// through the C interface of the real library, the next call gets its own
// answer, never the rest or the late answer of the call before.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "e2e_tcp/child_process.h"
#include "e2e_tcp/library.h"
#include "e2e_tcp/module_log.h"
#include "private_network.h"

namespace tavik::e2e {
namespace {

using namespace std::chrono_literals;
using simulator::Fault;
using simulator::FaultPlan;

constexpr const char* kCode = "12345678";

// The library, loaded and pointed at a module on 127.0.0.2 that has
// answered one call already, so that the connection is open and in use, and
// the heartbeat's first HeartBeatPDV (the next one follows an hour later):
// a heartbeat waiting for the connection would take any answer after a
// failed call, before the next call could.
struct ModuleInUse {
  ModuleLog log;
  std::unique_ptr<simulator::Simulator> module = start_module({.address = "127.0.0.2"}, log);
  Library library;

  bool ready() {
    if (!module || !library.loaded() || library->FiltraMFEIp("127.0.0.2") != 0) return false;
    if (!log.wait_for("-> 000000|3600", 1, 20s)) return false;
    return std::string(library->ConsultarSAT(220001)).starts_with("220001|08000|");
  }
};

TEST(NextCall, ALateSaleAnswerIsNotTheLastFiscalSessionsAnswer) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleInUse s;
    ASSERT_TRUE(s.ready());
    // The sale (refused: no fiscal session is stored) is answered after its
    // 8 s waiting time; the query that follows accepts any session number.
    s.module->set_fault({.fault = Fault::Delay, .count = 1, .delay = 8500ms});
    EXPECT_EQ(std::string(s.library->EnviarDadosVenda(2221, kCode, "<not-a-sale/>")), "timeout");
    const std::string last = s.library->ConsultarUltimaSessaoFiscal(2222, kCode);
    EXPECT_TRUE(last.starts_with("002222|19003|")) << last;
    EXPECT_TRUE(s.library.log_has("ConsultarUltimaSessaoFiscal received: 002222|19003|"));
  });
}

TEST(NextCall, ALateStatusAnswerIsNotTheLastFiscalSessionsAnswer) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleInUse s;
    ASSERT_TRUE(s.ready());
    s.module->set_fault({.fault = Fault::Delay, .count = 1, .delay = 2500ms});
    EXPECT_EQ(std::string(s.library->ConsultarStatusOperacional(2231, kCode)), "timeout");
    const std::string last = s.library->ConsultarUltimaSessaoFiscal(2232, kCode);
    EXPECT_TRUE(last.starts_with("002232|19003|")) << last;
  });
}

TEST(NextCall, AnAnswerUnderAnotherFunctionsCodeIsNotTaken) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleInUse s;
    ASSERT_TRUE(s.ready());
    // ConsultarSAT answered with its own session number, but coded as a sale.
    s.module->set_fault({.fault = Fault::WrongCode, .count = 1});
    EXPECT_EQ(std::string(s.library->ConsultarSAT(2241)), "timeout");
    EXPECT_TRUE(s.library.log_has("Rejecting response of another request: Body { code: EnviarDadosVenda"));
    EXPECT_EQ(std::string(s.library->ConsultarSAT(2242)), "002242|08000|SAT em Operação||");
  });
}

TEST(NextCall, AZlibBombArrivingSlowlyHitsOnlyItsOwnCall) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleInUse s;
    ASSERT_TRUE(s.ready());
    // Half the bomb, then the rest after the call's 2 s: the call ends with
    // a read time-out in the middle of the body, and the rest arrives while
    // the next call waits for its answer on that connection, if it is kept.
    s.module->set_fault({.fault = Fault::SlowZlibBomb, .count = 1, .delay = 2500ms, .zlib_bomb_bytes = 256u << 20});
    EXPECT_EQ(std::string(s.library->ConsultarStatusOperacional(187764, kCode)), "timeout");
    EXPECT_TRUE(s.library.log_has("Exchange ended off a frame boundary, dropping the connection"));
    const std::string produced = s.library->InformarProducaoMFE(311859, "a", "b", "c");
    EXPECT_TRUE(produced.starts_with("311859|20000|")) << produced.substr(0, 200);
  });
}

TEST(NextCall, AModuleTricklingItsAnswerHoldsTheCallLittleLongerThanItsWaitingTime) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  run_in_child([] {
    ModuleInUse s;
    ASSERT_TRUE(s.ready());
    // One byte every 1.5 s: every read gets a byte within ConsultarSAT's 2 s,
    // and the whole answer would take four minutes.
    s.module->set_fault({.fault = Fault::Trickle, .count = 1, .trickle_interval = 1500ms});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::string(s.library->ConsultarSAT(2251)), "timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(std::string(s.library->ConsultarSAT(2252)), "002252|08000|SAT em Operação||");
  });
}

}  // namespace
}  // namespace tavik::e2e
