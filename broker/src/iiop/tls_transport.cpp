#include "iiop/tls_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

bool Tls_Options::configured() const {
  return !ca_file.empty() || !ca_path.empty() || !cert_file.empty() || !key_file.empty() ||
         !key_password_file.empty();
}

namespace {

// The largest plaintext of one TLS record: writes are gathered into records
// of this size, so that a small message goes out as one record.
constexpr size_t kRecordSize = 16 * 1024;

// How long, after a TLS 1.3 handshake in which the server asked for a
// client certificate, the client waits for the server's verdict on it
// before the first request goes out.
constexpr long kVerdictWaitMs = 250;

// The reason of the first OpenSSL error of this thread; clears them.
std::string ssl_reason(const char *otherwise) {
  const unsigned long e = ERR_peek_error();
  const char *r = e != 0 ? ERR_reason_error_string(e) : nullptr;
  ERR_clear_error();
  return r != nullptr ? r : otherwise;
}

// ---------------------------------------------------------------- socket BIO
//
// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when
// the server has gone; this one sends with MSG_NOSIGNAL.

int bio_write(BIO *b, const char *data, int n) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  const ssize_t r = ::send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(r);
}

int bio_read(BIO *b, char *data, int n) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  const ssize_t r = ::recv(fd, data, static_cast<size_t>(n), MSG_DONTWAIT);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return static_cast<int>(r);
}

long bio_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO *b) {
  BIO_set_init(b, 1);
  return 1;
}

const BIO_METHOD *socket_method() {
  static const BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "broker socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, bio_write);
      BIO_meth_set_read(m, bio_read);
      BIO_meth_set_ctrl(m, bio_ctrl);
      BIO_meth_set_create(m, bio_create);
    }
    return m;
  }();
  return method;
}

// ---------------------------------------------------------------- handshake

// What the handshake callbacks of one connection note.
struct Handshake_State {
  bool certificate_requested = false;
  bool ticket_seen = false;
};

int ex_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

Handshake_State *state_of(SSL *ssl) {
  return static_cast<Handshake_State *>(SSL_get_ex_data(ssl, ex_index()));
}

// Called when the server asks for a client certificate.
int on_certificate_request(SSL *ssl, void *) {
  if (Handshake_State *s = state_of(ssl)) s->certificate_requested = true;
  return 1;
}

// A TLS 1.3 server sends session tickets once it has accepted the client's
// side of the handshake, its certificate included. The ticket is not kept.
int on_new_session(SSL *ssl, SSL_SESSION *) {
  if (Handshake_State *s = state_of(ssl)) s->ticket_seen = true;
  return 0;
}

// Adds to the chain's verification what OpenSSL leaves to the caller: a
// server certificate that restricts its key's usage must allow it for the
// key exchange at hand, a signature unless the key encrypts the secret.
int verify_usage(int ok, X509_STORE_CTX *store) {
  if (ok != 1 || X509_STORE_CTX_get_error_depth(store) != 0) return ok;
  X509 *leaf = X509_STORE_CTX_get_current_cert(store);
  const SSL *ssl = static_cast<const SSL *>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (leaf == nullptr || ssl == nullptr || (X509_get_extension_flags(leaf) & EXFLAG_KUSAGE) == 0)
    return ok;
  const SSL_CIPHER *cipher = SSL_get_pending_cipher(ssl);
  const bool encrypts = cipher != nullptr && SSL_CIPHER_get_kx_nid(cipher) == NID_kx_rsa;
  const uint32_t needed = encrypts ? KU_KEY_ENCIPHERMENT : KU_DIGITAL_SIGNATURE;
  if ((X509_get_key_usage(leaf) & needed) != 0) return ok;
  X509_STORE_CTX_set_error(
      store, encrypts ? X509_V_ERR_INVALID_PURPOSE : X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE);
  return 0;
}

// The name of a certificate verification failure a user can act on.
const char *verify_failure(long code) {
  switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "unknown CA";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not yet valid";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "host mismatch";
    default:
      return "not trusted";
  }
}

