// How the simulated device's state moves from call to call.
#include <gtest/gtest.h>

#include "test_device.h"

namespace tavik::simulator::testing {
namespace {

using codec::SatFunction;

// Returns the first field, the answer code, or an empty string when the answer has no fields, so a
// missing code fails the comparison instead of throwing.
std::string code_of(const codec::SatFields& answer) { return answer.contents.empty() ? "" : answer.contents[0]; }

// Each test gets a fresh clock, an activated module built on that clock and a caller bound to the
// module. The members are initialised in declaration order, so the clock must come before the
// module and the module before the caller.
class DeviceState : public ::testing::Test {
 protected:
  FixedClock clock;
  FiscalModule module{activated_config(clock)};
  Caller call{module};

  // Field 1, the session, comes back as num_session rather than in contents, and contents starts
  // at field 2. So field n is contents[n - 2]: field 28 reads contents[26].
  std::string status_field(std::size_t number) {  // numbered as in the status table (1 = session)
    return call(SatFunction::ConsultarStatusOperacional, {kCode}).contents.at(number - 2);
  }
};

// Each step depends on the state the previous one left. A second block is refused as already
// blocked (16002), and the status field 28 goes from 2 back to 0 once unblocked.
TEST_F(DeviceState, BlockRefusesSalesUntilUnblocked) {
  EXPECT_EQ(code_of(call(SatFunction::BloquearSAT, {kCode})), "16000");
  EXPECT_EQ(status_field(28), "2");
  EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), "06006");
  EXPECT_EQ(code_of(call(SatFunction::BloquearSAT, {kCode})), "16002");
  EXPECT_EQ(code_of(call(SatFunction::DesbloquearSAT, {kCode})), "17000");
  EXPECT_EQ(status_field(28), "0");
  EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), "06000");
}

// The same module runs every case. Each unblock is refused, so set_block_state replaces the
// previous case's state directly. BySefaz and ForDeactivation refuse sales and cancellations alike
// and differ only in the unblock refusal.
TEST_F(DeviceState, BlockStatesSetBySefazOrTheDeviceMapToTheirRefusals) {
  struct Case {
    BlockState state;
    std::string sale, cancel, unblock;
  };
  for (const auto& c : {Case{BlockState::BySefaz, "06007", "07004", "17003"},
                        Case{BlockState::Autonomous, "06008", "07005", "17006"},
                        Case{BlockState::ForDeactivation, "06007", "07004", "17007"}}) {
    module.set_block_state(c.state);
    EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), c.sale);
    EXPECT_EQ(code_of(call(SatFunction::CancelarUltimaVenda, {kCode, "CFe1", ""})), c.cancel);
    EXPECT_EQ(code_of(call(SatFunction::DesbloquearSAT, {kCode})), c.unblock);
  }
}

// Type "1" changes the code given the current one, with the new code twice. Afterwards the old
// code is refused (10001) and the new one answers (10000).
TEST_F(DeviceState, ChangedActivationCodeReplacesTheOldOne) {
  EXPECT_EQ(code_of(call(SatFunction::TrocarCodigoDeAtivacao, {kCode, "1", "novo-codigo", "novo-codigo"})), "18000");
  EXPECT_EQ(code_of(call(SatFunction::ConsultarStatusOperacional, {kCode})), "10001");
  EXPECT_EQ(code_of(call(SatFunction::ConsultarStatusOperacional, {"novo-codigo"})), "10000");
  // The emergency code replaces a forgotten one.
  EXPECT_EQ(code_of(call(SatFunction::TrocarCodigoDeAtivacao, {"palpite", "2", "x1", "x1"})), "18002");
  // Under type "2" the first argument is checked as the emergency code: a wrong one gives 18002,
  // and this value is accepted.
  EXPECT_EQ(code_of(call(SatFunction::TrocarCodigoDeAtivacao, {"87654321", "2", "x1", "x1"})), "18000");
  EXPECT_EQ(code_of(call(SatFunction::ConsultarStatusOperacional, {"x1"})), "10000");
}

