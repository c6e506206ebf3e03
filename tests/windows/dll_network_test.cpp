// The real taviksat.dll under Windows (Wine) against the simulator running
// on this machine's loopback (started by run_with_simulator.sh): a full SAT
// exchange over TLS, and the heartbeat that HabilitarRedeBroadcast starts
// and FreeLibrary stops within a bound; a FreeLibrary while a host thread
// works on a large sale; and a process that ends while the heartbeat runs.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "windows/loaded_library.h"
#include "windows/log_file.h"

namespace {

using namespace tavik::windows_test;
using namespace std::chrono_literals;

// The heartbeat waits at most 5 seconds for its thread; the rest is margin.
constexpr auto unload_bound = 8000ms;

TEST(WindowsDllNetwork, ExchangesOverTlsAndStopsTheHeartbeatAtFreeLibrary) {
  const char* simulator_ip = std::getenv("TAVIK_TEST_SIMULATOR_IP");
  if (simulator_ip == nullptr) {
    // Under CI the network test must run, not pass by skipping.
    if (std::getenv("CI") != nullptr) GTEST_FAIL() << "no simulator (run through run_with_simulator.sh); CI is set";
    GTEST_SKIP() << "no simulator (run through run_with_simulator.sh)";
  }

  ScratchDirectory scratch(L"taviksat-network");
  // The device named by address: no beacon discovery needed.
  write_text_file(scratch.path() / L"mfe-config.ini",
                  std::string("[logging]\nlevel=trace\nfile=mfe.log\n[connection]\nip=") + simulator_ip +
                      "\n[protocol]\ncompression=true\n");
  const auto log = scratch.path() / L"mfe.log";

  LoadedLibrary dll;
  ASSERT_TRUE(dll.loaded()) << GetLastError();
  dll.function<void TAVIK_CALL()>("HabilitarRedeBroadcast")();
  ASSERT_TRUE(wait_for_log(log, "Starting HeartBeater thread", 10s)) << read_shared(log);

  const std::string answer = dll.function<const char* TAVIK_CALL(int)>("ConsultarSAT")(4321);
  EXPECT_EQ(answer.rfind("004321|08000|", 0), 0u) << answer << "\n" << read_shared(log);

  // The heartbeat reaches the module over its own probe and connection.
  EXPECT_TRUE(wait_for_log(log, "HeartBeatPDV received", 30s)) << read_shared(log);

  const auto took = dll.unload();
  EXPECT_LT(took, unload_bound);
  // Nothing keeps the library loaded: no thread of its own holds it.
  EXPECT_EQ(GetModuleHandleW(L"taviksat.dll"), nullptr);
  const std::string released = read_shared(log);
  EXPECT_NE(released.find("Clean closed HeartBeater thread"), std::string::npos) << released;
  EXPECT_NE(released.find("mfe: Releasing library resources."), std::string::npos);

  // Nothing of the library runs on: the process lives on and the log stays still.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(read_shared(log), released);
}

// Text shaped like a sale, so that zlib works on it as on a real one: a
// block of 1 MiB of items with varying numbers, repeated.
std::string sale_text(std::size_t bytes) {
  std::string block = "<CFe><infCFe versaoDadosEnt=\"0.08\">";
  std::uint32_t state = 20260101;
  for (unsigned item = 1; block.size() < (1u << 20); ++item) {
    state = state * 1103515245u + 12345u;
    block += "<det nItem=\"" + std::to_string(item) + "\"><prod><cProd>" + std::to_string(state) + "</cProd><vUnCom>" +
             std::to_string(state % 100000) + ".00</vUnCom></prod></det>";
  }
  std::string text;
  text.reserve(bytes + block.size());
  while (text.size() < bytes) text += block;
  text.resize(bytes);
  return text;
}

// A host thread inside EnviarDadosVenda with a 24 MiB sale, compressed, and
// FreeLibrary at several shares of the time the same call takes whole
// (checking the argument, compressing, writing, the answer): FreeLibrary
// returns within 3 s, the thread has returned, and the DLL is unmapped, not
// pinned.
TEST(WindowsDllNetwork, FreeLibraryWhileAHostThreadSendsALargeSale) {
  const char* simulator_ip = std::getenv("TAVIK_TEST_SIMULATOR_IP");
  if (simulator_ip == nullptr) {
    if (std::getenv("CI") != nullptr) GTEST_FAIL() << "no simulator (run through run_with_simulator.sh); CI is set";
    GTEST_SKIP() << "no simulator (run through run_with_simulator.sh)";
  }
  ScratchDirectory scratch(L"taviksat-unload-sale");
  write_text_file(scratch.path() / L"mfe-config.ini",
                  std::string("[logging]\nlevel=info\nfile=mfe.log\n[connection]\nmethod=Network\nip=") +
                      simulator_ip + "\n[protocol]\ncompression=true\n");
  const std::string sale = sale_text(24u << 20);
  int session = 5100;
  for (const int percent : {5, 30, 60, 90}) {
    LoadedLibrary dll;
    ASSERT_TRUE(dll.loaded()) << GetLastError();
    auto* send = dll.function<const char* TAVIK_CALL(int, const char*, const char*)>("EnviarDadosVenda");
    const auto began = std::chrono::steady_clock::now();
    send(session++, "12345678", sale.c_str());
    const auto whole = std::chrono::steady_clock::now() - began;

    std::atomic<bool> returned{false};
    std::string result;
    std::thread host([&, number = session++] {
      result = send(number, "12345678", sale.c_str());
      returned = true;
    });
    std::this_thread::sleep_for(whole * percent / 100);
    const auto took = dll.unload();
    EXPECT_TRUE(returned.load()) << percent << "%: the host thread was still inside the export";
    host.join();
    std::cout << "unloaded at " << percent << "% of " << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()
              << " ms: FreeLibrary took " << took.count() << " ms; the call gave " << result.substr(0, 40) << std::endl;
    EXPECT_LT(took, 3000ms) << percent << "%";
    EXPECT_EQ(GetModuleHandleW(L"taviksat.dll"), nullptr) << percent << "%: the DLL stayed mapped";
    std::this_thread::sleep_for(300ms);  // a thread in unmapped code would crash meanwhile
  }
}

// The child half of the next test: loads the library, starts the heartbeat
// and ends the process with the library still loaded. Disabled, so that only
// the parent runs it (by name), and no ordinary run reports it as skipped.
TEST(WindowsDllNetworkChild, DISABLED_StartsTheHeartbeatAndEndsTheProcess) {
  const char* directory = std::getenv("TAVIK_TEST_CHILD_DIRECTORY");
  ASSERT_NE(directory, nullptr) << "runs as the child of ProcessExitWithTheHeartbeatRunning";
  SetCurrentDirectoryA(directory);
  const HMODULE module = LoadLibraryW((program_directory() / L"taviksat.dll").c_str());
  ASSERT_NE(module, nullptr);
  reinterpret_cast<void(TAVIK_CALL*)()>(reinterpret_cast<void*>(GetProcAddress(module, "HabilitarRedeBroadcast")))();
  ASSERT_TRUE(wait_for_log("mfe.log", "Starting HeartBeater thread", 10s));
  std::this_thread::sleep_for(500ms);
  ExitProcess(0);
}

TEST(WindowsDllNetwork, ProcessExitWithTheHeartbeatRunningEndsPromptly) {
  ScratchDirectory scratch(L"taviksat-exit");
  write_text_file(scratch.path() / L"mfe-config.ini", "[logging]\nlevel=trace\nfile=mfe.log\n[connection]\nip=127.0.0.1\n");

  SetEnvironmentVariableW(L"TAVIK_TEST_CHILD_DIRECTORY", scratch.path().c_str());
  wchar_t program[MAX_PATH]{};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=WindowsDllNetworkChild.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableW(L"TAVIK_TEST_CHILD_DIRECTORY", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  // The heartbeat thread is gone by the time the library hears of the exit:
  // nothing is waited for, so the process ends at once.
  const DWORD waited = WaitForSingleObject(child.hProcess, 30000);
  DWORD exit_code = 1;
  GetExitCodeProcess(child.hProcess, &exit_code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child did not end";
  EXPECT_EQ(exit_code, 0u);

  const std::string log = read_shared(scratch.path() / L"mfe.log");
  const auto sat_line = log.find("dllsat: Releasing library resources.");
  const auto mfe_line = log.find("mfe: Releasing library resources.");
  ASSERT_NE(sat_line, std::string::npos) << log;
  ASSERT_NE(mfe_line, std::string::npos) << log;
  EXPECT_LT(sat_line, mfe_line);
  EXPECT_EQ(log.find("Failed to clean close"), std::string::npos) << log;
}

}  // namespace
