// A tiny in-process GIOP server on a loopback socket, scripted per test:
// each accepted connection runs the test's handler on its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/orb.h"
#include "giop/message.h"
#include "iiop/profile.h"

namespace fake {

using broker::detail::Code_Set_Info;
using broker::detail::Message_Header;
using broker::detail::Service_Context;

struct Request {
  Message_Header header;
  CORBA::ULong id = 0;
  bool response_expected = false;
  CORBA::Short addressing = 0;
  std::vector<CORBA::Octet> key;  // KeyAddr only
  std::string operation;
  std::vector<Service_Context> contexts;
  std::shared_ptr<ACE_Message_Block> message;  // the whole message
  size_t body_offset = 0;

  // A stream over the request body.
  std::unique_ptr<TAO_InputCDR> body() const;
  bool has_context(CORBA::ULong id) const;
};

class Conn {
 public:
  explicit Conn(int fd) : fd_(fd) {}
  // Reads one message; false at end of stream or on a bad message.
  bool read_message(Message_Header &h, std::shared_ptr<ACE_Message_Block> &mb);
  bool read_request(Request &r);
  // A Reply in the request's GIOP version with body written by body.
  std::vector<char> make_reply(const Request &r, CORBA::ULong status,
                               const std::function<void(TAO_OutputCDR &)> &body) const;
  void reply(const Request &r, CORBA::ULong status,
             const std::function<void(TAO_OutputCDR &)> &body = nullptr);
  // A NO_EXCEPTION reply cut into GIOP fragments of at most chunk body bytes.
  std::vector<std::vector<char>> fragments(const Request &r,
                                           const std::function<void(TAO_OutputCDR &)> &body,
                                           size_t chunk) const;
  // True when data arrives within ms milliseconds.
  bool readable(int ms) const;
  // False once the peer is gone.
  bool send_raw(const void *data, size_t n);
  bool send_raw(const std::vector<char> &v) { return send_raw(v.data(), v.size()); }
  void close();
  int fd() const { return fd_; }

 private:
  int fd_;
};

class Server {
 public:
  typedef std::function<void(Conn &)> Handler;
  // After accept_limit connections (0: no limit) the server accepts no more
  // and its queue is filled, so that further connects hang.
  explicit Server(Handler handler, int accept_limit = 0);
  ~Server();

  unsigned short port() const { return port_; }
  int connections() const { return accepted_.load(); }

  // A stringified reference to this server.
  std::string ior(CORBA::Octet minor = 2, const Code_Set_Info *code_sets = default_code_sets(),
                  const std::string &key = "key", const char *type_id = "IDL:Test/Echo:1.0") const;
  static const Code_Set_Info *default_code_sets();

 private:
  void accept_loop();

  Handler handler_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;
  int accept_limit_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<int> fds_;
  std::vector<int> fillers_;  // the acceptor's, once the limit is reached
};

// A loopback listener that never accepts, its queue filled: connecting to it
// hangs until the connecting side gives up.
class Black_Hole {
 public:
  Black_Hole();
  ~Black_Hole();
  unsigned short port() const { return port_; }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::vector<int> fillers_;
};

// A GIOP message header (native byte order).
std::vector<char> header(CORBA::Octet minor, CORBA::Octet type, CORBA::ULong size,
                         bool more_fragments = false);

// Serves every request with handle(conn, request) until the peer closes.
Server::Handler serve(std::function<void(Conn &, const Request &)> handle);

// A reference for a profile of the given host, port and version.
std::string make_ior(const std::string &host, unsigned short port, CORBA::Octet minor,
                     const Code_Set_Info *code_sets, const std::string &key, const char *type_id);

}  // namespace fake
