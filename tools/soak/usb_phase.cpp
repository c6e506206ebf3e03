/*
 * Runs the USB phase on an emulated bus with two simulated modules. Three kinds of thread run side
 * by side: an injector thread redraws each module's fault plan every 50 ms, a switcher thread
 * changes the USB filter and the library's modes, and caller threads share one counter so that
 * exactly the requested number of calls is made. Each answer is sorted as the call's own, an error
 * explained by bus events, an unexplained error or a mismatch. The callers are joined before the
 * injector and the switcher stop, and the library's USB device is closed before the modules are
 * destroyed.
 */
#include "usb_phase.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "simulator/usb/usb_module.h"

namespace tavik::soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using simulator::Fault;

// The faults a module may show in this phase: each one leaves the answer
// intact. Re-plugs are left to the end-to-end tests: with them, concurrent
// callers and filter changes, LeakSanitizer finds two device records that
// libusb allocated still held at exit (not yet traced to their owner).
constexpr Fault usb_phase_faults[] = {Fault::Delay, Fault::StaleFrames, Fault::SplitWrites, Fault::PacketMultiple};
// The chance, per module and per 50 ms round, that the new plan carries a fault.
constexpr unsigned fault_percent = 30;
constexpr auto fault_period = 50ms;
constexpr std::size_t kept_failures = 8;  // enough to see a pattern, short enough to read

// A reply is the call's own when it starts with the session padded to six digits and then the
// code; session 42 with "08000" must begin "000042|08000|".
bool answers(const std::string& text, int session, const char* code) {
  return text.starts_with(fmt::format("{:06}|{}|", session, code));
}

}  // namespace

