// TLS for omniORB through its SSL transport. A server's endpoint: its
// certificate chain, its key and, for client certificates, the CAs it
// trusts; a client's: the CAs that the server's chain must verify against.
// TLS 1.2 or later, no compression, no renegotiation. Shared by the reference
// server, the echo peer of the interop tests and the omniORB twin of the TLS
// benchmark.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/sslContext.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace omni_tls {

struct Files {
  std::string cert;  // PEM: the server's certificate, then its chain
  std::string key;   // PEM: its private key, unencrypted
  std::string ca;    // PEM: CAs of client certificates (optional)
  bool require_client_cert = false;
  bool verify_server = false;  // a client's context: the server must verify against ca
};

// Loads the files into ctx; throws std::runtime_error naming the file that
// fails and OpenSSL's reason.
inline void load(SSL_CTX *ctx, const Files &f) {
  auto fail = [](const std::string &what) {
    const char *reason = ERR_reason_error_string(ERR_peek_last_error());
    ERR_clear_error();
    throw std::runtime_error(what + ": " + (reason != nullptr ? reason : "unreadable"));
  };
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (!f.cert.empty()) {
    if (SSL_CTX_use_certificate_chain_file(ctx, f.cert.c_str()) != 1)
      fail("--tls-cert " + f.cert);
    if (SSL_CTX_use_PrivateKey_file(ctx, f.key.c_str(), SSL_FILETYPE_PEM) != 1)
      fail("--tls-key " + f.key);
    if (SSL_CTX_check_private_key(ctx) != 1) fail("--tls-key " + f.key + " and --tls-cert");
  }
  if (!f.ca.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, f.ca.c_str(), nullptr) != 1) fail("--tls-ca " + f.ca);
    SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(f.ca.c_str()));
  }
}

// omniORB builds its SSL_CTX through these hooks when the ORB starts.
class Context : public sslContext {
 public:
  explicit Context(const Files &files) : files_(files) {}

 protected:
  void set_supported_versions() override {}
  void set_CA() override {}
  void set_certificate() override {}
  void set_privatekey() override { load(get_SSL_CTX(), files_); }
  int set_verify_mode() override {
    if (files_.verify_server) return SSL_VERIFY_PEER;
    return files_.require_client_cert ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT
                                      : SSL_VERIFY_NONE;
  }

 private:
  Files files_;
};

// Checks the files, then installs the context for the next ORB_init. Without
// files it installs an empty one, which serves no endpoint but keeps omniORB
// from warning that its SSL transport has no certificates.
inline void install(const Files &files) {
  if (!files.cert.empty() || !files.ca.empty()) {
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> probe(SSL_CTX_new(TLS_server_method()),
                                                        SSL_CTX_free);
    if (!probe) throw std::runtime_error("cannot set up TLS");
    load(probe.get(), files);
  }
  // omniORB keeps using the context while the process runs down; it stays.
  sslContext::singleton = new Context(files);
}

}  // namespace omni_tls
