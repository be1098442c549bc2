// IIOP over TLS: the client context an ORB builds from its -ORBSSL options,
// and the TLS transport it puts over a connected socket.
#pragma once

#include <memory>
#include <string>

#include "iiop/deadline.h"
#include "iiop/transport.h"

struct ssl_ctx_st;

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

struct Tls_Options {
  std::string ca_file;            // trusted CAs, PEM
  std::string ca_path;            // a directory of hashed CA certificates
  std::string cert_file;          // the client's certificate chain, PEM
  std::string key_file;           // its private key, PEM
  std::string key_password_file;  // the key's passphrase, the file's first line
  bool require = false;           // never plain IIOP
  bool verify_host = true;        // the certificate must name the profile's host

  // True when a file is named; the context is then built by ORB_init, so
  // that a bad file fails there and not on a later call.
  bool configured() const;
};

class Tls_Context {
 public:
  // The client context: TLS 1.2 or later, no compression, no renegotiation,
  // the server's chain verified against the CA file or directory (the
  // system's store when neither is given). Null on failure, and why (names
  // files and OpenSSL's reason, never the passphrase).
  static std::unique_ptr<Tls_Context> create(const Tls_Options &options, std::string &why);
  ~Tls_Context();
  Tls_Context(const Tls_Context &) = delete;
  Tls_Context &operator=(const Tls_Context &) = delete;

  // Runs the client handshake over fd, a connected socket, until deadline.
  // host is what the reference names: a DNS name or an IP address that the
  // server's certificate must carry. Returns the transport, which owns fd;
  // null on failure, with fd closed and why set (unknown CA, expired, host
  // mismatch, the server's alert, a timeout).
  std::unique_ptr<Transport> handshake(int fd, const std::string &host, const Deadline &deadline,
                                       std::string &why) const;

 private:
  Tls_Context(ssl_ctx_st *ctx, bool verify_host) : ctx_(ctx), verify_host_(verify_host) {}
  ssl_ctx_st *ctx_;  // owned
  bool verify_host_;
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
