// One exchange over USB as the library carries it out on the real libusb:
// writes split by their time-out, transfers that time out, the liveness
// check before each call, per-request mode, and the device going away and
// coming back.
#include "codec/frame.h"
#include "e2e_usb/e2e_usb_fixture.h"

namespace tavik::e2e_usb {
namespace {

class ExchangeTest : public UsbLibraryTest {};

TEST_F(ExchangeTest, WriteLargerThanOneTransferGoesOutInPieces) {
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  // The module takes 512 bytes of each transfer; the host's 100 ms time-out
  // ends it with those, and the library sends the rest in the next one.
  module.limit_out(512);
  TAVIK_EXPORT(DesabilitarProtocoloComprimido)();  // keeps the request as large as its text
  const std::string certificate(5000, 'C');
  const auto before = module.record();
  const std::string answer = TAVIK_EXPORT(ComunicarCertificadoICPBRASIL)(2, kActivationCode, certificate.c_str());
  EXPECT_TRUE(answer.starts_with("000002|05")) << answer;
  const auto after = module.record();
  EXPECT_GE(after.bulk_out_transfers - before.bulk_out_transfers, 10);
  EXPECT_GT(after.bulk_out_bytes - before.bulk_out_bytes, 5000u);
}

TEST_F(ExchangeTest, WriteThatTimesOutFailsTheCall) {
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  module.limit_out(0);  // takes nothing
  EXPECT_EQ(consult(2), "timeout");
  // The module may hold part of a request: the next call opens the device
  // anew, and is answered.
  module.limit_out(std::nullopt);
  EXPECT_EQ(consult(3), answered(3));
  EXPECT_EQ(module.record().opens, 2);
  EXPECT_EQ(log_.count("[TRACE]", "Exchange ended off a frame boundary, dropping the connection"), 1u);
}

TEST_F(ExchangeTest, ReadThatTimesOutEndsTheExchange) {
  auto& module = plug_module();
  simulator::FaultPlan silent;
  silent.fault = simulator::Fault::NeverAnswer;
  silent.count = 1;
  module.set_fault(silent);
  EXPECT_EQ(consult(1), "timeout");
  // ConsultarSAT waits two seconds for each read of its answer, in
  // transfers of 250 ms that libusb cancels when each times out empty.
  const auto reads = module.record().in_transfers;
  ASSERT_FALSE(reads.empty());
  std::chrono::milliseconds waited{0};
  for (auto t = reads.rbegin(); t != reads.rend() && t->status == -ENOENT; ++t) waited += t->took;
  EXPECT_EQ(reads.back().status, -ENOENT);
  EXPECT_GE(waited.count(), 1900);
  EXPECT_LT(waited.count(), 3000);
  EXPECT_EQ(consult(2), answered(2));
}

TEST_F(ExchangeTest, LivenessCheckDrainsPendingInput) {
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  // A stale answer for the very session of the next call, more than one
  // read long: taken as the answer unless the check discards it first.
  const codec::SatBody stale{codec::SatFunction::ConsultarSAT, codec::Source::Application,
                             {2, {"08000", "stale " + std::string(700, 's'), "", ""}}};
  auto frame = codec::sat::encode_frame(stale, false);
  ASSERT_TRUE(frame);
  module.inject(*frame);
  log_.mark();
  EXPECT_EQ(consult(2), answered(2));
  EXPECT_EQ(log_.count("[TRACE]", "Connection has no pending data"), 1u);
  EXPECT_EQ(log_.count("Connection is closed"), 0u);
}

TEST_F(ExchangeTest, UnplugAndReplugInContinuousModeRecoversOnTheNextCall) {
  auto& module = plug_module();
  ASSERT_EQ(consult(1), answered(1));
  const auto first_address = module.device().address;
  module.unplug();
  // Gone with nothing in its place: the call fails as with no device, and
  // the next one looks again.
  EXPECT_EQ(consult(2), disconnected(2));
  ASSERT_TRUE(module.plug());
  EXPECT_NE(module.device().address, first_address);
  EXPECT_EQ(consult(3), answered(3));
  EXPECT_EQ(consult(4), answered(4));
  EXPECT_EQ(module.record().opens, 1);  // the new device, opened once
  EXPECT_EQ(log_.count("[TRACE]", "Connection is closed, opening it"), 2u);
}

TEST_F(ExchangeTest, PerRequestModeOpensTheDeviceForEveryCall) {
  auto& module = plug_module();
  TAVIK_EXPORT(DesabilitarConexaoContinua)();
  for (int session : {1, 2, 3}) {
    EXPECT_EQ(consult(session), answered(session));
    EXPECT_EQ(settled(module).open_now, 0) << "closed after call " << session;
    EXPECT_EQ(module.record().claimed_now, 0) << "released after call " << session;
  }
  EXPECT_EQ(module.record().opens, 3);
  EXPECT_EQ(module.record().claims, 3);
  EXPECT_EQ(log_.count("[TRACE]", "Dropping USB connection"), 3u);
  EXPECT_EQ(log_.count("[INFO]", "Successfuly openned USB connection (hub: 1, port: 4)"), 3u);
  EXPECT_EQ(log_.count("[INFO]", "Disabling continuous connection"), 1u);
}

}  // namespace
}  // namespace tavik::e2e_usb
