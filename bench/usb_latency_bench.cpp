// USB figures of the shipped library on the system's libusb, against a
// simulated module on the emulated bus (umockdev), next to floors measured in
// the same run on the same emulated module with libusb alone:
//  - ConsultarSAT in continuous mode against the same exchange made bare:
//    the liveness check's idle read (100 ms), the request, the answer read
//    in one transfer;
//  - an 8 MiB ExtrairLogs answer: its rate against that of the bare
//    exchange (idle read, request, the answer in one transfer).
// The program runs itself under umockdev's preload library.
#include <dlfcn.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/frame.h"
#include "simulator/usb/umockdev_preload.h"
#include "simulator/usb/usb_module.h"
#include "taviksat/taviksat.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

constexpr int calls_per_round = 15;
constexpr int rounds = 3;
constexpr double allowed_overhead_ms = 1.0;
constexpr int big_answer_runs = 5;
constexpr std::size_t big_answer_bytes = 8u << 20;
constexpr double wanted_rate_share = 0.9;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The module's device opened with libusb alone, as a program of its own would.
class BareDevice {
 public:
  BareDevice() {
    libusb_init(&context_);
    handle_ = libusb_open_device_with_vid_pid(context_, 0x2FE7, 0x0001);
    if (handle_ != nullptr && libusb_claim_interface(handle_, 1) != 0) {
      libusb_close(handle_);
      handle_ = nullptr;
    }
  }
  ~BareDevice() {
    if (handle_ != nullptr) {
      libusb_release_interface(handle_, 1);
      libusb_close(handle_);
    }
    libusb_exit(context_);
  }
  bool ok() const { return handle_ != nullptr; }

  static std::size_t report(const char* what, int rc) {
    std::fprintf(stderr, "usb_latency_bench: bare %s: %s\n", what, libusb_error_name(rc));
    return 0;
  }

  // The idle read, the request, then the answer as the protocol allows at
  // best: its first 512 bytes (the header), then in one transfer all that
  // its header says is still missing. Gives the answer's size, 0 on failure.
  std::size_t exchange(codec::Bytes request, std::vector<unsigned char>& buffer) {
    int moved = 0;
    unsigned char idle[512];
    if (int rc = libusb_bulk_transfer(handle_, 0x81, idle, sizeof idle, &moved, 100); rc != LIBUSB_ERROR_TIMEOUT) {
      return report("idle read", rc);
    }
    if (int rc = libusb_bulk_transfer(handle_, 0x02, request.data(), int(request.size()), &moved, 100); rc != 0) {
      return report("request", rc);
    }
    buffer.resize(std::max<std::size_t>(buffer.size(), 512));
    if (int rc = libusb_bulk_transfer(handle_, 0x81, buffer.data(), 512, &moved, 20000); rc != 0) {
      return report("answer's first read", rc);
    }
    const auto header = codec::sat::parse_frame_header(codec::ByteView(buffer.data(), std::size_t(moved)));
    if (!header) return report("answer's header", LIBUSB_ERROR_OTHER);
    const std::size_t header_size = std::size_t(moved) - header->rest.size();
    const std::size_t total = header_size + std::size_t(header->header.content_size);
    buffer.resize(std::max(buffer.size(), total + 64));
    for (std::size_t received = std::size_t(moved); received < total; received += std::size_t(moved)) {
      const int wanted = int((total - received + 63) / 64 * 64);
      if (int rc = libusb_bulk_transfer(handle_, 0x81, buffer.data() + received, wanted, &moved, 20000); rc != 0) {
        return report("answer read", rc);
      }
    }
    return total;
  }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

template <class Fn>
Fn* library_symbol(void* library, const char* name) {
  return reinterpret_cast<Fn*>(dlsym(library, name));
}

int fail(const char* why) {
  std::fprintf(stderr, "usb_latency_bench: %s\n", why);
  return 1;
}

}  // namespace

