// Latency of ConsultarSAT through the real shared library over TLS on
// loopback, against the simulator, next to the floors the protocol itself
// sets, measured bare in the same run:
//
//   continuous mode: every call waits the liveness check's 10 ms, then makes
//   one TLS round trip. Floor: 10 ms + a bare OpenSSL round trip. Goal: the
//   call takes at most 1.05 times that.
//
//   per-request mode: every call connects by address, runs the liveness
//   check twice (after connecting and before the exchange), shakes hands and
//   makes the round trip. From the second call on the library resumes the
//   module's session. Two floors: 2 x 10 ms + a bare connect, full handshake
//   and round trip (the full-handshake floor), and 2 x 10 ms + a bare
//   connect, resumed handshake (OpenSSL's client with the session saved from
//   its previous connection to the same module) and round trip (the resumed
//   floor). Goal: at most 1 ms above the resumed floor; the ratio to the
//   full-handshake floor is printed too.
//
//   CPU time: the process's user + system time per call, continuous and per
//   request, taken in a child process that holds the library and nothing
//   else (the simulator runs in this one). Printed as info, next to the bare
//   client's own CPU time per round trip and per resumed connection.
//
//   a heartbeat storm: a module that prescribes a heartbeat interval of 0
//   makes the library's heartbeat ask for the connection again at once;
//   callers must still get their turn. Goal: the 90th percentile of a call
//   under the storm stays below 100 ms (the idle call is its baseline).
//
//   a read that times out: ConsultarSAT waits 2 s for its answer; against a
//   module that never answers, the call ends within 2.05 s.
//
// What the kernel makes of a 10 ms wait (a receive under SO_RCVTIMEO, a
// poll()) is printed as info: the library's floor is the protocol's 10 ms.
//
// The library uses the fixed TLS port 9014. Run as root and the benchmark
// enters a network namespace of its own, so nothing else on the machine can
// collide with it; otherwise the simulator binds 127.0.0.x:9014, which must
// be free. TAVIK_LIBRARY names another build of the library to measure.
//
// Output: one line per figure, "name value unit baseline ratio goal verdict";
// the exit status is 1 when a figure misses its goal or a call fails.
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "codec/frame.h"
#include "private_network.h"
#include "simulator/platform/socket.h"
#include "simulator/simulator.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int continuous_samples = 400;
constexpr int per_request_samples = 100;
constexpr int storm_samples = 100;
constexpr int timeout_samples = 3;
// The protocol's liveness check waits this long before every exchange.
constexpr double protocol_wait_ms = 10.0;
constexpr double continuous_goal_ratio = 1.05;
constexpr double per_request_goal_added_ms = 1.0;
constexpr int cpu_continuous_calls = 300;
constexpr int cpu_per_request_calls = 100;
constexpr double storm_goal_p90_ms = 100.0;
constexpr double timed_out_read_goal_ms = 2050.0;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "# %s\n", what);
  std::exit(1);
}

// ---- where the module lives ----

// The module's address: 127.0.0.2 in a private namespace, else the host's loopback.
std::string enter_network() {
  if (tavik::testing::enter_private_network()) return "127.0.0.2";
  std::fprintf(stderr, "# not root: using 127.0.0.1:9014 of this machine\n");
  return "127.0.0.1";
}

// ---- figures ----

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

double time_ms(const std::function<bool()>& once) {
  const auto start = Clock::now();
  const bool ok = once();
  const double took = Millis(Clock::now() - start).count();
  if (!ok) fail("a timed call failed");
  return took;
}

void print_header() { fmt::print("name value unit baseline ratio goal verdict\n"); }

void print_info(const std::string& name, double value) { fmt::print("{} {:.3f} ms - - - info\n", name, value); }

bool missed = false;

// A figure against its baseline; met decides the verdict.
void print_judged(const std::string& name, double value, double baseline, const std::string& goal, bool met) {
  if (!met) missed = true;
  if (baseline > 0) {
    fmt::print("{} {:.3f} ms {:.3f} {:.3f} {} {}\n", name, value, baseline, value / baseline, goal, met ? "ok" : "MISSED");
  } else {
    fmt::print("{} {:.3f} ms - - {} {}\n", name, value, goal, met ? "ok" : "MISSED");
  }
}


// ---- bare baselines ----

