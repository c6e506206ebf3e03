/*
 * Builds the OpenSSL server contexts for every identity the simulator can present. They all start
 * from new_context, which allows only TLS 1.2 and 1.3 with AEAD suites and ECDHE groups. They then
 * differ in certificate and key, in signature algorithms or in how they treat session resumption.
 * TlsContexts::load reads fixed file names under one directory and stops at the first failure,
 * with a message built from the OpenSSL error queue by take_openssl_errors. for_fault then picks
 * one context per connection.
 */
#include "simulator/tls_contexts.h"

#include <cstdio>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace tavik::simulator {
namespace {

// The parameters the library offers: TLS 1.3 and 1.2, AEAD suites, ECDHE.
constexpr const char* kTls13Suites = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
// OpenSSL applies this list only to TLS 1.2; TLS 1.3 suites are set separately from kTls13Suites.
// It covers both ECDSA and RSA certificates.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
// Key-exchange groups used by both protocol versions.
constexpr const char* kGroups = "X25519:P-256:P-384";

// Deleter that closes read_key's file on every return path; a failed fopen leaves the pointer
// null, and unique_ptr never passes null to its deleter.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The || chain stops at the first setter that does not return 1, so the error queue read for the
// message holds that setter's failure.
std::expected<SslCtx, std::string> new_context() {
  SslCtx ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return std::unexpected("SSL_CTX_new: " + take_openssl_errors());
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(ctx.get(), kTls13Suites) != 1 ||
      SSL_CTX_set_cipher_list(ctx.get(), kTls12Suites) != 1 || SSL_CTX_set1_groups_list(ctx.get(), kGroups) != 1) {
    return std::unexpected("TLS parameters: " + take_openssl_errors());
  }
  return ctx;
}

// SSL_CTX_check_private_key compares the key with the certificate's public key, so a mismatched
// pair fails here at load time, not at the first handshake.
std::expected<SslCtx, std::string> context_for(const std::string& cert, const std::string& key) {
  auto ctx = new_context();
  if (!ctx) return ctx;
  if (SSL_CTX_use_certificate_file(ctx->get(), cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx->get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx->get()) != 1) {
    return std::unexpected(fmt::format("loading {} / {}: {}", cert, key, take_openssl_errors()));
  }
  return ctx;
}

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// With private_key set, reads a PEM private key; otherwise reads a PEM certificate and returns its
// public key. Any failure (unopenable file, bad PEM) gives a null key, and the certificate itself
// is freed when x509 goes out of scope.
Pkey read_key(const std::string& path, bool private_key) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Pkey(nullptr, EVP_PKEY_free);
  if (private_key) return Pkey(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x509(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  return Pkey(x509 ? X509_get_pubkey(x509.get()) : nullptr, EVP_PKEY_free);
}

// Callers test the result for null, which covers a key lacking the parameter, such as a non-RSA
// key or a public key asked for its private exponent.
Bignum rsa_param(const EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  EVP_PKEY_get_bn_param(key, name, &value);
  return Bignum(value, BN_free);
}

// What an impostor holds: the CA's public key (modulus and exponent, copied
// from the CA certificate) but not its private exponent, so it signs with
// another key's. OpenSSL then accepts the pair (the public halves match) and
// the handshake signature fails for any client that checks it.
Pkey impostor_key(const std::string& ca_cert, const std::string& other_key) {
  // ca carries only the public key taken from the certificate file; other carries the full private
  // key.
  const Pkey ca = read_key(ca_cert, false);
  const Pkey other = read_key(other_key, true);
  if (!ca || !other) return Pkey(nullptr, EVP_PKEY_free);
  const Bignum n = rsa_param(ca.get(), OSSL_PKEY_PARAM_RSA_N);
  const Bignum e = rsa_param(ca.get(), OSSL_PKEY_PARAM_RSA_E);
  const Bignum d = rsa_param(other.get(), OSSL_PKEY_PARAM_RSA_D);
  // A missing parameter gives a null key, which impostor_context reports as an error.
  if (!n || !e || !d) return Pkey(nullptr, EVP_PKEY_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) != 1) {
    return Pkey(nullptr, EVP_PKEY_free);
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                  OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                   EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  // The key pair is built from n, e and d alone; each failing step returns a null key, and the
  // unique_ptrs release whatever was built.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    return Pkey(nullptr, EVP_PKEY_free);
  }
  return Pkey(key, EVP_PKEY_free);
}

