// A host thread inside an export when the host unloads the library, at many
// moments of the call: checking and copying a large argument, compressing,
// framing and writing a large sale, waiting for an answer and decoding a
// large one, opening a connection, listening for beacons. Whatever the
// moment, dlclose returns within 3 s, the thread returns from the export
// (with the module's answer or the library's own error text), no thread of
// the library is left, and the process survives the unmapping of the
// library's code. Each unload runs in a child process of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_tcp/child_process.h"
#include "e2e_tcp/hand_loaded.h"
#include "e2e_tcp/module_log.h"
#include "private_network.h"
#include "taviksat/taviksat.h"

namespace tavik::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using simulator::Fault;
using simulator::FaultPlan;

// dlclose must return within this, whatever the library's threads were doing.
constexpr auto unload_limit = 3000ms;

// Text shaped like a sale (items with varying numbers), so that zlib works
// on it as on a real one rather than swallowing a run of one byte at once.
// A block of 1 MiB, repeated: zlib's window is far shorter than the block.
std::string sale_text(std::size_t bytes) {
  std::string block = "<CFe><infCFe versaoDadosEnt=\"0.08\">";
  std::uint32_t state = 20260101;
  for (unsigned item = 1; block.size() < (1u << 20); ++item) {
    state = state * 1103515245u + 12345u;
    block += "<det nItem=\"" + std::to_string(item) + "\"><prod><cProd>" + std::to_string(state) +
             "</cProd><xProd>ITEM " + std::to_string(state % 9973) + "</xProd><qCom>" +
             std::to_string(state % 97) + ".0000</qCom><vUnCom>" + std::to_string(state % 100000) +
             ".00</vUnCom></prod></det>";
  }
  std::string text;
  text.reserve(bytes + block.size());
  while (text.size() < bytes) text += block;
  text.resize(bytes);
  return text;
}

// A listener at address:9014 whose accept queue is full, so that a connect
// to it hears nothing back and waits for its time-out. Both sockets stay open.
bool fill_accept_queue(const char* address) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(9014);
  ::inet_pton(AF_INET, address, &at.sin_addr);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 0) != 0) return false;
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  return ::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

template <class F>
F* fn(const HandLoaded& library, const char* name) {
  auto* f = library.get<F>(name);
  if (f == nullptr) ADD_FAILURE() << "missing export " << name;
  return f;
}

// The start of a result text: copying a large answer whole would keep the
// host thread busy after the export returned, and hide when it did.
std::string text_of(const char* result) { return result == nullptr ? "NULL" : std::string(result, ::strnlen(result, 80)); }

// The JSON exports hand over an allocation the caller frees.
std::string json_of(const char* result) {
  const std::string text = text_of(result);
  std::free(const_cast<char*>(result));
  return text;
}

struct Surroundings {
  // A module at 127.0.0.2, chosen by address before the call, doing this;
  // no module at all when absent.
  std::optional<FaultPlan> module;
  bool beacons = false;
  bool compression = true;
  const char* silent_host = nullptr;  // an address whose accept queue is filled
};

// When the unload comes: a time after the call began, or a share of the
// time the same call takes when nothing stops it (measured in the same
// child just before), so that the moments fall in every step of the work
// however fast the machine is.
struct Moment {
  std::chrono::milliseconds after{0};
  int percent_of_call = 0;
  std::string text() const {
    return percent_of_call > 0 ? std::to_string(percent_of_call) + "pct" : std::to_string(after.count()) + "ms";
  }
};

struct CallKind {
  const char* name;
  Surroundings setup;
  // Made before the library is loaded: the argument of a large call.
  std::function<std::string()> argument;
  // The call, under the given session number (a module refuses one used before).
  std::function<std::string(const HandLoaded&, const std::string& argument, int session)> call;
  std::vector<Moment> moments;
};

struct MidCall {
  const CallKind* kind;
  Moment moment;
  friend void PrintTo(const MidCall& c, std::ostream* out) { *out << c.kind->name << " at " << c.moment.text(); }
};