bool is_ip_address(const std::string &host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// What one non-blocking TLS call on ssl that returned r asks for next:
// OpenSSL's error code, with the errno of the call kept beside it. Taken
// right after the call, under the same lock.
struct Step {
  int error;
  int sys_errno;
};
Step step_of(SSL *ssl, int r) {
  const int saved = errno;
  return Step{SSL_get_error(ssl, r), saved};
}

// Waits for the socket as the step asks (at most cap_ms when cap_ms >= 0)
// and returns Io::ok to try again; otherwise the call failed (errno set) or
// the deadline passed.
typedef Transport::Io Io;

Io await(const Step &step, int fd, const Deadline &deadline, int cap_ms = -1) {
  short events = 0;
  if (step.error == SSL_ERROR_WANT_READ) {
    events = POLLIN;
  } else if (step.error == SSL_ERROR_WANT_WRITE) {
    events = POLLOUT;
  } else {
    const bool closed = step.error == SSL_ERROR_ZERO_RETURN ||
                        (step.error == SSL_ERROR_SYSCALL && step.sys_errno == 0);
    errno = closed ? ECONNRESET : step.error == SSL_ERROR_SYSCALL ? step.sys_errno : EPROTO;
    return Io::closed;
  }
  if (cap_ms < 0) return wait_ready(fd, events, deadline) ? Io::ok : Io::timeout;
  // A cap used up is no wait at all, not a wait without end.
  if (cap_ms == 0) return deadline.passed() ? Io::timeout : Io::ok;
  if (wait_ready(fd, events, Deadline::after_ms(cap_ms).earlier(deadline))) return Io::ok;
  return deadline.passed() ? Io::timeout : Io::ok;
}

// ---------------------------------------------------------------- transport

class Tls_Transport : public Transport {
 public:
  Tls_Transport(SSL *ssl, int fd) : ssl_(ssl), fd_(fd) {}
  ~Tls_Transport() override {
    SSL_free(ssl_);
    ::close(fd_);
  }

  // Gathers the buffers into records; sent counts what TLS has taken.
  Io send(iovec *iov, size_t count, const Deadline &deadline, size_t &sent) override {
    char record[kRecordSize];
    size_t filled = 0;
    for (size_t i = 0; i < count; ++i) {
      const char *p = static_cast<const char *>(iov[i].iov_base);
      size_t left = iov[i].iov_len;
      while (left > 0) {
        const size_t take = std::min(left, kRecordSize - filled);
        std::memcpy(record + filled, p, take);
        filled += take;
        p += take;
        left -= take;
        if (filled == kRecordSize) {
          const Io r = write_all(record, filled, deadline, sent);
          if (r != Io::ok) return r;
          filled = 0;
        }
      }
    }
    return filled == 0 ? Io::ok : write_all(record, filled, deadline, sent);
  }

  Io receive(char *buf, size_t size, const Deadline &deadline, size_t &got) override {
    got = 0;
    const int n = static_cast<int>(std::min<size_t>(size, 1 << 30));
    // Nothing buffered: wait for the socket first, which saves the call
    // that would only find it empty.
    Step step = {SSL_ERROR_WANT_READ, 0};
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (SSL_has_pending(ssl_)) step.error = SSL_ERROR_NONE;
    }
    while (true) {
      if (step.error != SSL_ERROR_NONE) {
        const Io io = await(step, fd_, deadline);
        if (io != Io::ok) return io;
      }
      std::lock_guard<std::mutex> guard(lock_);
      ERR_clear_error();
      const int r = SSL_read(ssl_, buf, n);
      if (r > 0) {
        got = static_cast<size_t>(r);
        return Io::ok;
      }
      step = step_of(ssl_, r);
    }
  }

  bool peer_closed() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (SSL_has_pending(ssl_)) return false;
    }
    pollfd p = {fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  bool intact() const override { return !committed_; }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ERR_clear_error();
      SSL_shutdown(ssl_);  // close_notify, if the socket takes it now
      ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  Io write_all(const char *data, size_t n, const Deadline &deadline, size_t &written) {
    size_t done = 0;
    while (done < n) {
      Step step;
      {
        std::lock_guard<std::mutex> guard(lock_);
        ERR_clear_error();
        const int r = SSL_write(ssl_, data + done, static_cast<int>(n - done));
        if (r > 0) {
          done += static_cast<size_t>(r);
          written += static_cast<size_t>(r);
          continue;
        }
        step = step_of(ssl_, r);
      }
      // A write may have to wait for the reader to take what the server
      // sent; it looks again now and then.
      const Io io = await(step, fd_, deadline, 10);
      if (io != Io::ok) {
        // TLS keeps the record it began, to be sent before anything else.
        committed_ = true;
        return io;
      }
    }
    return Io::ok;
  }

  SSL *ssl_;                // owned
  int fd_;                  // owned
  bool committed_ = false;  // a write ended with part of a record unsent (the writer's)
  // OpenSSL allows one call at a time on a connection: the reader's and the
  // writer's take turns. Both wait for the socket without it.
  std::mutex lock_;
};

}  // namespace