int main(int, char** argv) {
  if (!simulator::usb::under_umockdev_preload()) {
    std::fprintf(stderr, "%s\n", simulator::usb::reexec_under_umockdev_preload(argv).c_str());
    return 1;
  }
  auto testbed = simulator::usb::UsbTestbed::create();
  if (!testbed) return fail(testbed.error().c_str());
  simulator::usb::UsbModuleOptions options;
  options.device.activation_code = "12345678";
  options.device.refuse_reused_sessions = false;  // the floors replay one request
  options.device.compression = simulator::CompressionMode::Plain;
  options.port = 4;
  auto module = simulator::usb::UsbModule::start(**testbed, options);
  if (!module) return fail(module.error().c_str());

  void* library = dlopen(TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(dlerror());
  auto* consultar = library_symbol<decltype(ConsultarSAT)>(library, "ConsultarSAT");
  auto* extrair = library_symbol<decltype(ExtrairLogs)>(library, "ExtrairLogs");
  auto* drop = library_symbol<decltype(LimpaFiltrosMFE)>(library, "LimpaFiltrosMFE");
  auto* plain = library_symbol<decltype(DesabilitarProtocoloComprimido)>(library, "DesabilitarProtocoloComprimido");
  plain();

  // The request the library sends, rebuilt, and the answer's size on the wire.
  const std::string expected = "000001|08000|SAT em Operação||";
  if (expected != consultar(1)) return fail("the module did not answer over USB");
  const auto consult_request =
      codec::sat::encode_frame({codec::SatFunction::ConsultarSAT, codec::Source::Lib, {1, {}}}, false).value();
  const auto consult_answer =
      codec::sat::encode_frame(
          {codec::SatFunction::ConsultarSAT, codec::Source::Application, {1, {"08000", "SAT em Operação", "", ""}}},
          false)
          .value();

  std::vector<double> library_ms;
  std::vector<double> floor_ms;
  std::vector<unsigned char> buffer;
  int session = 2;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < calls_per_round; ++i) {
      const int number = session++;
      const auto start = Clock::now();
      const std::string answer = consultar(number);
      library_ms.push_back(ms_since(start));
      // Every timed call must be answered: one that fails fast would make the figure look good.
      if (!answer.starts_with(fmt::format("{:06}|08000|", number))) return fail("a timed call was not answered");
    }
    drop();  // gives the device back, so that the floor can claim it
    BareDevice bare;
    if (!bare.ok()) return fail("cannot open the module with libusb alone");
    for (int i = 0; i < calls_per_round; ++i) {
      const auto start = Clock::now();
      if (bare.exchange(consult_request, buffer) != consult_answer.size()) return fail("the bare exchange failed");
      floor_ms.push_back(ms_since(start));
    }
  }

  // The 8 MiB answer: ExtrairLogs with a log of that size.
  simulator::FaultPlan huge;
  huge.fault = simulator::Fault::HugeAnswer;
  huge.huge_bytes = big_answer_bytes;
  (*module)->set_fault(huge);
  const auto logs_request =
      codec::sat::encode_frame({codec::SatFunction::ExtrairLogs, codec::Source::Lib, {1, {"12345678"}}}, false).value();
  std::vector<double> library_rate;
  std::vector<double> bare_rate;
  std::size_t answer_bytes = 0;
  for (int run = 0; run < big_answer_runs; ++run) {
    const auto before = (*module)->record();
    const auto start = Clock::now();
    const std::string answer = extrair(session++, "12345678");
    const double took = ms_since(start);
    if (answer.find("|15000|") == std::string::npos) return fail("ExtrairLogs was not answered");
    const auto after = (*module)->record();
    answer_bytes = 0;
    for (std::size_t i = before.in_transfers.size(); i < after.in_transfers.size(); ++i) {
      answer_bytes += after.in_transfers[i].filled;
    }
    library_rate.push_back(double(answer_bytes) / took);
    drop();
    BareDevice bare;
    if (!bare.ok()) return fail("cannot open the module with libusb alone");
    const auto bare_start = Clock::now();
    const std::size_t bare_bytes = bare.exchange(logs_request, buffer);
    if (bare_bytes < big_answer_bytes) return fail("the bare 8 MiB exchange failed");
    bare_rate.push_back(double(bare_bytes) / ms_since(bare_start));
  }

  const double call = median(library_ms);
  const double floor = median(floor_ms);
  const double overhead = call - floor;
  const char* verdict = overhead <= allowed_overhead_ms ? "ok" : "MISSED";
  const double rate = median(library_rate) / 1024.0;  // KiB/ms = MiB/s roughly x1.024
  const double bare = median(bare_rate) / 1024.0;
  const double share = rate / bare;
  const char* rate_verdict = share >= wanted_rate_share ? "ok" : "MISSED";
  // Seven fields per line, as the benchmark report reads them.
  fmt::print("name value unit baseline ratio goal verdict\n");
  fmt::print("usb_consultar_sat_call_median {:.3f} ms {:.3f} {:.4f} <=floor+1ms {}\n", call, floor, call / floor,
             verdict);
  fmt::print("usb_library_overhead_per_call {:.3f} ms - - <=1ms {}\n", overhead, verdict);
  fmt::print("usb_extrair_logs_8MiB_rate {:.1f} MiB/s {:.1f} {:.3f} >=0.9 {}\n", rate * 1000.0 / 1024.0,
             bare * 1000.0 / 1024.0, share, rate_verdict);
  fmt::print("# 8 MiB answer: {} bytes on the wire\n", answer_bytes);
  return overhead <= allowed_overhead_ms && share >= wanted_rate_share ? 0 : 1;
}
