// Every fault the USB module can show, through the shipped library on the
// system's libusb: the result text the host sees for the faulted call, and
// the next call answered once the module behaves again.
#include <chrono>
#include <thread>

#include "e2e_usb/e2e_usb_fixture.h"

namespace tavik::e2e_usb {
namespace {

using simulator::Fault;
using simulator::FaultPlan;
using std::chrono::milliseconds;

struct FaultCase {
  const char* name;
  Fault fault;
  std::function<void(FaultPlan&)> tune;
  // What ConsultarSAT gives while the fault acts; "answered", "timeout" or
  // "disconnected".
  std::string seen;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class UsbFaultTest : public UsbLibraryTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UsbFaultTest, HostSeesItsTextAndTheNextCallIsAnswered) {
  const auto& c = GetParam();
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  FaultPlan plan;
  plan.fault = c.fault;
  plan.count = 1;
  if (c.tune) c.tune(plan);
  module.set_fault(plan);
  // Only opening is refused: a connection already held would go on working.
  if (c.fault == Fault::OpenRefused) TAVIK_EXPORT(LimpaFiltrosMFE)();

  const std::string expected = c.seen == "answered"   ? answered(2)
                               : c.seen == "timeout" ? std::string("timeout")
                                                     : disconnected(2);
  EXPECT_EQ(consult(2), expected);
  // A module that went away comes back by itself, with a new address.
  for (int i = 0; i < 400 && !module.plugged(); ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(module.plugged());
  if (c.fault == Fault::OpenRefused) module.set_fault({});
  EXPECT_EQ(consult(3), answered(3));
  EXPECT_EQ(consult(4), answered(4));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbFaultTest,
    ::testing::Values(
        FaultCase{"Delay", Fault::Delay, [](FaultPlan& p) { p.delay = milliseconds(300); }, "answered"},
        FaultCase{"StaleFrames", Fault::StaleFrames, {}, "answered"},
        // Seven bytes per write: every piece ends its transfer with a short packet.
        FaultCase{"SplitOverManyPackets", Fault::SplitWrites, {}, "answered"},
        FaultCase{"PacketMultipleWithZlp", Fault::PacketMultiple, {}, "answered"},
        FaultCase{"StalledEndpoint", Fault::StalledEndpoint, {}, "timeout"},
        FaultCase{"DeviceLossMidExchange", Fault::DeviceLoss, [](FaultPlan& p) { p.delay = milliseconds(100); },
                  "timeout"},
        FaultCase{"ReplugAfterAnswering", Fault::Replug, {}, "answered"},
        FaultCase{"NeverAnswers", Fault::NeverAnswer, {}, "timeout"},
        FaultCase{"KernelDriverBound", Fault::KernelDriver, {}, "answered"},
        FaultCase{"OpenRefused", Fault::OpenRefused, [](FaultPlan& p) { p.delay = milliseconds(0); }, "disconnected"},
        FaultCase{"WrongCrc", Fault::WrongCrc, {}, "timeout"},
        FaultCase{"LongHeader", Fault::LongHeader, {}, "timeout"},
        FaultCase{"CloseMidBody", Fault::CloseMidBody, {}, "timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused open with the device in continuous use: the held handle goes on
// working, since only opening is refused.
TEST_F(UsbLibraryTest, RefusedOpenDoesNotTouchAHeldConnection) {
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  FaultPlan refused;
  refused.fault = Fault::OpenRefused;
  refused.delay = milliseconds(0);
  module.set_fault(refused);
  EXPECT_EQ(consult(2), answered(2));
  TAVIK_EXPORT(DesabilitarConexaoContinua)();
  EXPECT_EQ(consult(3), answered(3));  // released at its end
  EXPECT_EQ(consult(4), disconnected(4));
  module.set_fault({});
  EXPECT_EQ(consult(5), answered(5));
}

// What a failed MFE send logs: the error the real libusb gave, by kind.
TEST_F(UsbLibraryTest, RealLibusbErrorsReachTheLog) {
  struct Case {
    const char* name;
    Fault fault;  // None: the module takes nothing of the request
    const char* logged;
  };
  const Case cases[] = {
      {"time-out (of the write, 100 ms)", Fault::None, "Operation timed out"},
      {"stalled endpoint", Fault::StalledEndpoint, "Pipe error"},
      {"device gone", Fault::DeviceLoss, "No such device (it may have been disconnected)"},
  };
  int session = 100;
  for (const auto& c : cases) {
    TAVIK_EXPORT(LimpaFiltrosMFE)();
    modules_.clear();
    auto& module = plug_module();
    ++session;
    ASSERT_EQ(consult(session), answered(session)) << c.name;
    FaultPlan plan;
    plan.fault = c.fault;
    plan.count = 1;
    plan.delay = milliseconds(50);
    module.set_fault(plan);
    if (c.fault == Fault::None) module.limit_out(0);
    log_.mark();
    const std::string result = TAVIK_EXPORT(ConsultarStatusOperacionalMFE)(++session, kActivationCode);
    EXPECT_EQ(result, "timeout") << c.name;
    EXPECT_EQ(log_.count("[ERROR]", "Failed to send ConsultarStatusOperacionalMFE: ", c.logged), 1u)
        << c.name << "\n" << log_.text();
  }
}

}  // namespace
}  // namespace tavik::e2e_usb

namespace tavik::e2e_usb {
namespace {

// The module drops off the bus after taking a sale and before answering, and
// comes back with a new address: the sale's call fails, the next call
// reaches the module, and the point of sale learns from the last fiscal
// session that the sale was issued (the answer it never got).
TEST_F(UsbLibraryTest, ModuleLostMidSaleAndPluggedAgainIsReachedByTheNextCall) {
  auto& module = plug_module(1, 4, [](UsbModuleOptions& o) { o.device.ac_signature = std::string(342, 'Q') + "=="; });
  ASSERT_EQ(consult(1), answered(1));
  const auto first_address = module.device().address;
  FaultPlan loss;
  loss.fault = Fault::DeviceLoss;
  loss.count = 1;
  loss.delay = milliseconds(200);
  module.set_fault(loss);
  const std::string sale =
      "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ><signAC>" + std::string(342, 'Q') +
      "==</signAC><numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>11222333000181</CNPJ><IE>1</IE><IM>1</IM>"
      "<cRegTribISSQN>1</cRegTribISSQN><indRatISSQN>N</indRatISSQN></emit><dest/><det nItem=\"1\"><prod>"
      "<qCom>1</qCom><vUnCom>2.00</vUnCom></prod><imposto/></det><total/><pgto><MP><cMP>01</cMP><vMP>2.00</vMP>"
      "</MP></pgto></infCFe></CFe>";
  EXPECT_EQ(std::string(TAVIK_EXPORT(EnviarDadosVenda)(2, kActivationCode, sale.c_str())), "timeout");
  for (int i = 0; i < 400 && !module.plugged(); ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(module.plugged());
  EXPECT_NE(module.device().address, first_address);
  EXPECT_EQ(module.plugs(), 2);
  const std::string last = TAVIK_EXPORT(ConsultarUltimaSessaoFiscal)(3, kActivationCode);
  EXPECT_TRUE(last.starts_with("000002|06000|0000|Emitido com sucesso")) << last.substr(0, 80);
  const std::string next = TAVIK_EXPORT(EnviarDadosVenda)(4, kActivationCode, sale.c_str());
  EXPECT_TRUE(next.starts_with("000004|06000|0000|")) << next.substr(0, 80);
}

}  // namespace
}  // namespace tavik::e2e_usb