// ---------------------------------------------------------------- context

namespace {

struct Ctx_Free {
  void operator()(SSL_CTX *c) const { SSL_CTX_free(c); }
};

// The passphrase callback reads the file's first line into OpenSSL's buffer.
int password_callback(char *buf, int size, int, void *userdata) {
  const std::string &password = *static_cast<const std::string *>(userdata);
  if (password.size() > static_cast<size_t>(size)) return -1;
  std::memcpy(buf, password.data(), password.size());
  return static_cast<int>(password.size());
}

// The passphrase: the file's first line, read no further than OpenSSL takes
// a passphrase (a device that never ends is refused, not read on), through
// a buffer of ours that is wiped afterwards.
bool read_passphrase(const std::string &path, std::string &line, std::string &why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot read the key password file " + path + ": " + std::strerror(errno);
    return false;
  }
  char buf[PEM_BUFSIZE + 2];
  size_t n = 0;
  bool failed = false;
  while (n < sizeof buf && std::memchr(buf, '\n', n) == nullptr) {
    const ssize_t r = ::read(fd, buf + n, sizeof buf - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failed = true;
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  const int error = errno;
  ::close(fd);
  const char *end = static_cast<const char *>(std::memchr(buf, '\n', n));
  size_t length = end != nullptr ? static_cast<size_t>(end - buf) : n;
  if (length > 0 && buf[length - 1] == '\r') --length;
  bool ok = false;
  if (failed) {
    why = "cannot read the key password file " + path + ": " + std::strerror(error);
  } else if (length > PEM_BUFSIZE) {
    why = "the first line of the key password file " + path + " is longer than " +
          std::to_string(PEM_BUFSIZE) + " bytes";
  } else {
    line.assign(buf, length);
    ok = true;
  }
  OPENSSL_cleanse(buf, sizeof buf);
  return ok;
}

// OpenSSL says little more than "system lib" about a file it cannot open.
bool readable(const std::string &path, const char *what, std::string &why) {
  std::ifstream in(path, std::ios::binary);
  if (in) return true;
  why = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno);
  return false;
}

bool load_key(SSL_CTX *ctx, const Tls_Options &o, std::string &why) {
  std::string password;
  if (!o.key_password_file.empty() && !read_passphrase(o.key_password_file, password, why))
    return false;
  SSL_CTX_set_default_passwd_cb(ctx, password_callback);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, &password);
  const bool loaded = SSL_CTX_use_PrivateKey_file(ctx, o.key_file.c_str(), SSL_FILETYPE_PEM) == 1;
  SSL_CTX_set_default_passwd_cb(ctx, nullptr);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  OPENSSL_cleanse(&password[0], password.size());
  if (!loaded) {
    why = "cannot load the key file " + o.key_file + ": " + ssl_reason("unreadable");
    return false;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    why = "the key in " + o.key_file + " does not match the certificate in " + o.cert_file;
    ERR_clear_error();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Tls_Context> Tls_Context::create(const Tls_Options &o, std::string &why) {
  ERR_clear_error();
  if (o.cert_file.empty() != o.key_file.empty()) {
    why = "a client certificate needs both -ORBSSLCertFile and -ORBSSLKeyFile";
    return nullptr;
  }
  if (!o.key_password_file.empty() && o.key_file.empty()) {
    why = "-ORBSSLKeyPasswordFile needs -ORBSSLKeyFile";
    return nullptr;
  }
  std::unique_ptr<SSL_CTX, Ctx_Free> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || socket_method() == nullptr) {
    why = "cannot set up TLS: " + ssl_reason("out of memory");
    return nullptr;
  }
  SSL_CTX *c = ctx.get();
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_options(c, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Whole records, and what follows them, in one read from the socket.
  SSL_CTX_set_read_ahead(c, 1);
  SSL_CTX_set_verify(c, SSL_VERIFY_PEER, verify_usage);
  SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(c, on_new_session);
  // OpenSSL looks into a CA directory only when it verifies a server: a
  // missing one would pass for a store that trusts nobody.
  if ((!o.ca_file.empty() && !readable(o.ca_file, "CA file", why)) ||
      (!o.ca_path.empty() && !readable(o.ca_path, "CA directory", why)) ||
      (!o.cert_file.empty() && !readable(o.cert_file, "certificate file", why)) ||
      (!o.key_file.empty() && !readable(o.key_file, "key file", why)))
    return nullptr;
  if (!o.ca_file.empty() || !o.ca_path.empty()) {
    if (SSL_CTX_load_verify_locations(c, o.ca_file.empty() ? nullptr : o.ca_file.c_str(),
                                      o.ca_path.empty() ? nullptr : o.ca_path.c_str()) != 1) {
      why = "cannot load the CA " + std::string(o.ca_file.empty() ? "directory " : "file ") +
            (o.ca_file.empty() ? o.ca_path : o.ca_file) + ": " + ssl_reason("unreadable");
      return nullptr;
    }
  } else if (SSL_CTX_set_default_verify_paths(c) != 1) {
    why = "cannot load the system's CA store: " + ssl_reason("unreadable");
    return nullptr;
  }
  if (!o.cert_file.empty()) {
    if (SSL_CTX_use_certificate_chain_file(c, o.cert_file.c_str()) != 1) {
      why = "cannot load the certificate file " + o.cert_file + ": " + ssl_reason("unreadable");
      return nullptr;
    }
    if (!load_key(c, o, why)) return nullptr;
  }
  return std::unique_ptr<Tls_Context>(new Tls_Context(ctx.release(), o.verify_host));
}

Tls_Context::~Tls_Context() { SSL_CTX_free(ctx_); }

std::unique_ptr<Transport> Tls_Context::handshake(int fd, const std::string &host,
                                                  const Deadline &deadline,
                                                  std::string &why) const {
  ERR_clear_error();
  SSL *ssl = SSL_new(ctx_);
  BIO *bio = ssl != nullptr ? BIO_new(socket_method()) : nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  if (bio == nullptr || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    why = "cannot set up TLS: " + ssl_reason("out of resources");
    BIO_free(bio);
    SSL_free(ssl);
    ::close(fd);
    return nullptr;
  }
  BIO_set_data(bio, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
  SSL_set_bio(ssl, bio, bio);
  std::unique_ptr<Transport> transport(new Tls_Transport(ssl, fd));

  const bool ip = is_ip_address(host);
  if (verify_host_) {
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    // The host must be among the subjectAltName entries; a certificate
    // without them does not name it by its subject's common name either.
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    const int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                       : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (set != 1) {
      why = "cannot check the server's certificate against " + host;
      return nullptr;
    }
  }
  if (!ip) SSL_set_tlsext_host_name(ssl, host.c_str());
  Handshake_State state;
  SSL_set_ex_data(ssl, ex_index(), &state);
  SSL_set_cert_cb(ssl, on_certificate_request, nullptr);

  const char *phase = "";
  Io io = Io::ok;
  while (true) {
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    if (r == 1) break;
    io = await(step_of(ssl, r), fd, deadline);
    if (io != Io::ok) break;
  }
  // In TLS 1.3 the client finishes first: the server's verdict on its
  // certificate, an alert or session tickets, follows. It is awaited, so
  // that a refusal is known before any request goes out.
  if (io == Io::ok && state.certificate_requested && SSL_version(ssl) == TLS1_3_VERSION) {
    phase = " waiting for the server's answer to the client certificate";
    const Deadline until = Deadline::after_ms(kVerdictWaitMs);
    char byte;
    while (!state.ticket_seen) {
      ERR_clear_error();
      const int r = SSL_peek(ssl, &byte, 1);
      if (r > 0 || until.passed()) break;
      io = await(step_of(ssl, r), fd, deadline, until.poll_ms());
      if (io != Io::ok) break;
    }
  }
  SSL_set_ex_data(ssl, ex_index(), nullptr);
  if (io == Io::ok) return transport;

  const long verified = SSL_get_verify_result(ssl);
  if (io == Io::timeout) {
    why = std::string("timed out") + phase;
  } else if (verified != X509_V_OK) {
    why = std::string("the server's certificate is refused: ") + verify_failure(verified) + " (" +
          X509_verify_cert_error_string(verified) + ")";
  } else {
    const int saved = errno;
    why =
        std::string("failed") + phase + ": " +
        ssl_reason(saved == ECONNRESET ? "the server closed the connection" : std::strerror(saved));
  }
  ERR_clear_error();
  return nullptr;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
