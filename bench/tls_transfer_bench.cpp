// Large transfers through the real shared library over TLS on loopback, next
// to a bare OpenSSL client moving the same bytes to the same module in the
// same run:
//
//   upload: EnviarDadosVenda with a 24 MB sale (compression off). Baseline:
//   the bare client writes the very request frame the library sends and
//   reads the module's short answer. Goal: the library's rate is at least
//   0.9 times the bare rate.
//
//   download: ExtrairLogs answered with a 32 MiB frame. Baseline: the bare
//   client sends the same request and reads the same answer. Goal: at least
//   0.9 times the bare rate.
//
//   peak heap during the 24 MB sale: in a child process (this program run
//   again with --child-heap), VmHWM after the call against VmHWM before it,
//   the sale already built and the connection open. Goal: at most 3 times
//   the sale's size.
//
// The module is a canned one of this program: it presents the genuine
// module certificate, reads each request whole and answers at once from
// prepared frames, so that its own work is the same small share of both
// figures and the comparison is the two clients'. The library uses the fixed
// TLS port 9014: run as root and the benchmark enters a network namespace
// of its own; otherwise the module binds 127.0.0.1:9014, which must be
// free. TAVIK_LIBRARY names another build of the library to measure.
//
// Output: one line per figure, "name value unit baseline ratio goal verdict";
// the exit status is 1 when a figure misses its goal or a call fails.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "codec/frame.h"
#include "private_network.h"
#include "simulator/cert_dir.h"
#include "simulator/platform/socket.h"
#include "simulator/tls_contexts.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

constexpr std::size_t sale_bytes = 24'000'000;
constexpr std::size_t log_answer_bytes = std::size_t{32} << 20;
constexpr int rounds = 7;
constexpr double rate_goal = 0.9;
constexpr double heap_goal_times_sale = 3.0;
constexpr std::int32_t log_session = 424242;
const char* const activation_code = "12345678";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "# %s\n", what.c_str());
  std::exit(1);
}

