// The GIOP reply path: a request goes out on a connection over a socket pair
// whose other end answers with the input and closes. Whatever arrives, the
// call ends (with a reply or a failure) without holding any bytes, and a
// reply that arrives is read as the invocation reads it.
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_support.h"

#include "corba/core_state.h"
#include "giop/message.h"
#include "iiop/connection.h"
#include "iiop/ior.h"
#include "support/fake_server.h"

namespace {

using namespace broker::detail;

// A request such as an invocation writes; its id is the connection's first.
TAO_OutputCDR *request() {
  static TAO_OutputCDR *out = [] {
    TAO_OutputCDR *cdr = new TAO_OutputCDR(256, ACE_CDR::BYTE_ORDER_NATIVE, 1, 2);
    write_header(*cdr, kRequest);
    cdr->write_ulong(1);  // request id
    cdr->write_octet(3);  // response expected
    cdr->write_octet(0), cdr->write_octet(0), cdr->write_octet(0);
    cdr->write_short(0);  // KeyAddr
    cdr->write_ulong(1), cdr->write_octet('k');
    cdr->write_string("echo");
    cdr->write_ulong(0);  // no service contexts
    finish_message(*cdr);
    return cdr;
  }();
  return out;
}

// Reads the reply body the way the invocation does for each status.
void read_body(const Reply &reply) {
  std::unique_ptr<TAO_InputCDR> in =
      message_stream(*reply.message, reply.header, reply.body_offset, fuzz::orb()->orb_core());
  CORBA::String_var s;
  switch (reply.reply.status) {
    case kNoException:
    case kUserException:
      (void)in->read_string(s.out());
      break;
    case kSystemException: {
      CORBA::ULong minor = 0, completed = 0;
      if (in->read_string(s.out()) && in->read_ulong(minor) && in->read_ulong(completed))
        delete TAO::create_system_exception(s.in());
      break;
    }
    case kLocationForward:
    case kLocationForwardPerm: {
      IOP::IOR ior;
      if (read_ior(*in, ior)) (new TAO_Stub(ior, fuzz::orb()->orb_core()))->_decr_refcnt();
      break;
    }
    default:
      break;
  }
}

std::vector<fuzz::Bytes> seeds() {
  fake::Request r;
  r.id = 1;
  const auto text = [](TAO_OutputCDR &out) { out.write_string("an answer"); };
  std::vector<fuzz::Bytes> result;
  const auto add = [&result](const std::vector<char> &v) {
    result.push_back(fuzz::Bytes(v.begin(), v.end()));
  };
  fake::Conn conn(-1);
  for (CORBA::Octet minor : {0, 1, 2}) {
    r.header.minor = minor;
    add(conn.make_reply(r, kNoException, text));
    add(conn.make_reply(r, kSystemException, [](TAO_OutputCDR &out) {
      out.write_string("IDL:omg.org/CORBA/TRANSIENT:1.0");
      out.write_ulong(2);
      out.write_ulong(1);
    }));
    add(conn.make_reply(r, kLocationForward, [](TAO_OutputCDR &out) {
      CORBA::Object_var fwd = fuzz::orb()->string_to_object("corbaloc::127.0.0.1:1/k");
      out << fwd.in();
    }));
    if (minor > 0) {
      std::vector<char> all;
      for (const std::vector<char> &f : conn.fragments(r, text, 8))
        all.insert(all.end(), f.begin(), f.end());
      add(all);
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(seeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const int buffer = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  // The answer is all there before the request goes: the peer has closed.
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  {
    Endpoint endpoint;
    endpoint.host = "fuzz";
    Connection conn(state_of(*fuzz::orb()->orb_core()), adopt_socket(fds[0]), endpoint);
    Reply reply;
    const CORBA::ULong id = conn.next_request_id();
    if (conn.call(id, *request(), Deadline::after_ms(2000), false, reply) == Failure::none)
      read_body(reply);
    if (conn.buffered_bytes() != 0) fuzz::breach("a finished call leaves bytes held");
  }
  ::close(fds[1]);
  return 0;
}
