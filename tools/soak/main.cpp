// tavik-soak: several threads call a random mix of SAT and MFE exports of the
// real libtaviksat.so against several simulated modules that inject random
// faults, while the heartbeat runs and another thread changes filters and
// modes. Checks that every result is the call's own answer or one of the
// library's error texts, that an error text comes only from an exchange the
// soak faulted, that enough exchanges got the module's answer, and that no
// call waits longer than its waiting time, and measures the resident memory.
// Exit status 0 when all holds, 1 on a mismatch, an unexplained error, too
// few answers, an overrun or memory growth, 2 on a setup failure, 77 when
// the process may not have a network namespace of its own (not root; under
// CI that is 1, since the soak must run there).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "call_mix.h"
#include "fault_injector.h"
#include "fault_ledger.h"
#include "library.h"
#include "mode_changer.h"
#include "private_network.h"
#include "resident_memory.h"
#include "soak_options.h"
#include "soak_report.h"
#ifdef TAVIK_SOAK_USB
#include "simulator/usb/umockdev_preload.h"
#include "usb_phase.h"
#endif

namespace {

using namespace tavik::soak;
using Clock = std::chrono::steady_clock;

// Growth allowed after warm-up over a run of at least kGrowthRunCalls calls.
constexpr std::uint64_t kGrowthLimit = 1u << 20;
constexpr std::uint64_t kGrowthRunCalls = 100000;

// The share of device exchanges that must get the module's answer under CI
// (or with --min-answered). With the default 30 % of faults a run answers
// about 75 to 85 % (the faults that break an exchange, the moments
// without a module); a library that failed every exchange, each failure
// passing for a faulted one, would stay far below.
constexpr unsigned kCiMinimumAnsweredPercent = 50;

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A private working directory: the library looks for its settings file in
// the current directory, and none must be found there.
bool enter_scratch_directory() {
  std::error_code error;
  const auto dir = std::filesystem::temp_directory_path(error) / ("tavik-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir, error);
  return !error && ::chdir(dir.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that the figures survive a sanitizer ending the process.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto options = parse_soak_options(argc, argv);
  if (!options) return 2;
#ifdef TAVIK_SOAK_USB
  // The USB phase's emulated bus needs umockdev's preload library in this process.
  if (options->usb_calls > 0 && !tavik::simulator::usb::under_umockdev_preload()) {
    std::fprintf(stderr, "tavik-soak: %s\n", tavik::simulator::usb::reexec_under_umockdev_preload(argv).c_str());
    return 2;
  }
#endif
  // Before any thread: the fixed ports 9014 and 9015 are then ours alone.
  if (!tavik::testing::enter_private_network()) {
    if (under_ci()) {
      std::fprintf(stderr, "tavik-soak: needs a network namespace of its own (run as root); CI is set: FAIL\n");
      return 1;
    }
    std::fprintf(stderr, "tavik-soak: needs a network namespace of its own (run as root); skipped\n");
    return 77;
  }
  if (!enter_scratch_directory()) {
    std::fprintf(stderr, "tavik-soak: no scratch directory\n");
    return 2;
  }
  ::unsetenv("LOG_LEVEL_MFE");
  ::unsetenv("LOG_FILE_MFE");
  if (!options->log_file.empty()) {
    ::setenv("LOG_LEVEL_MFE", "debug", 1);
    ::setenv("LOG_FILE_MFE", options->log_file.c_str(), 1);
  }
  const std::uint32_t seed =
      options->seed != 0 ? options->seed : static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
  std::printf("tavik-soak: %llu calls, %u threads, %u simulators, faults on %u%%, seed %u\n",
              static_cast<unsigned long long>(options->calls), options->threads, options->simulators,
              options->fault_percent, seed);

  // With --log the simulators' own account goes beside the library's log.
  const std::string simulator_log = options->log_file.empty() ? std::string() : options->log_file + ".simulators";
  auto injector = FaultInjector::start(options->simulators, options->fault_percent, seed, simulator_log);
  if (!injector) {
    std::fprintf(stderr, "tavik-soak: %s\n", injector.error().c_str());
    return 2;
  }
  std::string error;
  FaultLedger& ledger = (*injector)->ledger();
  std::unique_ptr<Library> library(Library::load(options->library, error));
  if (!library) {
    std::fprintf(stderr, "tavik-soak: %s: %s\n", options->library.c_str(), error.c_str());
    return 2;
  }
  const Exports& exports = library->exports();
#ifdef TAVIK_SOAK_USB
  // USB first: switching to the network is for good.
  if (options->usb_calls > 0) {
    const auto usb = run_usb_phase(exports, options->usb_calls, options->threads, seed);
    if (!usb.ran) {
      std::fprintf(stderr, "tavik-soak: no USB phase: %s\n", usb.why_not.c_str());
      return 2;
    }
    std::printf("usb phase: %llu calls, %llu answered, %llu faults injected, %llu filter and mode changes\n",
                static_cast<unsigned long long>(usb.calls), static_cast<unsigned long long>(usb.answered),
                static_cast<unsigned long long>(usb.faults), static_cast<unsigned long long>(usb.filter_changes));
    std::printf("usb mismatches: %llu\nusb unexplained errors: %llu\n", static_cast<unsigned long long>(usb.mismatches),
                static_cast<unsigned long long>(usb.unexplained));
    for (const auto& failure : usb.first_failures) std::printf("  %s\n", failure.c_str());
    if (usb.mismatches != 0 || usb.unexplained != 0) {
      std::printf("tavik-soak: FAIL (USB phase)\n");
      return 1;
    }
  }
#endif
  exports.habilitar_rede_broadcast();  // network mode and the heartbeat thread
  (void)exports.filtra_ip((*injector)->modules().front().ip.c_str());
  const std::uint64_t rss_start = resident_bytes();
  const std::uint64_t heap_start = heap_in_use_bytes();

  SoakReport report;
  std::atomic<std::uint64_t> next_call{0};
  std::atomic<std::uint64_t> rss_warm{0};
  std::atomic<std::uint64_t> heap_warm{0};
  const auto started = Clock::now();
  {
    ModeChanger modes(exports, (*injector)->modules(), ledger, seed ^ 0x5eed);
    std::vector<std::jthread> callers;
    for (unsigned t = 0; t < options->threads; ++t) {
      callers.emplace_back([&, t] {
        std::mt19937 random(seed + 1000 * (t + 1));
        for (std::uint64_t n; (n = next_call.fetch_add(1)) < options->calls;) {
          const CallResult result = make_random_call(exports, random, options->threads);
          bool faulted = false;
          if (result.exchange && result.outcome == Outcome::ErrorText) {
            faulted = ledger.settle(result.session, result.started, result.started + result.took,
                                    result.text.ends_with("|9999|SAT Desconectado"));
          } else if (result.exchange) {
            ledger.forget(result.session);
          }
          report.add(result, faulted);
          if (n + 1 == options->warmup_calls) {
            rss_warm.store(resident_bytes());
            heap_warm.store(heap_in_use_bytes());
          }
          if ((n + 1) % 10000 == 0) {
            std::printf("  %llu calls, resident %.2f MiB, heap in use %.2f MiB\n",
                        static_cast<unsigned long long>(n + 1), mib(resident_bytes()), mib(heap_in_use_bytes()));
          }
        }
      });
    }
    callers.clear();  // joins
    modes.stop();
    std::printf("filter and mode changes: %llu\n", static_cast<unsigned long long>(modes.changes()));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const std::uint64_t rss_end = resident_bytes();
  const std::uint64_t heap_end = heap_in_use_bytes();
  const std::uint64_t faults = ledger.faults_injected();
  const std::uint64_t failing_faults = ledger.failing_faults();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers the library stays loaded until exit.
  // ThreadSanitizer's atexit interceptor does not tie the library's exit
  // routine to the library, so after dlclose it would run at process exit
  // in unmapped code. LeakSanitizer, at exit, can name the library's frames
  // and reach its process-wide state only while it is mapped; the unload
  // itself is checked by the host unload tests.
  library->keep_loaded();
#else
  library.reset();  // unload: stops the heartbeat thread
#endif
  (*injector)->stop();

  report.print();
  const std::uint64_t calls = report.calls();
  const std::uint64_t warm = rss_warm.load() != 0 ? rss_warm.load() : rss_start;
  const std::int64_t growth = static_cast<std::int64_t>(rss_end) - static_cast<std::int64_t>(warm);
  std::printf("calls made:       %llu in %.1f s (%.2f ms per call, %.0f calls/s)\n",
              static_cast<unsigned long long>(calls), elapsed, 1000.0 * elapsed / static_cast<double>(calls),
              static_cast<double>(calls) / elapsed);
  std::printf("faults injected:  %llu (%llu of them may end an exchange in an error)\n",
              static_cast<unsigned long long>(faults), static_cast<unsigned long long>(failing_faults));
  const std::uint64_t exchanges = report.exchanges();
  const double answered_percent =
      exchanges == 0 ? 0.0 : 100.0 * static_cast<double>(report.answered()) / static_cast<double>(exchanges);
  std::printf("answered:         %llu of %llu device exchanges (%.1f %%)\n",
              static_cast<unsigned long long>(report.answered()), static_cast<unsigned long long>(exchanges),
              answered_percent);
  std::printf("unexplained errors: %llu (error texts from exchanges nothing faulted)\n",
              static_cast<unsigned long long>(report.unexplained_errors()));
  std::printf("mismatches:       %llu\n", static_cast<unsigned long long>(report.mismatches()));
  std::printf("overruns:         %llu\n", static_cast<unsigned long long>(report.overruns()));
  std::printf("resident memory:  start %.2f MiB, after %llu calls of warm-up %.2f MiB, end %.2f MiB\n",
              mib(rss_start), static_cast<unsigned long long>(options->warmup_calls), mib(warm), mib(rss_end));
  std::printf("heap in use:      start %.2f MiB, after warm-up %.2f MiB, end %.2f MiB\n", mib(heap_start),
              mib(heap_warm.load()), mib(heap_end));
  std::printf("growth after warm-up: %lld bytes over %llu calls (%.1f bytes per 1000 calls)\n",
              static_cast<long long>(growth), static_cast<unsigned long long>(calls - options->warmup_calls),
              1000.0 * static_cast<double>(growth) / static_cast<double>(calls - options->warmup_calls));

  bool ok = report.mismatches() == 0 && report.overruns() == 0 && report.unexplained_errors() == 0;
  const std::optional<unsigned> minimum_answered =
      options->minimum_answered_percent ? options->minimum_answered_percent
                                        : under_ci() ? std::optional(kCiMinimumAnsweredPercent) : std::nullopt;
  if (minimum_answered) {
    const bool enough = exchanges > 0 && answered_percent >= *minimum_answered;
    std::printf("answered share: %.1f %%, at least %u %% required: %s\n", answered_percent, *minimum_answered,
                enough ? "met" : "TOO FEW");
    ok = ok && enough;
  } else {
    std::printf("answered share: not judged (CI not set, no --min-answered)\n");
  }
  // Judged on the heap: resident memory also holds what the allocator keeps
  // for its per-thread arenas once threads (simulator connections, probes)
  // have come and gone, which settles only after tens of thousands of calls.
  const std::int64_t heap_growth = static_cast<std::int64_t>(heap_end) - static_cast<std::int64_t>(heap_warm.load());
  if (calls >= kGrowthRunCalls) {
    const bool bounded = heap_growth < static_cast<std::int64_t>(kGrowthLimit);
    std::printf("memory: heap grew %lld bytes after warm-up: %s (limit 1 MiB); resident grew %lld bytes\n",
                static_cast<long long>(heap_growth), bounded ? "bounded" : "GROWING", static_cast<long long>(growth));
    ok = ok && bounded;
  } else {
    std::printf("memory: not judged below %llu calls (use --long)\n",
                static_cast<unsigned long long>(kGrowthRunCalls));
  }
  std::printf("tavik-soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