std::string enter_network() {
  if (tavik::testing::enter_private_network()) return "127.0.0.2";
  std::fprintf(stderr, "# not root: using 127.0.0.1:9014 of this machine\n");
  return "127.0.0.1";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds_of(const std::function<bool()>& once) {
  const auto start = Clock::now();
  if (!once()) fail("a timed transfer failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A sale as a till writes it, many items long: XML with some accented text.
std::string sale_text() {
  std::string sale = R"(<CFe><infCFe versaoDadosEnt="0.08"><ide><CNPJ>16716114000172</CNPJ>)"
                     R"(<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide>)"
                     R"(<emit><CNPJ>11222333000181</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit><dest/>)";
  sale.reserve(sale_bytes + 4096);
  for (int item = 1; sale.size() < sale_bytes - 64; ++item) {
    sale += fmt::format(R"(<det nItem="{}"><prod><cProd>{:013}</cProd><xProd>Pão de queijo coração de maçã</xProd>)"
                        R"(<NCM>19059090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>4.50</vUnCom>)"
                        R"(<indRegra>A</indRegra></prod><imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN>)"
                        R"(</ICMSSN102></ICMS></imposto></det>)",
                        item, item);
  }
  sale += "</infCFe></CFe>";
  sale.resize(sale_bytes - 15, ' ');
  sale += "</infCFe></CFe>";
  return sale;
}

codec::Bytes sat_frame(codec::SatFunction code, codec::Source source, std::int32_t session,
                       std::vector<std::string> fields) {
  auto frame = codec::sat::encode_frame({code, source, {session, std::move(fields)}}, false);
  if (!frame) fail("cannot encode a frame");
  return std::move(*frame);
}

// ---- the canned module ----

// Reads each request whole and answers from prepared frames: EnviarDadosVenda
// with the refusal of an oversized sale, ExtrairLogs with the 32 MiB answer,
// ConsultarSAT with "em operação", HeartBeatPDV with an hour's interval.
class CannedModule {
 public:
  CannedModule(const std::string& address, codec::Bytes log_answer) : log_answer_(std::move(log_answer)) {
    auto contexts = simulator::TlsContexts::load(simulator::default_cert_dir());
    if (!contexts) fail("module certificates: " + contexts.error());
    contexts_ = std::make_unique<simulator::TlsContexts>(std::move(*contexts));
    auto listener = simulator::platform::listen_tcp(address, 9014);
    if (!listener) fail("the module cannot listen: " + listener.error());
    listener_ = std::move(*listener);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~CannedModule() {
    stopping_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection.socket.shutdown_both();
    for (auto& connection : connections_) connection.thread.join();
  }

 private:
  struct Connection {
    simulator::platform::Socket socket;
    std::thread thread;
  };

  void accept_loop() {
    while (!stopping_) {
      auto accepted = simulator::platform::accept_for(listener_, std::chrono::milliseconds(50));
      if (!accepted || !*accepted) continue;
      std::lock_guard lock(mutex_);
      Connection& connection = connections_.emplace_back();
      connection.socket = std::move((*accepted)->socket);
      connection.socket.set_no_delay();
      connection.thread = std::thread([this, &connection] { serve(connection.socket.native()); });
    }
  }

  // The frame's total size once its header is in, else 0.
  static std::size_t frame_size(const std::uint8_t* data, std::size_t size, bool& mfe) {
    static constexpr std::string_view end = "version:1.0\r\n\r\n\r\n";
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512));
    const std::size_t at = text.find(end);
    if (at == std::string_view::npos) return 0;
    const codec::ByteView header(data, at + end.size());
    if (auto sat = codec::sat::parse_frame_header(header)) {
      mfe = false;
      return header.size() + static_cast<std::size_t>(sat->header.content_size);
    }
    if (auto other = codec::mfe::parse_frame_header(header)) {
      mfe = true;
      return header.size() + static_cast<std::size_t>(other->header.content_size);
    }
    return 0;
  }

  void serve(int native) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(contexts_->for_fault(simulator::Fault::None)), SSL_free);
    SSL_set_fd(ssl.get(), native);
    if (SSL_accept(ssl.get()) != 1) return;
    std::vector<std::uint8_t> in(sale_bytes + (1u << 20));
    std::size_t held = 0;
    for (;;) {
      if (in.size() - held < (64u << 10)) in.resize(in.size() * 2);
      std::size_t got = 0;
      if (SSL_read_ex(ssl.get(), in.data() + held, std::min<std::size_t>(in.size() - held, 1u << 20), &got) != 1) return;
      held += got;
      bool mfe = false;
      const std::size_t size = frame_size(in.data(), held, mfe);
      if (size == 0 || held < size) continue;
      if (!answer(ssl.get(), in.data(), size, mfe)) return;
      std::memmove(in.data(), in.data() + size, held - size);
      held -= size;
    }
  }

  bool answer(SSL* ssl, const std::uint8_t* frame, std::size_t size, bool mfe) {
    const std::string_view text(reinterpret_cast<const char*>(frame), size);
    const std::size_t body = text.find("version:1.0\r\n\r\n\r\n") + 17;
    const auto session = static_cast<std::int32_t>(std::strtol(text.data() + body, nullptr, 10));
    codec::Bytes reply;
    if (mfe) {
      auto beat = codec::mfe::encode_frame(
          {codec::MfeMessageType::HeartBeatPDV, codec::Source::Application, {0, {"3600"}}}, false);
      reply = beat.value_or(codec::Bytes{});
    } else if (text.find("code:ExtrairLogs\r\n") != std::string_view::npos) {
      std::size_t written = 0;
      return SSL_write_ex(ssl, log_answer_.data(), log_answer_.size(), &written) == 1;
    } else if (text.find("code:EnviarDadosVenda\r\n") != std::string_view::npos) {
      reply = sat_frame(codec::SatFunction::EnviarDadosVenda, codec::Source::Application, session,
                        {"06005", "Tamanho do CF-e-SAT superior a 1.500KB", "", ""});
    } else {
      reply = sat_frame(codec::SatFunction::ConsultarSAT, codec::Source::Application, session,
                        {"08000", "SAT em Operação", "", ""});
    }
    std::size_t written = 0;
    return SSL_write_ex(ssl, reply.data(), reply.size(), &written) == 1;
  }

  codec::Bytes log_answer_;
  std::unique_ptr<simulator::TlsContexts> contexts_;
  simulator::platform::Socket listener_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<Connection> connections_;
  std::thread acceptor_;
};

// ---- the bare client ----

int accept_any_key(X509_STORE_CTX*, void*) { return 1; }