// A cancellation must name the last sale's key (07002 otherwise) and carry a usable cancellation
// document (07007 for an empty CFeCanc). A second cancellation of the same sale is refused again
// with 07002.
TEST_F(DeviceState, SaleThenCancelTakesTheNextNumberAndOnlyOnce) {
  const auto sale = call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()});
  ASSERT_EQ(code_of(sale), "06000");
  const std::string sale_key = sale.contents[7];
  EXPECT_EQ(code_of(call(SatFunction::CancelarUltimaVenda, {kCode, "CFe" + std::string(44, '1'),
                                                            cancellation_xml(sale_key)})),
            "07002");
  EXPECT_EQ(code_of(call(SatFunction::CancelarUltimaVenda, {kCode, sale_key, "<CFeCanc/>"})), "07007");

  const auto cancel = call(SatFunction::CancelarUltimaVenda, {kCode, sale_key, cancellation_xml(sale_key)});
  // A successful cancellation answers with 11 fields.
  ASSERT_EQ(cancel.contents.size(), 11u);
  EXPECT_EQ(cancel.contents[0], "07000");
  EXPECT_EQ(cancel.contents[1], "0000");
  EXPECT_EQ(cancel.contents[2], "Cupom cancelado com sucesso + conteudo CF-e-SAT cancelado");
  const std::string cancel_key = cancel.contents[7];
  EXPECT_NE(cancel_key, sale_key);
  // The key is "CFe" followed by 44 digits, and nCFe is six of them, starting 31 digits in. The
  // sale took 000001, so the cancellation takes 000002.
  EXPECT_EQ(cancel_key.substr(3 + 31, 6), "000002");  // nCFe within the key
  EXPECT_EQ(cancel.contents[8], "3.00");
  EXPECT_EQ(cancel.contents[9], "12345678909");
  const std::string document = base64_decode(cancel.contents[5]);
  EXPECT_NE(document.find("chCanc=\"" + sale_key + "\""), std::string::npos);

  EXPECT_EQ(code_of(call(SatFunction::CancelarUltimaVenda, {kCode, sale_key, cancellation_xml(sale_key)})), "07002");
  // Status field 21 holds the last CF-e key without its "CFe" prefix. The cancellation, not the
  // sale, is now the last.
  EXPECT_EQ(status_field(21), cancel_key.substr(3));
  const auto last_fiscal = call(SatFunction::ConsultarUltimaSessaoFiscal, {kCode});
  // The last fiscal session query repeats the cancellation's answer under the cancellation's own
  // session number.
  EXPECT_EQ(last_fiscal.num_session, cancel.num_session);
  EXPECT_EQ(last_fiscal.contents, cancel.contents);
}

// Point-of-sale programs compare VER_LAYOUT with the layout of their sales
// and refuse to sell when it is lower: it must be the version the device's
// own CF-e carry, in the table's two-digit form.
TEST_F(DeviceState, LayoutVersionIsThatOfTheIssuedCfe) {
  // Both the sale and its cancellation are checked, so the status field must agree with each kind
  // of document. Field 20 gives 0.08 with two digits before the point.
  const auto sale = call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()});
  ASSERT_EQ(code_of(sale), "06000");
  const std::string sale_document = base64_decode(sale.contents[5]);
  const auto cancel = call(SatFunction::CancelarUltimaVenda, {kCode, sale.contents[7], cancellation_xml(sale.contents[7])});
  ASSERT_EQ(code_of(cancel), "07000");
  const std::string cancel_document = base64_decode(cancel.contents[5]);
  for (const std::string* document : {&sale_document, &cancel_document}) {
    EXPECT_NE(document->find("<infCFe Id=\"CFe"), std::string::npos);
    EXPECT_NE(document->find(" versao=\"0.08\""), std::string::npos) << *document;
  }
  EXPECT_EQ(status_field(20), "00.08");
}

TEST_F(DeviceState, EndToEndTestTakesNoNumberFromTheSequence) {
  // The end-to-end test's CF-e number and the nCFe inside its key are both 000000.
  const auto test = call(SatFunction::TesteFimAFim, {kCode, sale_xml()});
  EXPECT_EQ(test.contents.at(6), "000000");
  EXPECT_EQ(test.contents.at(7).substr(3 + 31, 6), "000000");
  // After only a test, the last fiscal session query answers 19003, and the next real sale still
  // gets 000001.
  EXPECT_EQ(code_of(call(SatFunction::ConsultarUltimaSessaoFiscal, {kCode})), "19003");
  const auto sale = call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()});
  EXPECT_EQ(sale.contents.at(7).substr(3 + 31, 6), "000001");
}

