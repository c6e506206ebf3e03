#pragma once
// TLS sessions of the modules this process has authenticated, so that the
// next connection to the same module can resume instead of making it sign a
// full handshake with its 4096-bit key (tens to hundreds of milliseconds on
// a module's processor). A session is only ever offered to the module it
// came from, named by its address and port and by its serial (or "NA" when
// it was opened by address alone), and only after a handshake in which the
// module's certificate passed the check.
#include <cstddef>
#include <memory>
#include <string>

#include <openssl/ssl.h>

namespace tavik::kovo_base::tcp {

// A shop has a handful of modules; each holds one entry. Beyond that the
// entry used longest ago goes (its module then shakes hands in full once).
inline constexpr std::size_t max_cached_sessions = 8;

struct SessionKey {
  std::string address;  // "a.b.c.d:port", as connected
  std::string serial;   // from the beacon, or "NA"
  friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

struct SslSessionFree {
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SslSessionPtr = std::unique_ptr<SSL_SESSION, SslSessionFree>;

// The session to offer the module, or nothing. A TLS 1.3 ticket is handed
// out once (the module sends new ones on every connection); a TLS 1.2
// session stays for the next connection too.
SslSessionPtr session_to_offer(const SessionKey& key);

// Keeps the module's newest session (taking the reference), unless the
// module is marked as one that breaks resumption.
void keep_session(const SessionKey& key, SslSessionPtr session);

// A connection that offered a session failed: every session is forgotten.
// When it failed in its handshake (the module broke the resumption attempt)
// the module is also marked, and offered no session again until the cache
// is emptied.
void forget_sessions_after_failure(const SessionKey& key, bool failed_in_handshake);

// Empties the cache, marks included: at unload, on a change of the device
// filter or of the connection method.
void forget_tls_sessions();

namespace testing {
std::size_t cached_sessions();
}  // namespace testing

}  // namespace tavik::kovo_base::tcp