class BareClient {
 public:
  explicit BareClient(const std::string& address) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx_, &accept_any_key, nullptr);
    auto socket = simulator::platform::connect_tcp(address, 9014);
    if (!socket) fail("bare client cannot connect");
    socket_ = std::move(*socket);
    socket_.set_no_delay();
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, socket_.native());
    if (SSL_connect(ssl_) != 1) fail("bare client handshake failed");
    buffer_.resize(log_answer_bytes + (1u << 20));
  }
  ~BareClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }

  // Writes the frame in one call and reads one whole answer; its size. With
  // fresh, the answer goes to memory allocated for it, as a caller that
  // keeps each answer needs.
  std::size_t exchange(const codec::Bytes& request, bool fresh = false) {
    if (fresh) {
      fresh_.reset(new std::uint8_t[log_answer_bytes + (1u << 20)]);  // not touched before the reads
    }
    std::uint8_t* into = fresh ? fresh_.get() : buffer_.data();
    const std::size_t room = log_answer_bytes + (1u << 20);
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, request.data(), request.size(), &written) != 1) fail("bare write failed");
    std::size_t held = 0;
    std::size_t size = 0;
    for (;;) {
      std::size_t got = 0;
      if (SSL_read_ex(ssl_, into + held, room - held, &got) != 1) fail("bare read failed");
      held += got;
      if (size == 0) {
        const std::string_view text(reinterpret_cast<const char*>(into), std::min<std::size_t>(held, 512));
        const std::size_t end = text.find("version:1.0\r\n\r\n\r\n");
        if (end == std::string_view::npos) continue;
        auto parsed = codec::sat::parse_frame_header(codec::ByteView(into, end + 17));
        if (!parsed) fail("bare client: answer header does not parse");
        size = end + 17 + static_cast<std::size_t>(parsed->header.content_size);
      }
      if (held >= size) return size;
    }
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  simulator::platform::Socket socket_;
  std::vector<std::uint8_t> buffer_;
  std::unique_ptr<std::uint8_t[]> fresh_;
};

// ---- the library ----

struct Library {
  void* handle = nullptr;
  int (*filtra_mfe_ip)(const char*) = nullptr;
  void (*desabilitar_protocolo_comprimido)() = nullptr;
  const char* (*consultar_sat)(int) = nullptr;
  const char* (*enviar_dados_venda)(int, const char*, const char*) = nullptr;
  const char* (*extrair_logs)(int, const char*) = nullptr;

  template <class F>
  F symbol(const char* name) {
    void* found = ::dlsym(handle, name);
    if (!found) fail(std::string("missing export ") + name);
    return reinterpret_cast<F>(found);
  }
  // Loads it and opens the module by its address, compression off.
  void open(const std::string& address) {
    ::unsetenv("LOG_LEVEL_MFE");  // no log: the figures are the library's own
    ::unsetenv("LOG_FILE_MFE");
    const char* other = std::getenv("TAVIK_LIBRARY");
    handle = ::dlopen(other && *other ? other : TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) fail("cannot load the library");
    filtra_mfe_ip = symbol<int (*)(const char*)>("FiltraMFEIp");
    desabilitar_protocolo_comprimido = symbol<void (*)()>("DesabilitarProtocoloComprimido");
    consultar_sat = symbol<const char* (*)(int)>("ConsultarSAT");
    enviar_dados_venda = symbol<const char* (*)(int, const char*, const char*)>("EnviarDadosVenda");
    extrair_logs = symbol<const char* (*)(int, const char*)>("ExtrairLogs");
    desabilitar_protocolo_comprimido();
    if (filtra_mfe_ip(address.c_str()) != 0) fail("the library cannot open the module");
    if (std::string(consultar_sat(100001)).find("|08000|") == std::string::npos) fail("no answer to ConsultarSAT");
  }
};

bool sale_refused(const char* result, std::int32_t session) {
  return std::string_view(result).starts_with(codec::format_session_number(session) + "|06005|");
}

// ---- the child: peak memory of one sale ----

// Lets VmHWM start again from the present resident size.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

std::uint64_t vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

int run_heap_child(const std::string& address) {
  Library library;
  library.open(address);
  const std::string sale = sale_text();
  // One sale first: whatever the library keeps between calls is in place.
  if (!sale_refused(library.enviar_dados_venda(200001, activation_code, sale.c_str()), 200001)) fail("no sale answer");
  reset_peak();
  const std::uint64_t before = vm_hwm_kib();
  if (!sale_refused(library.enviar_dados_venda(200002, activation_code, sale.c_str()), 200002)) fail("no sale answer");
  const std::uint64_t after = vm_hwm_kib();
  std::printf("%llu\n", static_cast<unsigned long long>(after - before));
  std::fflush(stdout);
  std::_Exit(0);
}