TEST_F(DeviceState, ReusedSessionNumberIsRefusedWithItsOwnNumber) {
  // call.at sends under an explicit session number. Session 500 is now used.
  call.at(500, SatFunction::ConsultarSAT);
  const auto refused = call.at(500, SatFunction::EnviarDadosVenda, {kCode, sale_xml()});
  // The refusal keeps the number it refused as its own session and uses the 9999 CCCC.
  EXPECT_EQ(refused.num_session, 500);
  EXPECT_EQ(refused.contents, (std::vector<std::string>{"06097", "9999", "Número de sessão inválido", "", ""}));
  // The refused call leaves 500 taken, so a later function is refused too.
  EXPECT_EQ(code_of(call.at(500, SatFunction::ConsultarSAT)), "08097");
}

TEST_F(DeviceState, SessionNumbersAreReusableAfterAHundredOthers) {
  call.at(500, SatFunction::ConsultarSAT);
  // One hundred calls under other numbers make 500 usable again.
  for (int i = 0; i < 100; ++i) call(SatFunction::ConsultarSAT);
  EXPECT_EQ(code_of(call.at(500, SatFunction::ConsultarSAT)), "08000");
}

TEST_F(DeviceState, NumeroSessaoReturnsThePreviousAnswerUnderItsNumber) {
  // The stored answer comes back under its original number 123004, not under the query's 123005.
  const auto sale = call.at(123004, SatFunction::EnviarDadosVenda, {kCode, sale_xml()});
  const auto found = call.at(123005, SatFunction::ConsultarNumeroSessao, {kCode, "123004"});
  EXPECT_EQ(found.num_session, 123004);
  EXPECT_EQ(found.contents, sale.contents);
  // The previous session was itself a query, and older ones are out of reach.
  EXPECT_EQ(code_of(call.at(123006, SatFunction::ConsultarNumeroSessao, {kCode, "123005"})), "11003");
  // 123004 is now two sessions back, which the default store does not reach.
  EXPECT_EQ(code_of(call.at(123007, SatFunction::ConsultarNumeroSessao, {kCode, "123004"})), "11003");
}

// With a depth of 5, session 42 is still found three sessions later.
TEST(DeviceSessions, DeeperSessionStoreReachesOlderSessions) {
  auto config = activated_config();
  config.session_depth = 5;
  FiscalModule module(config);
  Caller call(module);
  const auto status = call.at(42, SatFunction::ConsultarSAT);
  call(SatFunction::ConsultarSAT);
  call(SatFunction::ConsultarSAT);
  const auto found = call(SatFunction::ConsultarNumeroSessao, {kCode, "42"});
  EXPECT_EQ(found.num_session, 42);
  EXPECT_EQ(found.contents, status.contents);
}

// This configuration starts unactivated. ICP-Brasil activation (type "2") first returns 04006 with
// a base64 certificate request in field 4. Sales are refused (06002) until a PEM-framed
// certificate arrives; plain text is refused with 05003. After that, sales wait for the AC
// signature.
TEST(DeviceActivation, IcpBrasilActivationCompletesWithTheCertificate) {
  DeviceConfig config;
  config.random_seed = 1;
  FiscalModule module(config);
  Caller call(module);
  const auto csr = call(SatFunction::AtivarSAT, {"2", kCode, kCnpj, "35"});
  ASSERT_EQ(csr.contents.size(), 5u);
  EXPECT_EQ(csr.contents[0], "04006");
  EXPECT_TRUE(base64_decode(csr.contents[4]).starts_with("-----BEGIN CERTIFICATE REQUEST-----"));
  EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), "06002");
  EXPECT_EQ(code_of(call(SatFunction::ComunicarCertificadoICPBRASIL, {kCode, "sem certificado"})), "05003");
  EXPECT_EQ(code_of(call(SatFunction::ComunicarCertificadoICPBRASIL,
                         {kCode, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"})),
            "05000");
  EXPECT_TRUE(module.snapshot().activated);
  // Sales now need the AC signature.
  EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), "06003");
  // The signing CNPJ argument is the software house's CNPJ followed by the taxpayer's.
  EXPECT_EQ(code_of(call(SatFunction::AssociarAssinatura, {kCode, std::string(kSoftwareHouse) + kCnpj, signature()})),
            "13000");
  EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), "06000");
}