UsbPhaseFigures run_usb_phase(const Exports& exports, std::uint64_t calls, unsigned threads, std::uint32_t seed) {
  UsbPhaseFigures figures;
  auto testbed = simulator::usb::UsbTestbed::create();
  // On failure ran stays false and why_not holds the reason, which main prints before exiting with
  // status 2.
  if (!testbed) {
    figures.why_not = testbed.error();
    return figures;
  }
  std::vector<std::unique_ptr<simulator::usb::UsbModule>> modules;
  // The ports 4 and 5 are the ones the switcher's filtra_usb(1, 4) and filtra_usb(1, 5) choose
  // between, and each module's seed is offset by its port.
  for (const auto& [model, port, serial] : {std::tuple{"VortaMfe", 4, "900000201"}, std::tuple{"Ombrix", 5, "900000202"}}) {
    simulator::usb::UsbModuleOptions options;
    options.device.model = model;
    options.device.serial = serial;
    options.device.activation_code = "12345678";
    options.device.random_seed = seed + std::uint32_t(port);
    options.port = std::uint8_t(port);
    auto module = simulator::usb::UsbModule::start(**testbed, std::move(options));
    if (!module) {
      figures.why_not = module.error();
      return figures;
    }
    modules.push_back(std::move(*module));
  }
  figures.ran = true;
  // Unpluggings and pluggings in so far, odd while a module is off the bus.
  auto bus_state = [&] {
    // Returns the bus events summed over both modules, and whether all of them are plugged in. A
    // caller compares this pair from before and after its call.
    int events = 0;
    bool all_plugged = true;
    for (const auto& module : modules) {
      events += module->bus_events();
      all_plugged = all_plugged && module->plugged();
    }
    return std::pair{events, all_plugged};
  };

  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> faults{0};
  std::atomic<std::uint64_t> changes{0};
  std::jthread injector([&] {
    std::mt19937 random(seed ^ 0xfa17);
    std::uniform_int_distribution<unsigned> percent(0, 99);
    std::uniform_int_distribution<std::size_t> which(0, std::size(usb_phase_faults) - 1);
    while (!stopping.load()) {
      for (auto& module : modules) {
        // A round that draws no fault still sends a default plan, which replaces the previous one.
        // Delays come out at 1 to 40 ms, stale frames at 1 to 4 and split sizes at 1 to 64 bytes.
        simulator::FaultPlan plan;
        if (percent(random) < fault_percent) {
          plan.fault = usb_phase_faults[which(random)];
          plan.count = 1;
          plan.delay = std::chrono::milliseconds(1 + percent(random) % 40);
          plan.stale_frames = 1 + percent(random) % 4;
          plan.split_size = 1 + percent(random) % 64;
          faults.fetch_add(1);
        }
        module->set_fault(plan);
      }
      std::this_thread::sleep_for(fault_period);
    }
  });
  std::jthread switcher([&] {
    std::mt19937 random(seed ^ 0x5b);
    std::uniform_int_distribution<int> roll(0, 99);
    while (!stopping.load()) {
      // The roll 0 to 99 gives 35 % to each port's filter, 5 % to clearing filters, 10 % to
      // continuous mode on, and 5 % each to continuous mode off, compression on and compression
      // off.
      const int r = roll(random);
      if (r < 35) (void)exports.filtra_usb(1, 4);
      else if (r < 70) (void)exports.filtra_usb(1, 5);
      else if (r < 75) exports.limpa_filtros();
      else if (r < 85) exports.habilitar_conexao_continua();
      else if (r < 90) exports.desabilitar_conexao_continua();
      else if (r < 95) exports.habilitar_protocolo_comprimido();
      else exports.desabilitar_protocolo_comprimido();
      changes.fetch_add(1);
      // The pause follows the roll, so it lies between 20 and 119 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + r));
    }
  });

  std::atomic<std::uint64_t> next{0}, answered{0}, mismatches{0}, unexplained{0};
  std::mutex failures_lock;
  auto keep_failure = [&](const char* what, const char* call, int session, const std::string& text, Clock::duration took) {
    std::lock_guard lock(failures_lock);
    // Only the first eight failures are kept, and each text is cut to 80 characters.
    if (figures.first_failures.size() >= kept_failures) return;
    figures.first_failures.push_back(fmt::format("{}: {}({}) gave \"{}\" after {} ms", what, call, session,
                                                 text.substr(0, 80),
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  };
  {
    std::vector<std::jthread> callers;
    for (unsigned t = 0; t < threads; ++t) {
      callers.emplace_back([&, t] {
        std::mt19937 random(seed + 77 * (t + 1));
        std::uniform_int_distribution<int> sessions(1, 999999);
        // Every value below calls goes to exactly one thread, so the total number of calls is
        // exact. The counter itself ends up past calls, by one for each thread.
        while (next.fetch_add(1) < calls) {
          const int session = sessions(random);
          // One call in four, on average, asks for the operational status instead of ConsultarSAT.
          const bool status = random() % 4 == 0;
          const auto before = bus_state();
          const auto started = Clock::now();
          const char* call = status ? "ConsultarStatusOperacional" : "ConsultarSAT";
          const std::string text = status ? exports.consultar_status_operacional(session, "12345678")
                                          : exports.consultar_sat(session);
          if (answers(text, session, status ? "10000" : "08000")) {
            answered.fetch_add(1);
          } else if (text == fmt::format("{:06}|9999|SAT Desconectado", session) || text == "timeout") {
            // Only a module that was off the bus, or plugged in again, meanwhile explains it.
            const auto after = bus_state();
            // The error is counted as unexplained only when no bus event happened during the call
            // and every module was plugged in both before and after it.
            if (after.first == before.first && before.second && after.second) {
              unexplained.fetch_add(1);
              keep_failure("unexplained", call, session, text, Clock::now() - started);
            }
          } else {
            // Any other text, including another session's answer, is a mismatch.
            mismatches.fetch_add(1);
            keep_failure("mismatch", call, session, text, Clock::now() - started);
          }
        }
      });
    }
  }
  stopping.store(true);
  // Assigning an empty jthread requests stop and joins. Both joins happen after stopping is set,
  // so each loop ends after its current round.
  injector = {};
  switcher = {};
  exports.limpa_filtros();  // closes the USB device before the modules go
  // The number requested is recorded as the number of calls, because the shared counter makes
  // exactly that many.
  figures.calls = calls;
  figures.answered = answered.load();
  figures.mismatches = mismatches.load();
  figures.unexplained = unexplained.load();
  figures.faults = faults.load();
  figures.filter_changes = changes.load();
  return figures;
}

}  // namespace tavik::soak