double heap_added_mib(const std::string& self, const std::string& address) {
  int from_child[2];
  if (::pipe(from_child) != 0) fail("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::dup2(from_child[1], STDOUT_FILENO);
    ::close(from_child[0]);
    ::execl(self.c_str(), self.c_str(), "--child-heap", address.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(from_child[1]);
  FILE* out = ::fdopen(from_child[0], "r");
  unsigned long long added_kib = 0;
  const bool read = std::fscanf(out, "%llu", &added_kib) == 1;
  std::fclose(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the heap child failed");
  return static_cast<double>(added_kib) / 1024.0;
}

bool missed = false;

void print_rate(const std::string& name, double bytes, double seconds, double bare_seconds) {
  const double rate = bytes / seconds / 1e6;
  const double bare = bytes / bare_seconds / 1e6;
  const bool met = rate >= rate_goal * bare;
  missed = missed || !met;
  fmt::print("{} {:.1f} MB/s {:.1f} {:.3f} >={:.1f}x {}\n", name, rate, bare, rate / bare, rate_goal,
             met ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child-heap") return run_heap_child(argv[2]);
  const std::string address = enter_network();
  simulator::platform::ignore_broken_pipe();

  // The 32 MiB answer: a base64 log, the frame's body at the decoder's cap.
  const std::size_t base64_size = log_answer_bytes - 1024;
  std::string log(base64_size, 'Q');
  for (std::size_t i = 76; i < log.size(); i += 77) log[i] = 'w';
  const codec::Bytes log_answer = sat_frame(codec::SatFunction::ExtrairLogs, codec::Source::Application, log_session,
                                            {"18000", "Transferência completa", log});
  const std::string expected_log_result = codec::format_session_number(log_session) + "|18000|Transferência completa|" + log;
  CannedModule module(address, log_answer);

  const std::string sale = sale_text();
  const codec::Bytes sale_request = sat_frame(codec::SatFunction::EnviarDadosVenda, codec::Source::Lib, 300000,
                                              {activation_code, sale});
  const codec::Bytes log_request = sat_frame(codec::SatFunction::ExtrairLogs, codec::Source::Lib, log_session,
                                             {activation_code});

  BareClient bare(address);
  Library library;
  library.open(address);

  std::int32_t session = 300000;
  std::vector<double> bare_up, library_up, bare_down, library_down, bare_up_fresh, bare_down_fresh;
  for (int round = 0; round < rounds; ++round) {
    bare_up.push_back(seconds_of([&] { return bare.exchange(sale_request) > 0; }));
    library_up.push_back(seconds_of([&] {
      ++session;
      return sale_refused(library.enviar_dados_venda(session, activation_code, sale.c_str()), session);
    }));
    bare_down.push_back(seconds_of([&] { return bare.exchange(log_request) == log_answer.size(); }));
    // For scale: what fresh memory costs on this machine. The bare client
    // encodes its frame anew, or reads the answer into new memory.
    bare_up_fresh.push_back(seconds_of([&] {
      const codec::Bytes frame = sat_frame(codec::SatFunction::EnviarDadosVenda, codec::Source::Lib, 300000,
                                           {activation_code, sale});
      return bare.exchange(frame) > 0;
    }));
    bare_down_fresh.push_back(seconds_of([&] { return bare.exchange(log_request, true) == log_answer.size(); }));
    library_down.push_back(seconds_of([&] {
      return std::string_view(library.extrair_logs(log_session, activation_code)) == expected_log_result;
    }));
  }
  // The first round warms the buffers on both sides.
  const auto steady = [](std::vector<double> values) {
    values.erase(values.begin());
    return median(std::move(values));
  };

  const double heap = heap_added_mib(argv[0], address);
  const double sale_mib = static_cast<double>(sale_bytes) / (1u << 20);

  fmt::print("name value unit baseline ratio goal verdict\n");
  print_rate("tls_upload_24MB_enviar_dados_venda", double(sale_request.size()), steady(library_up), steady(bare_up));
  print_rate("tls_download_32MiB_extrair_logs", double(log_answer.size()), steady(library_down), steady(bare_down));
  fmt::print("tls_upload_24MB_bare_ms {:.1f} ms - - - info\n", steady(bare_up) * 1e3);
  fmt::print("tls_upload_24MB_library_ms {:.1f} ms - - - info\n", steady(library_up) * 1e3);
  fmt::print("tls_download_32MiB_bare_ms {:.1f} ms - - - info\n", steady(bare_down) * 1e3);
  fmt::print("tls_download_32MiB_library_ms {:.1f} ms - - - info\n", steady(library_down) * 1e3);
  fmt::print("tls_upload_24MB_bare_encoding_each_frame_ms {:.1f} ms - - - info\n", steady(bare_up_fresh) * 1e3);
  fmt::print("tls_download_32MiB_bare_into_fresh_memory_ms {:.1f} ms - - - info\n", steady(bare_down_fresh) * 1e3);
  const bool heap_met = heap <= heap_goal_times_sale * sale_mib;
  missed = missed || !heap_met;
  fmt::print("enviar_dados_venda_24MB_peak_heap {:.1f} MiB {:.1f} {:.3f} <={:.0f}x {}\n", heap, sale_mib,
             heap / sale_mib, heap_goal_times_sale, heap_met ? "ok" : "MISSED");
  std::fflush(stdout);
  // The library stays loaded to the end; its heartbeat ends with the process.
  std::_Exit(missed ? 1 : 0);
}
