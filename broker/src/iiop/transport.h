// The byte stream under a connection: plain TCP, or TLS over it. The
// connection frames, multiplexes and maps failures; a transport only moves
// bytes. Every call is bounded by an absolute deadline (null: no limit).
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <memory>

#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

enum class Io {
  ok,
  timeout,  // the deadline passed
  failed,   // the stream is closed or broken; errno says why
};

class BROKER_EXPORT Transport {
 public:
  virtual ~Transport();

  // The socket, for readiness checks only; the transport owns and closes it.
  virtual int handle() const = 0;
  // Writes the count buffers of iov in order, all of them unless it fails;
  // written: the bytes taken before it returned. One writer at a time.
  virtual Io write(const iovec *iov, size_t count, const ACE_Time_Value *deadline,
                   size_t &written) = 0;
  // Reads at least one and at most size bytes into buf. One reader at a
  // time, which may run beside the writer.
  virtual Io read(char *buf, size_t size, const ACE_Time_Value *deadline, size_t &got) = 0;
  // Ends the stream in both directions; calls in progress in other threads
  // fail. The socket stays open until the transport goes.
  virtual void shutdown() = 0;
};

// Plain IIOP: the connected socket itself, which the transport adopts.
BROKER_EXPORT std::unique_ptr<Transport> plain_transport(ACE_SOCK_Stream stream);

// Milliseconds left until deadline (absolute), at least 0; -1 without one.
int remaining_ms(const ACE_Time_Value *deadline);
// Waits until fd is ready for events; false on timeout (errno ETIME).
bool wait_ready(int fd, short events, const ACE_Time_Value *deadline);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