// What this system makes of a 10 ms wait on an idle connected TCP socket:
// one receive under a 10 ms SO_RCVTIMEO, and one poll() of 10 ms.
class IdleSocket {
 public:
  IdleSocket() {
    auto listener = simulator::platform::listen_tcp("127.0.0.1", 0);
    if (!listener) fail("cannot listen for the idle socket");
    auto port = simulator::platform::local_port(*listener);
    if (!port) fail("no port for the idle socket");
    auto client = simulator::platform::connect_tcp("127.0.0.1", *port);
    if (!client) fail("cannot connect the idle socket");
    listener_ = std::move(*listener);
    client_ = std::move(*client);
    const timeval timeout{0, 10'000};
    ::setsockopt(client_.native(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  bool receive_times_out() const {
    char byte = 0;
    return ::recv(client_.native(), &byte, 1, 0) < 0;
  }
  bool poll_times_out() const {
    pollfd waiting{client_.native(), POLLIN, 0};
    return ::poll(&waiting, 1, 10) == 0;
  }

 private:
  simulator::platform::Socket listener_;
  simulator::platform::Socket client_;
};

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The library's certificate check: the CA's signature must verify with the
// key the module presents.
int ca_signed_with_presented_key(X509_STORE_CTX* store, void* ca) {
  X509* presented = X509_STORE_CTX_get0_cert(store);
  EVP_PKEY* key = presented ? X509_get0_pubkey(presented) : nullptr;
  return key && X509_verify(static_cast<X509*>(ca), key) == 1 ? 1 : 0;
}

// A TLS client with OpenSSL alone, configured as the library's is.
class BareClient {
 public:
  explicit BareClient(std::string address) : address_(std::move(address)) {
    const std::string pem = read_file(TAVIK_DEV_CA_CERT);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    ca_ = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_ciphersuites(ctx_, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256");
    SSL_CTX_set1_groups_list(ctx_, "X25519:P-256:P-384");
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx_, &ca_signed_with_presented_key, ca_);
    if (!ca_ || !ctx_) fail("cannot set up the bare TLS client");
  }
  ~BareClient() {
    close();
    if (saved_) SSL_SESSION_free(saved_);
    SSL_CTX_free(ctx_);
    X509_free(ca_);
  }

  // A connection with a full handshake.
  bool open() { return connect(false) && SSL_session_reused(ssl_) == 0; }

  // A connection that resumes the session saved from the previous one to
  // this module (open it with open() once first).
  bool open_resumed() { return connect(true) && SSL_session_reused(ssl_) == 1; }

  // Ends the connection without a close notification, as the library does,
  // keeping its newest session (a TLS 1.3 ticket read with the last answer)
  // for open_resumed().
  void close() {
    if (ssl_) {
      if (SSL_SESSION* newest = SSL_get1_session(ssl_)) {
        if (saved_) SSL_SESSION_free(saved_);
        saved_ = newest;
      }
      SSL_set_shutdown(ssl_, SSL_SENT_SHUTDOWN);  // not a broken connection: its session stays resumable
      SSL_free(ssl_);
    }
    ssl_ = nullptr;
    socket_.close();
  }

  // One ConsultarSAT request written, its whole answer read and decoded.
  bool round_trip(std::int32_t session) {
    const codec::SatBody request{codec::SatFunction::ConsultarSAT, codec::Source::Lib, {session, {}}};
    auto frame = codec::sat::encode_frame(request, true);  // the library compresses by default
    if (!frame || SSL_write(ssl_, frame->data(), static_cast<int>(frame->size())) <= 0) return false;
    codec::Bytes buffer;
    std::uint8_t chunk[512];
    for (;;) {
      const int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.insert(buffer.end(), chunk, chunk + n);
      auto parsed = codec::sat::parse_frame_header(buffer);
      if (!parsed || parsed->rest.size() < parsed->header.content_size) continue;
      auto body = codec::sat::decode_frame_body(parsed->header, parsed->rest);
      return body && body->fields.num_session == session;
    }
  }

 private:
  bool connect(bool resume) {
    close();  // saves the previous connection's newest session
    if (resume && !saved_) return false;
    auto socket = simulator::platform::connect_tcp(address_, 9014);
    if (!socket) return false;
    socket_ = std::move(*socket);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, socket_.native());
    if (resume) SSL_set_session(ssl_, saved_);
    return SSL_connect(ssl_) == 1;
  }

  std::string address_;
  X509* ca_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  SSL_SESSION* saved_ = nullptr;
  simulator::platform::Socket socket_;
};

// ---- the library ----

struct Library {
  void* handle = nullptr;
  const char* (*consultar_sat)(int) = nullptr;
  int (*filtra_mfe_ip)(const char*) = nullptr;
  void (*desabilitar_conexao_continua)() = nullptr;
  void (*habilitar_conexao_continua)() = nullptr;

  template <class F>
  F symbol(const char* name) {
    void* found = ::dlsym(handle, name);
    if (!found) fail("missing export");
    return reinterpret_cast<F>(found);
  }
  void load() {
    ::unsetenv("LOG_LEVEL_MFE");  // no log: the figure is the library's own cost
    ::unsetenv("LOG_FILE_MFE");
    const char* other = std::getenv("TAVIK_LIBRARY");
    handle = ::dlopen(other && *other ? other : TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) fail("cannot load the library");
    consultar_sat = symbol<const char* (*)(int)>("ConsultarSAT");
    filtra_mfe_ip = symbol<int (*)(const char*)>("FiltraMFEIp");
    desabilitar_conexao_continua = symbol<void (*)()>("DesabilitarConexaoContinua");
    habilitar_conexao_continua = symbol<void (*)()>("HabilitarConexaoContinua");
  }
};

bool answered(const char* result, std::int32_t session) {
  return std::string(result).starts_with(codec::format_session_number(session) + "|08000|");
}

// User + system CPU time, in microseconds, of the process or of this thread.
double cpu_us(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// CPU time per call of whatever once does, for this thread.
double thread_cpu_us_per_call(int calls, const std::function<bool()>& once) {
  const double start = cpu_us(RUSAGE_THREAD);
  for (int i = 0; i < calls; ++i) {
    if (!once()) fail("a call timed for CPU failed");
  }
  return (cpu_us(RUSAGE_THREAD) - start) / calls;
}

// In a child process holding only the library: its CPU time per call,
// continuous and per request. Prints "continuous_us per_request_us".
[[noreturn]] void run_cpu_child(const std::string& address) {
  Library library;
  library.load();
  if (library.filtra_mfe_ip(address.c_str()) != 0) fail("the CPU child cannot open the module");
  std::int32_t session = 800000;
  auto call = [&] {
    ++session;
    return answered(library.consultar_sat(session), session);
  };
  for (int i = 0; i < 20; ++i) call();
  const double before_continuous = cpu_us(RUSAGE_SELF);
  for (int i = 0; i < cpu_continuous_calls; ++i) {
    if (!call()) fail("a continuous call failed");
  }
  const double continuous = (cpu_us(RUSAGE_SELF) - before_continuous) / cpu_continuous_calls;
  library.desabilitar_conexao_continua();
  call();  // the first connection of per-request mode may shake hands in full
  const double before_per_request = cpu_us(RUSAGE_SELF);
  for (int i = 0; i < cpu_per_request_calls; ++i) {
    if (!call()) fail("a per-request call failed");
  }
  const double per_request = (cpu_us(RUSAGE_SELF) - before_per_request) / cpu_per_request_calls;
  std::printf("%.1f %.1f\n", continuous, per_request);
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs run_cpu_child in a forked child; false when it failed.
bool cpu_in_child(const std::string& address, double& continuous_us, double& per_request_us) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return false;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    run_cpu_child(address);
  }
  ::close(pipe_ends[1]);
  FILE* out = ::fdopen(pipe_ends[0], "r");
  const bool read = std::fscanf(out, "%lf %lf", &continuous_us, &per_request_us) == 2;
  std::fclose(out);
  int status = 0;
  ::waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print_cpu(const std::string& name, double value) { fmt::print("{} {:.1f} us - - - info\n", name, value); }

// The storm, in a process of its own (the heartbeat's interval comes from the
// module it talks to and cannot be taken back): the idle call first, before
// the heartbeat's first beat 5 s after it starts, then the same call once the
// module has seen a few HeartBeatPDV in a row. Prints its report lines.
int run_storm(const std::string& address) {
  std::atomic<int> heartbeats{0};
  simulator::SimulatorOptions options;
  options.address = address;
  options.beacon.reset();
  options.device.heartbeat_interval_seconds = 0;
  options.device.refuse_reused_sessions = false;
  options.log = [&](std::string_view line) {
    if (line.find("<- HeartBeatPDV") != std::string_view::npos) ++heartbeats;
  };
  auto module = simulator::Simulator::start(std::move(options));
  if (!module) fail("the storm's simulator did not start");
  Library library;
  library.load();
  if (library.filtra_mfe_ip(address.c_str()) != 0) fail("the library cannot open the storm's module");
  std::int32_t session = 700000;
  auto call = [&] {
    ++session;
    return answered(library.consultar_sat(session), session);
  };
  std::vector<double> idle_ms, storm_ms;
  for (int i = 0; i < storm_samples && heartbeats.load() == 0; ++i) idle_ms.push_back(time_ms(call));
  const auto waiting_since = Clock::now();
  while (heartbeats.load() < 3) {
    if (Clock::now() - waiting_since > std::chrono::seconds(30)) fail("the heartbeat storm did not start");
    ::usleep(10'000);
  }
  // A lock that lets the heartbeat win makes calls take seconds; a minute of
  // them is enough to show it.
  const auto storm_start = Clock::now();
  for (int i = 0; i < storm_samples && Clock::now() - storm_start < std::chrono::seconds(60); ++i) {
    storm_ms.push_back(time_ms(call));
  }
  if (idle_ms.size() < 10) fail("too few idle calls before the heartbeat began");
  const double idle = percentile(idle_ms, 0.9);
  const double storm = percentile(storm_ms, 0.9);
  print_info("consultar_sat_idle_p90", idle);
  print_judged("consultar_sat_heartbeat_storm_p90", storm, idle, fmt::format("<{:.0f}ms", storm_goal_p90_ms),
               storm < storm_goal_p90_ms);
  print_info("consultar_sat_heartbeat_storm_max", *std::max_element(storm_ms.begin(), storm_ms.end()));
  std::fflush(stdout);
  std::_Exit(missed ? 1 : 0);  // the heartbeat ends with the process
}

// Runs the storm in a child and passes its lines on; the child is done
// before anything else is measured, so the two never compete.
bool storm_in_child(const std::string& address, std::string& lines) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return false;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    run_storm(address);
  }
  ::close(pipe_ends[1]);
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) lines.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  const std::string address = enter_network();
  simulator::platform::ignore_broken_pipe();
  std::string storm_lines;
  const bool storm_met = storm_in_child("127.0.0.3", storm_lines);

  simulator::SimulatorOptions options;
  options.address = address;
  options.beacon.reset();
  options.device.heartbeat_interval_seconds = 3600;  // one HeartBeatPDV at most
  options.device.refuse_reused_sessions = false;
  auto module = simulator::Simulator::start(std::move(options));
  if (!module) {
    std::fprintf(stderr, "# simulator: %s\n", module.error().c_str());
    return 1;
  }

  // Before this process loads the library: the child must hold it alone.
  double cpu_continuous_us = 0, cpu_per_request_us = 0;
  if (!cpu_in_child(address, cpu_continuous_us, cpu_per_request_us)) fail("the CPU child failed");

  std::int32_t session = 100000;
  IdleSocket idle;
  BareClient bare(address);
  if (!bare.open()) fail("bare TLS client cannot connect");
  Library library;
  library.load();
  if (library.filtra_mfe_ip(address.c_str()) != 0) fail("the library cannot open the module");
  for (int i = 0; i < 20; ++i) {
    bare.round_trip(++session);
    library.consultar_sat(++session);
  }

  // The figures are taken in turns, one of each per round, so that load on
  // the machine and the phase of the system timer weigh on all of them alike.
  std::vector<double> receive_wait_ms, poll_wait_ms, bare_ms, continuous_ms;
  for (int i = 0; i < continuous_samples; ++i) {
    receive_wait_ms.push_back(time_ms([&] { return idle.receive_times_out(); }));
    poll_wait_ms.push_back(time_ms([&] { return idle.poll_times_out(); }));
    bare_ms.push_back(time_ms([&] { return bare.round_trip(++session); }));
    continuous_ms.push_back(time_ms([&] {
      ++session;
      return answered(library.consultar_sat(session), session);
    }));
  }
  const double bare_round_trip = median(bare_ms);
  const double continuous = median(continuous_ms);

  // A module that never answers: the call ends after its 2 s read.
  std::vector<double> timed_out_ms;
  for (int i = 0; i < timeout_samples; ++i) {
    (*module)->set_fault({.fault = simulator::Fault::NeverAnswer, .count = 1});
    timed_out_ms.push_back(time_ms([&] { return std::string(library.consultar_sat(++session)) == "timeout"; }));
    ++session;
    if (!answered(library.consultar_sat(session), session)) fail("no answer after a timed-out call");
  }

  // The bare client's own CPU time, for scale.
  const double bare_cpu_round_trip_us = thread_cpu_us_per_call(100, [&] { return bare.round_trip(++session); });

  library.desabilitar_conexao_continua();
  std::vector<double> bare_open_ms, bare_resumed_ms, per_request_ms;
  for (int i = 0; i < per_request_samples; ++i) {
    bare_open_ms.push_back(time_ms([&] { return bare.open() && bare.round_trip(++session); }));
    bare_resumed_ms.push_back(time_ms([&] { return bare.open_resumed() && bare.round_trip(++session); }));
    per_request_ms.push_back(time_ms([&] {
      ++session;
      return answered(library.consultar_sat(session), session);
    }));
  }
  const double bare_cpu_resumed_us =
      thread_cpu_us_per_call(50, [&] { return bare.open_resumed() && bare.round_trip(++session); });
  const double bare_cpu_full_us = thread_cpu_us_per_call(20, [&] { return bare.open() && bare.round_trip(++session); });
  bare.close();
  const double bare_open_round_trip = median(bare_open_ms);
  const double bare_resumed_round_trip = median(bare_resumed_ms);
  const double per_request = median(per_request_ms);

  const double floor = protocol_wait_ms + bare_round_trip;
  const double per_request_full_floor = 2 * protocol_wait_ms + bare_open_round_trip;
  const double per_request_floor = 2 * protocol_wait_ms + bare_resumed_round_trip;
  const double timed_out = *std::max_element(timed_out_ms.begin(), timed_out_ms.end());
  print_header();
  print_info("kernel_so_rcvtimeo_10ms_wait", median(receive_wait_ms));
  print_info("kernel_poll_10ms_wait", median(poll_wait_ms));
  print_info("bare_tls_round_trip", bare_round_trip);
  print_info("bare_tls_connect_handshake_round_trip", bare_open_round_trip);
  print_info("bare_tls_connect_resumed_handshake_round_trip", bare_resumed_round_trip);
  print_judged("consultar_sat_continuous", continuous, floor, fmt::format("<={:.2f}x", continuous_goal_ratio),
               continuous <= continuous_goal_ratio * floor);
  print_info("consultar_sat_continuous_added", continuous - floor);
  print_judged("consultar_sat_per_request", per_request, per_request_floor,
               fmt::format("<=+{:.0f}ms", per_request_goal_added_ms),
               per_request <= per_request_floor + per_request_goal_added_ms);
  print_info("consultar_sat_per_request_added", per_request - per_request_floor);
  fmt::print("consultar_sat_per_request_vs_full_handshake_floor {:.3f} ms {:.3f} {:.3f} - info\n", per_request,
             per_request_full_floor, per_request / per_request_full_floor);
  print_cpu("cpu_per_call_continuous", cpu_continuous_us);
  print_cpu("cpu_per_call_per_request", cpu_per_request_us);
  print_cpu("bare_cpu_per_round_trip", bare_cpu_round_trip_us);
  print_cpu("bare_cpu_per_resumed_connection_round_trip", bare_cpu_resumed_us);
  print_cpu("bare_cpu_per_full_connection_round_trip", bare_cpu_full_us);
  print_judged("consultar_sat_timed_out_2s_read", timed_out, 0, fmt::format("<={:.0f}ms", timed_out_read_goal_ms),
               timed_out <= timed_out_read_goal_ms);
  fmt::print("{}", storm_lines);
  if (!storm_met) {
    missed = true;
    if (storm_lines.empty()) fmt::print("consultar_sat_heartbeat_storm_p90 - ms - - <{:.0f}ms MISSED\n", storm_goal_p90_ms);
  }
  std::fflush(stdout);
  // The library stays loaded to the end; its heartbeat ends with the process.
  std::_Exit(missed ? 1 : 0);
}