// Across the steps of a large call: checking and copying the argument,
// encoding and compressing it, writing it, the answer and its decoding.
const std::vector<Moment> across_the_call = {{.percent_of_call = 2},  {.percent_of_call = 5},
                                             {.percent_of_call = 10}, {.percent_of_call = 20},
                                             {.percent_of_call = 35}, {.percent_of_call = 50},
                                             {.percent_of_call = 65}, {.percent_of_call = 80},
                                             {.percent_of_call = 90}, {.percent_of_call = 97}};
// Calls that wait (for an answer, a connect, beacons): soon after they
// began and well into the wait.
const std::vector<Moment> early_and_late = {{.after = 40ms}, {.after = 500ms}};

std::string send_sale(const HandLoaded& library, const std::string& sale, int session) {
  return text_of(fn<const char*(int, const char*, const char*)>(library, "EnviarDadosVenda")(session, "12345678",
                                                                                              sale.c_str()));
}

const std::vector<CallKind>& call_kinds() {
  static const std::vector<CallKind> kinds = {
      {"Sale24MiBCompressed", {.module = FaultPlan{}}, [] { return sale_text(24u << 20); }, send_sale,
       across_the_call},
      {"Sale100MiBPlain", {.module = FaultPlan{}, .compression = false}, [] { return sale_text(100u << 20); },
       send_sale, across_the_call},
      {"SaleWithoutAModule",
       {},
       [] { return sale_text(100u << 20); },
       send_sale,
       {{.percent_of_call = 10}, {.percent_of_call = 50}, {.percent_of_call = 90}}},
      {"AnswerDelayed",
       {.module = FaultPlan{.fault = Fault::Delay, .delay = 5s}},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int session) {
         return text_of(fn<const char*(int)>(library, "ConsultarSAT")(session));
       },
       early_and_late},
      {"LargeAnswerCompressed",
       {.module = FaultPlan{.fault = Fault::HugeAnswer, .huge_bytes = 8u << 20}},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int session) {
         return text_of(fn<const char*(int, const char*)>(library, "ExtrairLogs")(session, "12345678"));
       },
       {{.percent_of_call = 50}, {.percent_of_call = 90}, {.percent_of_call = 97}}},
      {"ZlibBombAnswer",
       {.module = FaultPlan{.fault = Fault::ZlibBomb}},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int session) {
         return text_of(fn<const char*(int)>(library, "ConsultarSAT")(session));
       },
       {{.percent_of_call = 50}, {.percent_of_call = 90}, {.percent_of_call = 97}}},
      {"MfeAnswerDelayed",
       {.module = FaultPlan{.fault = Fault::Delay, .delay = 5s}},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int session) {
         return text_of(fn<const char*(int, const char*)>(library, "ConsultarStatusOperacionalMFE")(session, "x"));
       },
       early_and_late},
      {"StatusAcLargeTexts",
       {},
       [] { return sale_text(40u << 20); },
       [](const HandLoaded& library, const std::string& text, int session) {
         return text_of(fn<const char*(int, const char*, const char*, const char*)>(library, "EnviarStatusAC")(
             session, text.c_str(), text.c_str(), text.c_str()));
       },
       {{.percent_of_call = 10}, {.percent_of_call = 50}, {.percent_of_call = 90}}},
      {"FilterByIpConnecting",
       {.module = std::nullopt, .silent_host = "127.0.0.5"},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int) {
         return std::to_string(fn<int(const char*)>(library, "FiltraMFEIp")("127.0.0.5"));
       },
       early_and_late},
      {"FilterBySerialListening",
       {},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int) {
         return std::to_string(fn<int(const char*)>(library, "FiltraMFENumSerie")("123456"));
       },
       early_and_late},
      {"ListingTcpModules",
       {.module = FaultPlan{}, .beacons = true},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int) {
         return json_of(fn<const char*()>(library, "ListAvailableMfeTcpAsJson")());
       },
       early_and_late},
      {"ListingUsbModules",
       {},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int) {
         return json_of(fn<const char*()>(library, "ListAvailableMfeUsbAsJson")());
       },
       {{.after = 1ms}, {.after = 10ms}}},
      {"DeviceInfoOpening",
       {},
       [] { return std::string(); },
       [](const HandLoaded& library, const std::string&, int) {
         fn<void()>(library, "HabilitarRedeBroadcast")();
         return json_of(fn<const char*()>(library, "GetDeviceInfoAsJson")());
       },
       early_and_late},
  };
  return kinds;
}

