/*
 * Serves the simulated module over TLS. start binds the listener and starts accept_loop on its own
 * thread, and each accepted connection gets a Connection record in connections_ and a thread
 * running serve. serve runs the session's opening steps on the raw socket, picks a TLS context
 * from the certificate fault, completes the handshake, then feeds each read to the DeviceSession
 * and carries out the OutputSteps it returns. stop sets stopping_, wakes every pause through
 * stop_signal_, shuts sockets and joins all threads; accept_loop reaps connections already marked
 * done.
 */
#include "simulator/tls_server.h"

#include <fmt/format.h>
#include <openssl/err.h>

namespace tavik::simulator {
namespace {

// Each accept waits at most this long, so the loop rechecks stopping_ and reaps finished
// connections; it is also the back-off after a failed accept.
constexpr auto kAcceptPoll = std::chrono::milliseconds(50);
// A client that connects and never completes the handshake is let go.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// 16 KiB is the largest plaintext a single TLS record carries.
constexpr std::size_t kReadSize = 16 * 1024;

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

std::expected<std::unique_ptr<TlsServer>, std::string> TlsServer::start(const std::string& address,
                                                                        std::uint16_t port, TlsContexts contexts,
                                                                        FaultSwitch& faults, SessionFactory factory,
                                                                        RequestLog log) {
  platform::ignore_broken_pipe();
  auto listener = platform::listen_tcp(address, port);
  if (!listener) return std::unexpected(listener.error());
  // The port actually bound, which differs from the requested one when port 0 asks for an
  // ephemeral port.
  const auto bound = platform::local_port(*listener);
  if (!bound) return std::unexpected(bound.error());
  std::unique_ptr<TlsServer> server(new TlsServer(std::move(*listener), *bound, std::move(contexts), faults,
                                                  std::move(factory), std::move(log)));
  // The thread holds a raw pointer to the server; the destructor calls stop, which joins this
  // thread, so the server outlives it.
  server->acceptor_ = std::thread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

TlsServer::TlsServer(platform::Socket listener, std::uint16_t port, TlsContexts contexts, FaultSwitch& faults,
                     SessionFactory factory, RequestLog log)
    : listener_(std::move(listener)),
      port_(port),
      contexts_(std::move(contexts)),
      faults_(faults),
      factory_(std::move(factory)),
      log_(std::move(log)) {}

TlsServer::~TlsServer() { stop(); }

void TlsServer::note(const std::string& text) const {
  if (log_) log_(text);
}

// stopping_ is set under mutex_, and accept_loop checks it under the same lock before adding a
// connection, so no connection is added after this block. Shutting sockets ends blocked reads,
// notify_all ends pauses, and the acceptor is joined before the list is taken over.
void TlsServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& connection : connections_) connection.socket.shutdown_both();
  }
  stop_signal_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> remaining;
  {
    std::lock_guard lock(mutex_);
    remaining.splice(remaining.end(), connections_);
  }
  for (auto& connection : remaining) {
    connection.socket.shutdown_both();
    if (connection.thread.joinable()) connection.thread.join();
  }
  listener_.close();
}

// Finished records are moved out under the lock and joined outside it. splice keeps each
// Connection at the same address, so a thread's reference stays valid until it is joined.
void TlsServer::reap_finished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (auto& connection : finished) connection.thread.join();
}

void TlsServer::accept_loop() {
  while (!stopping_) {
    reap_finished();
    auto accepted = platform::accept_for(listener_, kAcceptPoll);
    if (!accepted) {
      note(fmt::format("accept failed: {}", accepted.error()));
      pause(kAcceptPoll);
      continue;
    }
    // An empty result means the poll ran out with no connection.
    if (!*accepted) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) break;
    // std::list never moves its elements, so the reference captured by the thread below stays
    // valid while other connections are added or reaped.
    Connection& connection = connections_.emplace_back();
    connection.socket = std::move((*accepted)->socket);
    connection.peer = (*accepted)->peer;
    // done is set last, after the socket is shut, so the reaper joins only a thread that no longer
    // touches its connection.
    connection.thread = std::thread([this, &connection] {
      serve(connection);
      connection.socket.shutdown_both();
      connection.done = true;
    });
  }
}

