/*
 * Forwards TCP connections to a local port while recording and counting what passes. One thread
 * accepts clients and gives each connection two pump threads, one per direction; the pump reading
 * from the server also feeds count(). lock_ guards the recorded bytes and the socket list, while
 * the counters are atomic so that getters need no lock.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace interop {
namespace {

int connect_loopback(unsigned short port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(s);
    s = -1;
  }
  return s;
}

}  // namespace

Giop_Relay::Giop_Relay(unsigned short target_port) : target_port_(target_port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return;
  // The bind asked for port 0, so the real number is known only after getsockname has overwritten
  // the address.
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

Giop_Relay::~Giop_Relay() {
  stopping_ = true;
  // The acceptor goes first because it alone adds sockets and threads. The shutdown then wakes
  // pumps blocked in read or send, and descriptors are closed only after the joins, so no pump can
  // touch a reused number.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int s : sockets_) shutdown(s, SHUT_RDWR);
  }
  for (std::thread &t : threads_) t.join();
  for (int s : sockets_) close(s);
  if (listener_ >= 0) close(listener_);
}

void Giop_Relay::accept_loop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long the destructor waits for stopping_ to be noticed.
    if (poll(&p, 1, 50) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    int server = connect_loopback(target_port_);
    std::lock_guard<std::mutex> g(lock_);
    sockets_.push_back(client);
    if (server < 0) {
      shutdown(client, SHUT_RDWR);
      continue;
    }
    sockets_.push_back(server);
    threads_.emplace_back([this, client, server] { pump(client, server, false); });
    threads_.emplace_back([this, client, server] { pump(server, client, true); });
  }
}

void Giop_Relay::pump(int from, int to, bool counting) {
  std::vector<unsigned char> pending;
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) break;
    {
      // Recording and counting come before forwarding, so a client that has received a reply
      // already finds it in wire() and the counters.
      std::lock_guard<std::mutex> g(lock_);
      wire_[counting].insert(wire_[counting].end(), buf, buf + n);
    }
    if (counting) {
      pending.insert(pending.end(), buf, buf + n);
      count(pending);
    }
    for (ssize_t off = 0; off < n;) {
      ssize_t w = send(to, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
      if (w <= 0) {
        shutdown(from, SHUT_RDWR);
        return;
      }
      off += w;
    }
  }
  // Only the write side closes, so a client that has finished sending can still receive replies
  // through the other pump.
  shutdown(to, SHUT_WR);
}

std::vector<unsigned char> Giop_Relay::wire(bool from_server) const {
  std::lock_guard<std::mutex> g(lock_);
  return wire_[from_server];
}

// Consumes every complete message in pending: a 12-octet header ("GIOP",
// version, flags, type, body size in the flags' byte order) and its body.
void Giop_Relay::count(std::vector<unsigned char> &pending) {
  size_t at = 0;
  while (pending.size() - at >= 12) {
    const unsigned char *h = pending.data() + at;
    uint32_t size;
    std::memcpy(&size, h + 8, 4);
    const bool little = (h[6] & 1) != 0;
    // Swaps when sender and host orders differ: on a little-endian host, big-endian octets 00 00
    // 00 10 load as 0x10000000 and become 16, a message of 28 octets.
    if (little != (htonl(1) != 1)) size = __builtin_bswap32(size);
    if (pending.size() - at < 12 + static_cast<size_t>(size)) break;
    if (h[7] < counts_.size()) ++counts_[h[7]];
    if (h[4] == 1 && h[5] >= 1 && (h[6] & 2) != 0) ++more_;
    at += 12 + size;
  }
  // An incomplete tail stays for the next read: 30 octets holding a 28-octet message leave 2.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace interop