std::expected<SslCtx, std::string> impostor_context(const std::string& cert, const std::string& other_key) {
  auto ctx = new_context();
  if (!ctx) return ctx;
  const Pkey key = impostor_key(cert, other_key);
  // A null key short-circuits before the certificate is loaded, so the failure message comes from
  // whatever OpenSSL recorded while building the key.
  if (!key || SSL_CTX_use_certificate_file(ctx->get(), cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey(ctx->get(), key.get()) != 1) {
    return std::unexpected("impostor identity: " + take_openssl_errors());
  }
  return ctx;
}

// A module whose TLS 1.2 stack knows no signature but RSA with SHA-1: it can
// sign its key exchange only when the client offers rsa_pkcs1_sha1.
std::expected<SslCtx, std::string> sha1_only_context(const std::string& cert, const std::string& key) {
  auto ctx = context_for(cert, key);
  if (!ctx) return ctx;
  SSL_CTX_set_security_level(ctx->get(), 0);  // SHA-1 is below every level above 0
  // Capped at TLS 1.2 because TLS 1.3 does not sign its handshake with RSA PKCS#1 v1.5, so a
  // SHA-1-only list could not work there.
  if (SSL_CTX_set_max_proto_version(ctx->get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set1_sigalgs_list(ctx->get(), "RSA+SHA1") != 1) {
    return std::unexpected("SHA-1 identity: " + take_openssl_errors());
  }
  return ctx;
}

// A module whose TLS stack keeps no session: no ticket, no session cache.
std::expected<SslCtx, std::string> no_resumption_context(const std::string& cert, const std::string& key) {
  auto ctx = context_for(cert, key);
  if (!ctx) return ctx;
  // Each setting closes one path to resumption: the cache mode stops session IDs, SSL_OP_NO_TICKET
  // stops TLS 1.2 tickets, and zero tickets stops TLS 1.3 tickets from being sent.
  SSL_CTX_set_session_cache_mode(ctx->get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx->get(), SSL_OP_NO_TICKET);
  if (SSL_CTX_set_num_tickets(ctx->get(), 0) != 1) return std::unexpected("no-resumption identity: " + take_openssl_errors());
  return ctx;
}

// A client hello that offers a session to resume: a TLS 1.3 pre-shared key,
// or a TLS 1.2 session ticket.
bool offers_resumption(SSL* ssl) {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  // Any pre_shared_key extension counts as an offer. An empty session_ticket extension only
  // announces ticket support, so it must carry bytes; a first-time client sending it empty is not
  // refused.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_psk, &data, &length) == 1) return true;
  return SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_session_ticket, &data, &length) == 1 && length > 0;
}

// Client hello callback: returning the error code with a handshake_failure alert aborts the
// handshake, while success lets it continue normally.
int fail_resumption_attempts(SSL* ssl, int* alert, void*) {
  if (!offers_resumption(ssl)) return SSL_CLIENT_HELLO_SUCCESS;
  *alert = SSL_AD_HANDSHAKE_FAILURE;
  return SSL_CLIENT_HELLO_ERROR;
}

// A module whose TLS stack breaks the handshake of any client that offers a
// session to resume. It issues none itself, so whatever is offered comes
// from an earlier connection under another identity (or to another module).
std::expected<SslCtx, std::string> broken_resumption_context(const std::string& cert, const std::string& key) {
  auto ctx = no_resumption_context(cert, key);
  if (!ctx) return ctx;
  // Built on the no-resumption context, so this module never hands out a session that it would
  // then refuse.
  SSL_CTX_set_client_hello_cb(ctx->get(), fail_resumption_attempts, nullptr);
  return ctx;
}

}  // namespace

// ERR_get_error returns 0 once the queue is empty, which ends the loop. Each entry is cut to 255
// characters and entries are joined with "; ". The fallback text keeps a message from ending with
// an empty reason.
std::string take_openssl_errors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no OpenSSL error recorded" : text;
}

// Each context is built into a local and moved in only after all six succeed, so a failure returns
// no partly filled TlsContexts.
std::expected<TlsContexts, std::string> TlsContexts::load(const std::string& dir) {
  auto genuine = context_for(dir + "/server-cert.pem", dir + "/ca-key.pem");
  if (!genuine) return std::unexpected(genuine.error());
  auto other = context_for(dir + "/other-key-cert.pem", dir + "/other-key.pem");
  if (!other) return std::unexpected(other.error());
  auto impostor = impostor_context(dir + "/ca-cert.pem", dir + "/other-key.pem");
  if (!impostor) return std::unexpected(impostor.error());
  auto sha1_only = sha1_only_context(dir + "/server-cert.pem", dir + "/ca-key.pem");
  if (!sha1_only) return std::unexpected(sha1_only.error());
  auto no_resumption = no_resumption_context(dir + "/server-cert.pem", dir + "/ca-key.pem");
  if (!no_resumption) return std::unexpected(no_resumption.error());
  auto broken_resumption = broken_resumption_context(dir + "/server-cert.pem", dir + "/ca-key.pem");
  if (!broken_resumption) return std::unexpected(broken_resumption.error());
  TlsContexts contexts;
  contexts.genuine_ = std::move(*genuine);
  contexts.other_key_ = std::move(*other);
  contexts.impostor_ = std::move(*impostor);
  contexts.sha1_only_ = std::move(*sha1_only);
  contexts.no_resumption_ = std::move(*no_resumption);
  contexts.broken_resumption_ = std::move(*broken_resumption);
  return contexts;
}

// Any fault not listed here, None included, gets the genuine context.
SSL_CTX* TlsContexts::for_fault(Fault fault) const {
  if (fault == Fault::WrongCertificate) return other_key_.get();
  if (fault == Fault::Impostor) return impostor_.get();
  if (fault == Fault::Sha1Signatures) return sha1_only_.get();
  if (fault == Fault::RefuseResumption) return no_resumption_.get();
  if (fault == Fault::BreakResumption) return broken_resumption_.get();
  return genuine_.get();
}

}  // namespace tavik::simulator