// Returns false once stopping. The wait is on stop_signal_, so stop cuts any delay short; a zero
// or negative delay only checks the flag.
bool TlsServer::pause(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return !stopping_;
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

// Returns true only when every step ran and the connection should continue. It returns false on
// stop, write failure, close or hold. With a null ssl, bytes go straight to the socket, as opening
// steps come before the handshake. Empty bytes skip the write but still apply close and hold.
bool TlsServer::run_steps(Connection& connection, SSL* ssl, OutputSteps steps) {
  for (auto& step : steps) {
    if (!pause(step.delay)) return false;
    if (!step.bytes.empty()) {
      if (ssl == nullptr) {
        if (!connection.socket.write_all(step.bytes)) return false;
      } else if (SSL_write(ssl, step.bytes.data(), int(step.bytes.size())) <= 0) {
        note(fmt::format("[{}] write failed: {}", connection.peer, take_openssl_errors()));
        return false;
      }
    }
    if (step.close) return false;
    if (step.hold) {
      // Hold waits in hour-long pauses until stop wakes it, then ends the connection.
      while (pause(std::chrono::hours(1))) {
      }
      return false;
    }
  }
  return true;
}

void TlsServer::serve(Connection& connection) {
  note(fmt::format("[{}] connected", connection.peer));
  auto session = factory_(connection.peer);
  connection.socket.set_no_delay();
  // Connection faults act below TLS, before any handshake byte.
  if (!run_steps(connection, nullptr, session->open())) {
    note(fmt::format("[{}] closed by the device", connection.peer));
    return;
  }
  // The certificate fault is asked for only after the opening steps succeed, once per connection.
  const auto certificate_fault = faults_.take(FaultScope::Certificate);
  const Fault fault = certificate_fault ? certificate_fault->fault : Fault::None;
  if (fault != Fault::None) note(fmt::format("[{}] presenting the {} identity", connection.peer, name_of(fault)));

  // The OpenSSL error queue is per thread; clearing it makes the errors reported below belong to
  // this connection.
  ERR_clear_error();
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(contexts_.for_fault(fault)));
  if (!ssl || SSL_set_fd(ssl.get(), connection.socket.native()) != 1) {
    note(fmt::format("[{}] TLS setup failed: {}", connection.peer, take_openssl_errors()));
    return;
  }
  // A client that sends nothing makes SSL_accept fail once this receive timeout runs out; the
  // timeout is reset to zero after the handshake.
  connection.socket.set_receive_timeout(kHandshakeTimeout);
  if (SSL_accept(ssl.get()) != 1) {
    note(fmt::format("[{}] TLS handshake failed: {}", connection.peer, take_openssl_errors()));
    return;
  }
  note(fmt::format("[{}] {}", connection.peer, SSL_session_reused(ssl.get()) == 1 ? "TLS session resumed" : "full TLS handshake"));
  connection.socket.set_receive_timeout(std::chrono::milliseconds(0));
  // Keeps the connection open without reading anything until stop.
  if (session->stalls_after_handshake()) {
    note(fmt::format("[{}] reading nothing more", connection.peer));
    while (pause(std::chrono::hours(1))) {
    }
    return;
  }

  std::vector<std::uint8_t> buffer(kReadSize);
  // Ends when stopping or when SSL_read returns zero or less, as on peer close, error, or the
  // socket shutdown done by stop.
  while (!stopping_) {
    const int n = SSL_read(ssl.get(), buffer.data(), int(buffer.size()));
    if (n <= 0) break;
    auto steps = session->feed(codec::ByteView(buffer.data(), std::size_t(n)));
    if (!run_steps(connection, ssl.get(), std::move(steps))) {
      note(fmt::format("[{}] closed by the device", connection.peer));
      return;  // no close notification: the device just drops the line
    }
  }
  // Sends the close notification on a normal end; errors from shutting down a connection that is
  // already gone are discarded.
  SSL_shutdown(ssl.get());
  ERR_clear_error();
  note(fmt::format("[{}] disconnected", connection.peer));
}

}  // namespace tavik::simulator
