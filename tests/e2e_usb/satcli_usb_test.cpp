// satcli as a script runs it against simulated modules on the emulated USB
// bus: the real program and the shipped library in a child process (which
// finds the bus through UMOCKDEV_DIR and the preload library, inherited),
// the modules in this one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_usb/e2e_usb_fixture.h"
#include "host/program_run.h"

namespace tavik::e2e_usb {
namespace {

using tavik::testing::ProgramRun;

ProgramRun satcli(std::vector<std::string> args) {
  args.insert(args.begin(), {"--lib", TAVIK_LIBRARY_PATH});
  // The JSON texts are the caller's to free; satcli leaves them to the exit.
  return tavik::testing::run_program(TAVIK_SATCLI_PATH, args, tavik::testing::scratch_directory("satcli-usb"),
                                     {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
}

class SatcliOverUsb : public UsbLibraryTest {};

TEST_F(SatcliOverUsb, ListsChoosesAndCallsTheModules) {
  plug_module(1, 4, [](UsbModuleOptions& o) { o.device.serial = "400004"; });
  plug_module(1, 5, [](UsbModuleOptions& o) { o.device.serial = "500005"; });
  const ProgramRun run = satcli({"--fail-on-error", "ListAvailableMfeUsbAsJson", "--", "FiltraMFEUsb", "1", "5", "--",
                                 "ConsultarSAT", "100001", "--", "GetDeviceInfoAsJson"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto lines = run.out_lines();
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_NE(lines[0].find(R"json({"model":"Usb(VortaMfe)","bus":1,"port":4,"serial":"400004"})json"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(R"json({"model":"Usb(VortaMfe)","bus":1,"port":5,"serial":"500005"})json"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1], "FiltraMFEUsb: 0");
  EXPECT_EQ(lines[2], "ConsultarSAT: 100001|08000|SAT em Operação||");
  EXPECT_EQ(lines[3], R"json(GetDeviceInfoAsJson: {"model":"Usb(VortaMfe)","bus":1,"port":5,"serial":"500005"})json");
}

TEST_F(SatcliOverUsb, FailOnErrorStopsWhenNoModuleAnswers) {
  auto& module = plug_module(1, 4);
  module.unplug();
  const ProgramRun run = satcli({"--fail-on-error", "ConsultarSAT", "100002", "--", "ConsultarSAT", "100003"});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  const auto lines = run.out_lines();
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0], "ConsultarSAT: 100002|9999|SAT Desconectado");
  ASSERT_TRUE(module.plug());
}

}  // namespace
}  // namespace tavik::e2e_usb