std::vector<MidCall> all_cases() {
  std::vector<MidCall> cases;
  for (const CallKind& kind : call_kinds()) {
    for (const auto moment : kind.moments) cases.push_back({&kind, moment});
  }
  return cases;
}

class UnloadMidCall : public ::testing::TestWithParam<MidCall> {};

TEST_P(UnloadMidCall, ReturnsPromptlyAndNoThreadIsLeftInTheLibrary) {
  TAVIK_REQUIRE_PRIVATE_NETWORK();
  const MidCall& c = GetParam();
  run_in_child([&] {
    const std::size_t threads_before = thread_count();  // a sanitizer may have its own
    const std::string argument = c.kind->argument();
    const Surroundings& setup = c.kind->setup;
    if (setup.silent_host != nullptr) {
      ASSERT_TRUE(fill_accept_queue(setup.silent_host));
    }
    ModuleLog module_log;
    std::unique_ptr<simulator::Simulator> module;
    if (setup.module) {
      module = start_module({.address = "127.0.0.2", .beacons = setup.beacons, .fault = *setup.module}, module_log);
      ASSERT_TRUE(module);
    }
    HandLoaded library;
    ::setenv("LOG_LEVEL_MFE", "info", 1);  // the large arguments stay out of the log
    ASSERT_TRUE(library.load());
    if (!setup.compression) fn<void()>(library, "DesabilitarProtocoloComprimido")();
    if (setup.module && !setup.beacons) {
      ASSERT_EQ(fn<int(const char*)>(library, "FiltraMFEIp")("127.0.0.2"), 0);
    }

    std::chrono::milliseconds moment = c.moment.after;
    if (c.moment.percent_of_call > 0) {
      const auto began = Clock::now();
      c.kind->call(library, argument, 7100);
      moment = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began) *
               c.moment.percent_of_call / 100;
    }

    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    std::string result;
    std::thread host([&] {
      calling = true;
      result = c.kind->call(library, argument, 7101);
      returned = true;
    });
    while (!calling) std::this_thread::yield();
    std::this_thread::sleep_for(moment);
    const bool ended_before = returned.load();

    const auto took = library.unload();
    const bool left_by_then = returned.load();
    // The release waited for the call to leave the library; a thread still
    // in its code would crash at its next instruction, now that the code is
    // unmapped.
    EXPECT_TRUE(left_by_then) << "the host thread was still inside the export when dlclose returned";
    host.join();
    module.reset();
    std::cout << c.kind->name << " unloaded at " << c.moment.text() << " (" << moment.count()
              << " ms): dlclose took " << took.count() << " ms; the call "
              << (ended_before ? "had ended" : left_by_then ? "ended during dlclose" : "ended after it")
              << " with " << result.substr(0, 40) << std::endl;
    EXPECT_LT(took, unload_limit) << "dlclose took " << took.count() << " ms";
    EXPECT_FALSE(library_mapped());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(thread_count(), threads_before) << "a library thread outlived the unload";
  }, std::chrono::seconds(90), LeakCheck::None);  // the library is unloaded in the scenario
}

INSTANTIATE_TEST_SUITE_P(AtManyMoments, UnloadMidCall, ::testing::ValuesIn(all_cases()), [](const auto& info) {
  return std::string(info.param.kind->name) + "_at_" + info.param.moment.text();
});

}  // namespace
}  // namespace tavik::e2e
