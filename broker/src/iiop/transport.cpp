#include "iiop/transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <ace/INET_Addr.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>

#include "corba/core_state.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

class Socket_Transport : public Transport {
 public:
  explicit Socket_Transport(int fd) : fd_(fd) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Socket_Transport() override { ::close(fd_); }

  Io send(iovec *iov, size_t count, const Deadline &deadline, size_t &sent) override {
    size_t index = 0;
    while (index < count && iov[index].iov_len == 0) ++index;
    size_t total = 0;
    for (size_t i = index; i < count; ++i) total += iov[i].iov_len;
    // A large message goes out in two writes, a short lead and the rest: the
    // lead wakes the receiver, which then copies the bulk out of its socket
    // while this side is still copying it in, instead of after.
    size_t limit = total >= kLeadFrom ? kLead : SIZE_MAX;
    while (index < count) {
      msghdr msg;
      std::memset(&msg, 0, sizeof msg);
      msg.msg_iov = iov + index;
      msg.msg_iovlen = std::min<size_t>(count - index, IOV_MAX);
      const ssize_t n = send_at_most(msg, limit);
      limit = SIZE_MAX;
      if (n > 0) {
        sent += static_cast<size_t>(n);
        size_t left = static_cast<size_t>(n);
        while (index < count && left >= iov[index].iov_len) left -= iov[index++].iov_len;
        if (left > 0) {
          iov[index].iov_base = static_cast<char *>(iov[index].iov_base) + left;
          iov[index].iov_len -= left;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (wait_ready(fd_, POLLOUT, deadline)) continue;
        return Io::timeout;
      }
      return Io::closed;
    }
    return Io::ok;
  }

  Io receive(char *p, size_t n, const Deadline &deadline, size_t &got) override {
    // Without a deadline the read itself waits: one system call where a
    // poll would need three (a read that finds nothing, the poll, the read).
    // A shutdown of the socket ends it.
    const int flags = deadline.limited() ? MSG_DONTWAIT : 0;
    while (true) {
      const ssize_t r = ::recv(fd_, p, n, flags);
      if (r > 0) {
        got = static_cast<size_t>(r);
        return Io::ok;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (wait_ready(fd_, POLLIN, deadline)) continue;
        return Io::timeout;
      }
      return Io::closed;
    }
  }

  bool peer_closed() override {
    pollfd p = {fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  static constexpr size_t kLeadFrom = 64 * 1024;
  static constexpr size_t kLead = 8 * 1024;

  // sendmsg of no more than limit octets of msg's vector.
  ssize_t send_at_most(msghdr &msg, size_t limit) {
    size_t pieces = 0, length = 0;
    while (pieces < msg.msg_iovlen && length + msg.msg_iov[pieces].iov_len <= limit)
      length += msg.msg_iov[pieces++].iov_len;
    if (pieces == msg.msg_iovlen) {
      // One piece goes out by send, which spares the kernel reading a
      // message header and a vector from this process.
      if (pieces == 1)
        return ::send(fd_, msg.msg_iov[0].iov_base, msg.msg_iov[0].iov_len,
                      MSG_NOSIGNAL | MSG_DONTWAIT);
      return ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // The piece that crosses the limit is cut short for this one write.
    iovec &cut = msg.msg_iov[pieces];
    const size_t whole = cut.iov_len;
    cut.iov_len = limit - length;
    msg.msg_iovlen = pieces + 1;
    const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    cut.iov_len = whole;
    return n;
  }

  int fd_;
};

}  // namespace

// Waits until fd is ready for events or the deadline passes (false).
bool wait_ready(int fd, short events, const Deadline &deadline) {
  while (true) {
    const int ms = deadline.poll_ms();
    if (ms == 0) return false;
    pollfd p = {fd, events, 0};
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) {
      if (!deadline.passed()) continue;  // woke up a little early
      return false;
    }
    if (errno != EINTR) return true;  // the following call reports the error
  }
}

int connect_socket(Core_State &core, const Endpoint &endpoint, const Deadline &deadline,
                   std::string *cause) {
  std::string reason;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  const int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    reason = "cannot resolve host " + endpoint.host + ": " + ::gai_strerror(rc);
    core.debug(1, "%s", reason.c_str());
    if (cause != nullptr) *cause = reason;
    return -1;
  }
  int result = -1;
  for (addrinfo *a = found; a != nullptr && result < 0; a = a->ai_next) {
    ACE_INET_Addr addr;
    if (addr.set(reinterpret_cast<sockaddr_in *>(a->ai_addr), static_cast<int>(a->ai_addrlen)) != 0)
      continue;
    ACE_SOCK_Stream stream;
    ACE_SOCK_Connector connector;
    // The connector takes a relative limit: what is left of the deadline now.
    ACE_Time_Value left;
    if (deadline.limited()) {
      const int ms = deadline.poll_ms();
      if (ms == 0) {
        reason = "connect to " + endpoint.host + ":" + port + ": timed out";
        break;
      }
      left.msec(static_cast<long>(ms));
    }
    if (connector.connect(stream, addr, deadline.limited() ? &left : nullptr) != 0) {
      const int error = errno;
      reason = "connect to " + endpoint.host + ":" + port + ": " +
               (error == ETIME || error == ETIMEDOUT ? "timed out" : std::strerror(error));
      core.debug(1, "%s", reason.c_str());
      stream.close();
      continue;
    }
    result = stream.get_handle();
  }
  ::freeaddrinfo(found);
  if (result < 0 && cause != nullptr)
    *cause = reason.empty() ? "no address of " + endpoint.host + " to connect to" : reason;
  return result;
}

std::unique_ptr<Transport> connect_tcp(Core_State &core, const Endpoint &endpoint,
                                       const Deadline &deadline, std::string *cause) {
  const int fd = connect_socket(core, endpoint, deadline, cause);
  return fd < 0 ? nullptr : adopt_socket(fd);
}

std::unique_ptr<Transport> adopt_socket(int fd) {
  return std::unique_ptr<Transport>(new Socket_Transport(fd));
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
