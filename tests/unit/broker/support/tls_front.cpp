/*
 * Ends TLS in front of a plain TCP backend: it accepts connections on loopback with a certificate
 * made on the spot, decrypts what the client sends and relays bytes both ways. Without a backend,
 * the bytes are only counted. One thread accepts and one thread per connection relays, while
 * counters record handshakes, renegotiations, received bytes and ended connections. The destructor
 * stops the acceptor before it wakes and joins the workers, and only then closes the descriptors.
 */
#include "support/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fake {

namespace {

// Binds and listens, or connects, as listen says, and gives -1 on failure. Listening on port 0
// lets the system choose a free port.
int loopback_socket(unsigned short port, bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const sockaddr *sa = reinterpret_cast<const sockaddr *>(&a);
  const bool ok = listen ? ::bind(fd, sa, sizeof a) == 0 && ::listen(fd, 16) == 0
                         : ::connect(fd, sa, sizeof a) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A P-256 key and a self-signed certificate, valid a day.
void make_identity(SSL_CTX *ctx, const std::string &cert_file, const char *common_name,
                   const char *alt_names) {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *x = X509_new();
  // Versions count from 0, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Starts a minute in the past, so that a slight difference between clocks does not make the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs, so the subject has
  // to be complete by now.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_set_pubkey(x, key);
  if (alt_names != nullptr) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, alt_names);
    X509_add_ext(x, san, -1);
    X509_EXTENSION_free(san);
  }
  // Signed last, because the signature covers all the fields set above.
  X509_sign(x, key, EVP_sha256());
  FILE *f = std::fopen(cert_file.c_str(), "w");
  const bool ok = f != nullptr && PEM_write_X509(f, x) == 1;
  if (f != nullptr) std::fclose(f);
  const bool used = SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  // The context holds its own references to the certificate and key, so ours are dropped, and
  // before the throw so that a failure does not leak them.
  X509_free(x);
  EVP_PKEY_free(key);
  if (!ok || !used) throw std::runtime_error("cannot make the TLS server's certificate");
}

}  // namespace

Tls_Front::Tls_Front(unsigned short backend_port, int max_version, bool renegotiate,
                     const char *common_name, const char *alt_names)
    : backend_port_(backend_port), renegotiate_(renegotiate) {
  char dir[] = "/tmp/tls-front-XXXXXX";
  // mkdtemp replaces the X's in dir with the name it made.
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  dir_ = dir;
  cert_file_ = dir_ + "/server.pem";
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (max_version != 0) {
    // Old versions need the lowest security level to be offered at all.
    SSL_CTX_set_security_level(ctx_, 0);
    // 0 stands for the lowest version the library supports, so only the maximum limits the choice.
    SSL_CTX_set_min_proto_version(ctx_, 0);
    SSL_CTX_set_max_proto_version(ctx_, max_version);
  }
  make_identity(ctx_, cert_file_, common_name, alt_names);
  listen_fd_ = loopback_socket(0, true);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &n);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

Tls_Front::~Tls_Front() {
  // The shutdown below makes the blocked accept fail, which ends the accept loop.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, since each worker takes it on its way out.
  for (std::thread &t : workers_) t.join();
  for (int fd : fds_) ::close(fd);
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
  std::remove(cert_file_.c_str());
  ::rmdir(dir_.c_str());
}

void Tls_Front::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard<std::mutex> g(lock_);
    fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void Tls_Front::serve(int fd) {
  SSL *ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  int backend = -1;
  // With renegotiate, the hello request goes out at once (counted with the
  // handshake); the client answers it, or not, later.
  if (SSL_accept(ssl) == 1 &&
      (!renegotiate_ || (SSL_renegotiate(ssl) == 1 && SSL_do_handshake(ssl) == 1))) {
    ++handshakes_;
    // If the backend cannot be reached, backend stays -1 and the session goes on without relaying.
    if (backend_port_ != 0) backend = loopback_socket(backend_port_, false);
  }
  char buf[16384];
  while (SSL_is_init_finished(ssl)) {
    pollfd p[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
    // Bytes already decrypted inside the SSL object do not show on the socket, so poll could wait
    // for ever while they lie there; it is skipped until they are read. Without a backend only the
    // first entry is polled.
    if (SSL_pending(ssl) == 0 && ::poll(p, backend < 0 ? 1 : 2, -1) <= 0) break;
    if (SSL_pending(ssl) > 0 || p[0].revents != 0) {
      const int r = SSL_read(ssl, buf, sizeof buf);
      if (r <= 0) break;
      received_ += static_cast<size_t>(r);
      if (backend >= 0 && ::send(backend, buf, static_cast<size_t>(r), MSG_NOSIGNAL) != r) break;
    }
    if (backend >= 0 && p[1].revents != 0) {
      const ssize_t r = ::recv(backend, buf, sizeof buf, 0);
      if (r <= 0 || SSL_write(ssl, buf, static_cast<int>(r)) != r) break;
    }
  }
  if (backend >= 0) ::close(backend);
  // No longer pending means that the client answered the hello request. This has to be asked
  // before the SSL object is freed.
  if (renegotiate_ && handshakes_ > 0 && SSL_renegotiate_pending(ssl) == 0) ++renegotiated_;
  SSL_free(ssl);
  ++ended_;
  // SSL_free leaves the descriptor open. It is only shut down here, so that its number stays taken
  // until the destructor closes it.
  std::lock_guard<std::mutex> g(lock_);
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace fake
