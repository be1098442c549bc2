#include "iiop/transport.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <ace/OS_NS_sys_time.h>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

int remaining_ms(const ACE_Time_Value *deadline) {
  if (deadline == nullptr) return -1;
  const ACE_Time_Value left = *deadline - ACE_OS::gettimeofday();
  if (left <= ACE_Time_Value::zero) return 0;
  const long ms = static_cast<long>(left.msec());
  return ms > 0 ? static_cast<int>(std::min<long>(ms, 1 << 30)) : 1;
}

bool wait_ready(int fd, short events, const ACE_Time_Value *deadline) {
  while (true) {
    const int ms = remaining_ms(deadline);
    if (ms == 0) {
      errno = ETIME;
      return false;
    }
    pollfd p = {fd, events, 0};
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) {
      errno = ETIME;
      return false;
    }
    if (errno != EINTR) return true;  // let the following call report the error
  }
}

Transport::~Transport() = default;

namespace {

class Plain_Transport : public Transport {
 public:
  explicit Plain_Transport(ACE_SOCK_Stream stream) : stream_(stream) {}
  ~Plain_Transport() override { stream_.close(); }

  int handle() const override { return stream_.get_handle(); }

  Io write(const iovec *buffers, size_t count, const ACE_Time_Value *deadline,
           size_t &written) override {
    std::vector<iovec> iov(buffers, buffers + count);
    written = 0;
    const int fd = handle();
    size_t index = 0;
    while (index < iov.size()) {
      if (iov[index].iov_len == 0) {
        ++index;
        continue;
      }
      msghdr msg;
      std::memset(&msg, 0, sizeof msg);
      msg.msg_iov = iov.data() + index;
      msg.msg_iovlen = std::min<size_t>(iov.size() - index, IOV_MAX);
      const ssize_t n =
          ::sendmsg(fd, &msg, MSG_NOSIGNAL | (deadline != nullptr ? MSG_DONTWAIT : 0));
      if (n > 0) {
        written += static_cast<size_t>(n);
        size_t left = static_cast<size_t>(n);
        while (left > 0 && left >= iov[index].iov_len) left -= iov[index++].iov_len;
        if (left > 0) {
          iov[index].iov_base = static_cast<char *>(iov[index].iov_base) + left;
          iov[index].iov_len -= left;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline != nullptr) {
        if (wait_ready(fd, POLLOUT, deadline)) continue;
        return Io::timeout;
      }
      return Io::failed;
    }
    return Io::ok;
  }

  Io read(char *buf, size_t size, const ACE_Time_Value *deadline, size_t &got) override {
    got = 0;
    const int fd = handle();
    while (true) {
      if (deadline != nullptr && !wait_ready(fd, POLLIN, deadline)) return Io::timeout;
      const ssize_t n = ::recv(fd, buf, size, 0);
      if (n > 0) {
        got = static_cast<size_t>(n);
        return Io::ok;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n == 0) errno = ECONNRESET;
      return Io::failed;
    }
  }

  void shutdown() override { ::shutdown(handle(), SHUT_RDWR); }

 private:
  ACE_SOCK_Stream stream_;
};

}  // namespace

std::unique_ptr<Transport> plain_transport(ACE_SOCK_Stream stream) {
  return std::unique_ptr<Transport>(new Plain_Transport(stream));
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
