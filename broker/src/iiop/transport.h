// The byte stream under a GIOP connection. Framing, multiplexing, reassembly
// and failure mapping live in Connection and are the same for every
// transport; a transport only connects, moves bytes within a deadline and
// shuts down. Plain TCP is here; another transport implements the same
// four operations: TLS (tls_transport.h) runs over a socket from
// connect_socket.
#pragma once

#include <sys/uio.h>

#include <memory>
#include <string>

#include "corba/core_fwd.h"
#include "iiop/deadline.h"
#include "iiop/profile.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

class Transport {
 public:
  enum class Io {
    ok,       // some bytes moved
    timeout,  // the deadline passed first (a passed deadline still tries once)
    closed,   // the peer closed the stream, or it failed
  };

  virtual ~Transport() = default;

  // Sends from iov[0..count), advancing it, until everything is out, the
  // deadline passes or the stream fails; adds the bytes that went out to sent.
  virtual Io send(iovec *iov, size_t count, const Deadline &deadline, size_t &sent) = 0;
  // Receives between 1 and n bytes into p; got says how many.
  virtual Io receive(char *p, size_t n, const Deadline &deadline, size_t &got) = 0;
  // True when the peer has closed its side and nothing is left to read.
  virtual bool peer_closed() = 0;
  // Ends both directions; blocked and later calls return closed.
  virtual void shutdown() = 0;
  // False once a send that ended early left bytes inside the transport, which
  // would go out ahead of the next message's own (the writer asks).
  virtual bool intact() const { return true; }
};

// A TCP connection to endpoint made before deadline; null on failure, with
// what went wrong in *cause when given ("connect to h:1: Connection refused").
std::unique_ptr<Transport> connect_tcp(Core_State &core, const Endpoint &endpoint,
                                       const Deadline &deadline, std::string *cause = nullptr);
// The same as a connected socket, which the caller owns; -1 on failure.
int connect_socket(Core_State &core, const Endpoint &endpoint, const Deadline &deadline,
                   std::string *cause);
// Waits until fd is ready for events or the deadline passes (false).
bool wait_ready(int fd, short events, const Deadline &deadline);
// Takes over a connected stream socket (fuzz targets and tests use a socket pair).
std::unique_ptr<Transport> adopt_socket(int fd);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
