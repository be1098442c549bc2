// The floor under a logout round trip: a bare TCP client that writes the
// very request our client sends for the same token, on a connection of its
// own to the same server, and reads the reply, with no ORB in between.
//
// The request is taken from the wire at start-up: our client calls logout
// twice through a loopback relay that passes each message on to the server
// and keeps the last request and reply it saw (the second call carries no
// first-request contexts, as every call after warm-up).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_token.h"
#include "zOLTsm/SMCommon.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The server's address and object key, from a "corbaloc:iiop:1.2@HOST:PORT/KEY"
// reference.
struct Endpoint {
  std::string host, key;
  unsigned short port = 0;
};

bool parse_corbaloc(const char *text, Endpoint &out) {
  const std::string s = text;
  const auto at = s.find('@'), slash = s.find('/', at == std::string::npos ? 0 : at);
  if (at == std::string::npos || slash == std::string::npos) return false;
  const auto colon = s.rfind(':', slash);
  if (colon == std::string::npos || colon < at) return false;
  out.host = s.substr(at + 1, colon - at - 1);
  out.port = static_cast<unsigned short>(std::atoi(s.c_str() + colon + 1));
  out.key = s.substr(slash + 1);
  return out.port != 0;
}

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket &operator=(Socket &&o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in ipv4(const std::string &host, unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  return a;
}

Socket connect_to(const Endpoint &e) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in a = ipv4(e.host, e.port);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) return Socket();
  const int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

bool send_all(int fd, const unsigned char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool recv_all(int fd, unsigned char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Reads one GIOP message (header and body) into `out`.
bool read_message(int fd, Bytes &out) {
  out.resize(12);
  if (!recv_all(fd, out.data(), 12) || std::memcmp(out.data(), "GIOP", 4) != 0) return false;
  std::uint32_t size;
  std::memcpy(&size, out.data() + 8, 4);
  if ((out[6] & 1) == 0) size = ntohl(size);
  out.resize(12 + static_cast<std::size_t>(size));
  return recv_all(fd, out.data() + 12, size);
}

// Passes the messages of one client connection on to the server, one request
// and its reply at a time, keeping the last of each.
class Relay {
 public:
  explicit Relay(const Endpoint &server) : server_(server) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = ipv4("127.0.0.1", 0);
    socklen_t len = sizeof a;
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr *>(&a), len) != 0 ||
        ::listen(listener_.fd(), 1) != 0 ||
        ::getsockname(listener_.fd(), reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Relay() {
    // Ends the relay's blocking reads; the client's connection sees the close.
    ::shutdown(listener_.fd(), SHUT_RDWR);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
  }
  unsigned short port() const { return port_; }
  void last(Bytes &request, Bytes &reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    request = request_;
    reply = reply_;
  }

 private:
  void run() {
    Socket client(::accept(listener_.fd(), nullptr, nullptr));
    if (client.fd() < 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      client_ = client.fd();
    }
    Socket server = connect_to(server_);
    Bytes request, reply;
    while (server.fd() >= 0 && read_message(client.fd(), request) &&
           send_all(server.fd(), request.data(), request.size()) &&
           read_message(server.fd(), reply)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = request;
        reply_ = reply;
      }
      if (!send_all(client.fd(), reply.data(), reply.size())) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = -1;
  }

  Endpoint server_;
  Socket listener_;
  unsigned short port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int client_ = -1;
  Bytes request_, reply_;
};

// Our client's logout request for the benchmark's token and the server's
// reply to it; false if they could not be taken.
bool capture_logout(const Endpoint &server, benchmark::State &state, Bytes &request, Bytes &reply) {
  Relay relay(server);
  if (relay.port() == 0) return false;
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  const std::string loc =
      "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(relay.port()) + "/" + server.key;
  {
    CORBA::Object_var obj = orb->string_to_object(loc.c_str());
    zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_unchecked_narrow(obj.in());
    zOLTsm::SecurityToken token;
    bench_session::fill_token(token, state);
    session->logout(token);
    session->logout(token);
    relay.last(request, reply);
  }
  orb->destroy();
  return !request.empty() && !reply.empty();
}

void raw_ping_pong(benchmark::State &state) {
  const char *loc = std::getenv("SM_BENCH_CORBALOC");
  Endpoint server;
  if (loc == nullptr || !parse_corbaloc(loc, server)) {
    state.SkipWithError("SM_BENCH_CORBALOC is not set to a corbaloc:iiop reference");
    return;
  }
  Bytes request, expected;
  if (!capture_logout(server, state, request, expected)) {
    state.SkipWithError("could not take our client's request from the relay");
    return;
  }
  Socket s = connect_to(server);
  Bytes reply(expected.size());
  auto round_trip = [&] {
    return send_all(s.fd(), request.data(), request.size()) &&
           recv_all(s.fd(), reply.data(), reply.size());
  };
  if (s.fd() < 0 || !round_trip() || reply != expected) {
    state.SkipWithError("the server did not answer the raw request as it answered ours");
    return;
  }
  for (auto _ : state)
    if (!round_trip()) {
      state.SkipWithError("the raw connection failed");
      break;
    }
  state.counters["request_bytes"] = static_cast<double>(request.size());
}
BENCHMARK(raw_ping_pong)->Apply(bench_session::register_lengths)->UseRealTime()->MinTime(1.0);

}  // namespace