// Every wrong code is refused with 16001. The third one blocks the device, and afterwards even the
// right code gets the wrong-codes block refusals for sales and cancellations.
TEST(DeviceActivation, WrongCodesBlockTheDeviceWhenConfigured) {
  auto config = activated_config();
  config.block_after_wrong_codes = 3;
  FiscalModule module(config);
  Caller call(module);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(code_of(call(SatFunction::BloquearSAT, {"errado"})), "16001");
  EXPECT_EQ(code_of(call(SatFunction::EnviarDadosVenda, {kCode, sale_xml()})), "06009");
  EXPECT_EQ(code_of(call(SatFunction::CancelarUltimaVenda, {kCode, "CFe1", ""})), "07006");
}

TEST(DeviceBusy, OtherCallsGetBusyWhileALongCommandRuns) {
  FixedClock clock;
  auto config = activated_config(clock);
  config.long_command_duration = std::chrono::milliseconds(60000);
  FiscalModule module(config);
  // Requests go straight to answer, as function, source and then session number with arguments.
  // The caller is not used here.
  const auto update =
      module.answer({SatFunction::AtualizarSoftwareSAT, codec::Source::Lib, {1, {kCode}}});
  EXPECT_EQ(update.takes, std::chrono::milliseconds(60000));
  // While the 60-second update runs, any other function is refused as busy, with the busy message
  // in field 2.
  EXPECT_EQ(module.answer({SatFunction::ConsultarSAT, codec::Source::Lib, {2, {}}}).fields.contents[0], "08098");
  EXPECT_EQ(module.answer({SatFunction::ConfigurarInterfaceDeRede, codec::Source::Lib, {3, {kCode, ""}}})
                .fields.contents[1],
            "SAT em processamento. Tente novamente");
  *clock.at += std::chrono::minutes(2);
  EXPECT_EQ(module.answer({SatFunction::ConsultarSAT, codec::Source::Lib, {4, {}}}).fields.contents[0], "08000");
}

TEST(DeviceNetwork, FixedAddressesShowPaddedInTheStatus) {
  FiscalModule module(activated_config());
  Caller call(module);
  const auto answer = call(SatFunction::ConfigurarInterfaceDeRede,
                           {kCode, "<config><tipoInter>ETHE</tipoInter><tipoLan>IPFIX</tipoLan><lanIP>192.168.1.20"
                                   "</lanIP><lanMask>255.255.255.0</lanMask><lanGW>192.168.1.1</lanGW></config>"});
  ASSERT_EQ(code_of(answer), "12000");
  const auto status = call(SatFunction::ConsultarStatusOperacional, {kCode}).contents;
  EXPECT_EQ(status.at(5), "IPFIX");
  EXPECT_EQ(status.at(6), "192.168.001.020");
  EXPECT_EQ(status.at(8), "255.255.255.000");
  EXPECT_EQ(status.at(9), "192.168.001.001");
  // An octet above 255 makes the configuration fail with 12002.
  EXPECT_EQ(code_of(call(SatFunction::ConfigurarInterfaceDeRede,
                         {kCode, "<config><tipoInter>ETHE</tipoInter><tipoLan>IPFIX</tipoLan><lanIP>300.1.1.1"
                                 "</lanIP><lanMask>255.0.0.0</lanMask><lanGW>1.1.1.1</lanGW></config>"})),
            "12002");
}

TEST(DeviceFailures, FiveFieldFormDropsCccc) {
  auto config = activated_config();
  config.drop_cccc_on_failure = true;
  FiscalModule module(config);
  Caller call(module);
  // With drop_cccc_on_failure the refusal has four fields (code, message and two empty ones)
  // instead of the five that carry a CCCC.
  EXPECT_EQ(call(SatFunction::EnviarDadosVenda, {"errado", sale_xml()}).contents,
            (std::vector<std::string>{"06001", "Código de ativação inválido", "", ""}));
}

}  // namespace
}  // namespace tavik::simulator::testing
