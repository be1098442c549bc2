// A TLS server on a loopback port: it makes its own key and a certificate
// for 127.0.0.1, completes the handshake with each client and relays what
// comes through to a plain server behind it, if any.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake {

class Tls_Front {
 public:
  // backend_port 0: no server behind, what clients send is only counted.
  // max_version 0: any version OpenSSL allows, otherwise the newest one
  // offered (TLS1_1_VERSION, ...), older ones allowed too. renegotiate: asks
  // each client to renegotiate as soon as the handshake is done. The
  // certificate's subject is common_name, its subjectAltName alt_names (in
  // the openssl command's form; null: none).
  explicit Tls_Front(unsigned short backend_port, int max_version = 0, bool renegotiate = false,
                     const char *common_name = "127.0.0.1", const char *alt_names = "IP:127.0.0.1");
  ~Tls_Front();
  Tls_Front(const Tls_Front &) = delete;
  Tls_Front &operator=(const Tls_Front &) = delete;

  unsigned short port() const { return port_; }
  // The server's certificate (self-signed), for clients to trust.
  const std::string &certificate_file() const { return cert_file_; }
  int handshakes() const { return handshakes_.load(); }
  // Application bytes received from clients.
  size_t received() const { return received_.load(); }
  // Connections on which a renegotiation asked for was carried out.
  int renegotiated() const { return renegotiated_.load(); }
  // Connections that have ended.
  int ended() const { return ended_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  unsigned short backend_port_;
  bool renegotiate_;
  SSL_CTX *ctx_ = nullptr;
  std::string dir_;
  std::string cert_file_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<size_t> received_{0};
  std::atomic<int> renegotiated_{0};
  std::atomic<int> ended_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<int> fds_;
};

}  // namespace fake
