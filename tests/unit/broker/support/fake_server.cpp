/*
 * Runs a scripted GIOP peer on loopback sockets. An accept thread gives each connection to a
 * worker thread, whose handler reads requests through Conn and answers with whole replies,
 * fragments or raw bytes. The accept thread fills the lists of descriptors and workers under a
 * lock, and the destructor closes the descriptors only after the threads that use them have ended.
 * Other helpers build references that lead a client here, and listeners whose full queue leaves a
 * connect hanging.
 */
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "iiop/connection.h"
#include "iiop/ior.h"

namespace fake {

using namespace broker::detail;

namespace {

// recv may return fewer bytes than asked for, so this loops until n is used up. End of stream and
// errors both give false; n of 0 succeeds without touching the socket.
bool read_full(int fd, char *p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Message blocks are reference counted, so the last shared_ptr must call release rather than
// delete.
std::shared_ptr<ACE_Message_Block> share(ACE_Message_Block *mb) {
  return std::shared_ptr<ACE_Message_Block>(mb, [](ACE_Message_Block *m) { m->release(); });
}

bool read_contexts(TAO_InputCDR &in, std::vector<Service_Context> &out) {
  CORBA::ULong n = 0;
  // A context takes at least 8 bytes, its id and the length of its data, so a larger count cannot
  // be genuine and is refused before the resize. With 20 bytes left, at most 2 contexts pass.
  if (!in.read_ulong(n) || n > in.length() / 8) return false;
  out.resize(n);
  for (Service_Context &c : out)
    if (!in.read_ulong(c.context_id) || !read_octets(in, c.context_data)) return false;
  return true;
}

// A TCP listener on 127.0.0.1 at a free port, which it says.
// Fills the queue of the listener on port, whose backlog is 0, with
// connections nobody accepts: a connect to it then hangs.
void fill_queue(unsigned short port, std::vector<int> &fillers) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang here. The
    // caller keeps the descriptors and closes them at the end.
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  // Let the handshakes of the fillers complete, so that the queue is full.
  ::poll(nullptr, 0, 50);
}

// The port in the address stays 0, so bind picks a free one and getsockname reads it back into
// port.
int listen_on_loopback(int backlog, unsigned short &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::listen(fd, backlog);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// The stream may be a chain of blocks, so the bytes of each are joined in order.
std::vector<char> bytes_of(const TAO_OutputCDR &out) {
  std::vector<char> v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

}  // namespace

// Each call makes a new stream at body_offset, so the arguments can be read more than once.
std::unique_ptr<TAO_InputCDR> Request::body() const {
  return message_stream(*message, header, body_offset, nullptr);
}

bool Request::has_context(CORBA::ULong context_id) const {
  for (const Service_Context &c : contexts)
    if (c.context_id == context_id) return true;
  return false;
}

bool Conn::read_message(Message_Header &h, std::shared_ptr<ACE_Message_Block> &mb) {
  char head[kHeaderSize];
  if (!read_full(fd_, head, kHeaderSize)) return false;
  if (parse_header(head, h) != Header_Check::ok) return false;
  // Header and body share one block, so that offsets and CDR alignment count from the start of the
  // message.
  mb = share(new ACE_Message_Block(kHeaderSize + h.size));
  mb->copy(head, kHeaderSize);
  if (!read_full(fd_, mb->wr_ptr(), h.size)) return false;
  // recv wrote straight into the block's memory, so the write pointer has to be moved by hand.
  mb->wr_ptr(h.size);
  return true;
}

bool Conn::read_request(Request &r) {
  Message_Header h;
  std::shared_ptr<ACE_Message_Block> mb;
  do {
    if (!read_message(h, mb)) return false;
  } while (h.type != kRequest);  // CloseConnection, MessageError, ...
  // serve passes the same Request again and again; without this reset, a key or context could
  // survive from the previous request.
  r = Request();
  r.header = h;
  r.message = mb;
  std::unique_ptr<TAO_InputCDR> stream = message_stream(*mb, h, kHeaderSize, nullptr);
  TAO_InputCDR &in = *stream;
  CORBA::String_var op;
  if (h.minor >= 2) {
    CORBA::Octet flags = 0;
    CORBA::Octet reserved[3];
    if (!in.read_ulong(r.id) || !in.read_octet(flags) || !in.read_octet_array(reserved, 3) ||
        !in.read_short(r.addressing))
      return false;
    // Only the lowest bit counts: flags of 1 or 3 expect a response, 0 or 2 do not.
    r.response_expected = (flags & 1) != 0;
    if (r.addressing == kKeyAddr) {
      if (!read_octets(in, r.key)) return false;
    } else if (r.addressing == kProfileAddr) {
      CORBA::ULong tag = 0;
      std::vector<CORBA::Octet> data;
      IIOP_Profile p;
      if (!in.read_ulong(tag) || !read_octets(in, data) || !decode_iiop_profile(data, p))
        return false;
      r.key = p.object_key;
    } else {
      // The reference is read only to get past it, so key stays empty for this addressing mode.
      CORBA::ULong index = 0;
      IOP::IOR ior;
      if (!in.read_ulong(index) || !read_ior(in, ior)) return false;
    }
    if (!in.read_string(op.out()) || !read_contexts(in, r.contexts)) return false;
    // From GIOP 1.2 on, a body starts at a multiple of 8, so a header that ends at 45 puts it at
    // 48. An empty body has no padding to skip.
    if (in.length() > 0) in.align_read_ptr(8);
  } else {
    CORBA::Octet reserved[3];
    std::vector<CORBA::Octet> principal;
    // Before 1.2 the contexts come first and a principal ends the header; the three reserved
    // octets exist in 1.1 only, and the body follows without padding to 8.
    if (!read_contexts(in, r.contexts) || !in.read_ulong(r.id) ||
        !in.read_boolean(r.response_expected) ||
        (h.minor == 1 && !in.read_octet_array(reserved, 3)) || !read_octets(in, r.key) ||
        !in.read_string(op.out()) || !read_octets(in, principal))
      return false;
  }
  r.operation = op.in();
  // What the stream has not read yet is the body: with 60 bytes in all and 8 unread, it starts at
  // 52.
  r.body_offset = mb->length() - in.length();
  return true;
}

std::vector<char> Conn::make_reply(const Request &r, CORBA::ULong status,
                                   const std::function<void(TAO_OutputCDR &)> &body) const {
  TAO_OutputCDR out(256, ACE_CDR::BYTE_ORDER_NATIVE, 1, r.header.minor);
  write_header(out, kReply);
  // From 1.2 on, the empty context list follows id and status; earlier versions put it first.
  // Padding is written only when a body follows.
  if (r.header.minor >= 2) {
    out.write_ulong(r.id);
    out.write_ulong(status);
    out.write_ulong(0);
    if (body) out.align_write_ptr(8);
  } else {
    out.write_ulong(0);
    out.write_ulong(r.id);
    out.write_ulong(status);
  }
  if (body) body(out);
  finish_message(out);
  return bytes_of(out);
}

void Conn::reply(const Request &r, CORBA::ULong status,
                 const std::function<void(TAO_OutputCDR &)> &body) {
  send_raw(make_reply(r, status, body));
}

// Builds the complete reply, then cuts up what follows its GIOP header. The first piece goes out
// as a Reply and the others as Fragments, with the more flag set on all but the last. For 50 bytes
// and a chunk of 24 the pieces are 24, 24 and 2. chunk must be above 0, or pos would never
// advance.
std::vector<std::vector<char>> Conn::fragments(const Request &r,
                                               const std::function<void(TAO_OutputCDR &)> &body,
                                               size_t chunk) const {
  std::vector<std::vector<char>> result;
  const std::vector<char> whole = make_reply(r, kNoException, body);
  const bool v12 = r.header.minor >= 2;
  size_t pos = kHeaderSize;
  bool first = true;
  while (pos < whole.size() || first) {
    const size_t n = std::min(chunk, whole.size() - pos);
    const bool more = pos + n < whole.size();
    TAO_OutputCDR out(64, ACE_CDR::BYTE_ORDER_NATIVE, 1, r.header.minor);
    write_header(out, first ? kReply : kFragment, more);
    // A Fragment from 1.2 on names its request. These 4 bytes come on top of chunk.
    if (!first && v12) out.write_ulong(r.id);
    out.write_octet_array(reinterpret_cast<const CORBA::Octet *>(whole.data() + pos), n);
    finish_message(out);
    result.push_back(bytes_of(out));
    pos += n;
    first = false;
  }
  return result;
}

bool Conn::send_raw(const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test process.
    const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A peer that closes also wakes poll, so true can mean end of stream as well as data.
bool Conn::readable(int ms) const {
  pollfd p = {fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// Shuts down without closing: the Server still lists this descriptor, and a number freed here
// could be reused by another socket, which ~Server would then close.
void Conn::close() { ::shutdown(fd_, SHUT_RDWR); }

Server::Server(Handler handler, int accept_limit)
    : handler_(std::move(handler)), accept_limit_(accept_limit) {
  // A limited server needs the shortest queue, so that a few fillers can fill it.
  listen_fd_ = listen_on_loopback(accept_limit > 0 ? 0 : 64, port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so that no connection is added any more. Shutting down the sockets
// then wakes workers blocked in a read, and the descriptors are closed once those have ended. A
// handler must therefore return when its connection breaks, or the join waits for it.
Server::~Server() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread &t : workers) t.join();
  for (int fd : fds_) ::close(fd);
  for (int fd : fillers_) ::close(fd);
}

void Server::accept_loop() {
  while (!stopping_) {
    // The listener stays open after the limit, since closing it would refuse connects instead of
    // letting them hang. The short sleeps let the loop notice stopping_.
    if (accept_limit_ > 0 && accepted_ == accept_limit_) {
      ::poll(nullptr, 0, 50);
      continue;
    }
    pollfd p = {listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The last connection allowed is served only once the queue is full,
    // so that no connect the client makes after it can succeed.
    if (++accepted_ == accept_limit_) fill_queue(port_, fillers_);
    std::lock_guard<std::mutex> g(lock_);
    fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      Conn c(fd);
      handler_(c);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

const Code_Set_Info *Server::default_code_sets() {
  // Built once, on first use, so the returned pointer stays valid for later calls.
  static const Code_Set_Info info = [] {
    Code_Set_Info i;
    i.for_char.native_code_set = 0x00010001;
    i.for_char.conversion_code_sets = {0x05010001};
    i.for_wchar.native_code_set = 0x00010109;
    return i;
  }();
  return &info;
}

std::string Server::ior(CORBA::Octet minor, const Code_Set_Info *code_sets, const std::string &key,
                        const char *type_id) const {
  return make_ior("127.0.0.1", port_, minor, code_sets, key, type_id);
}

std::string make_ior(const std::string &host, unsigned short port, CORBA::Octet minor,
                     const Code_Set_Info *code_sets, const std::string &key, const char *type_id) {
  IIOP_Profile p;
  p.major = 1;
  p.minor = minor;
  p.endpoint.host = host;
  p.endpoint.port = port;
  p.object_key.assign(key.begin(), key.end());
  // An IIOP 1.0 profile has no list of components, so the code sets are left out for minor 0.
  if (code_sets != nullptr && minor > 0) {
    TAO_OutputCDR cdr;
    // The component's data is an encapsulation of its own, so it opens with the byte order. For
    // default_code_sets it is 24 bytes: the octet, 3 of padding, then five ulongs, the last being
    // the empty wchar list's count of 0.
    cdr.write_octet(ACE_CDR_BYTE_ORDER);
    for (const Code_Set_Component *c : {&code_sets->for_char, &code_sets->for_wchar}) {
      cdr.write_ulong(c->native_code_set);
      cdr.write_ulong(static_cast<CORBA::ULong>(c->conversion_code_sets.size()));
      for (CORBA::ULong cs : c->conversion_code_sets) cdr.write_ulong(cs);
    }
    Tagged_Component tc;
    tc.tag = IOP::TAG_CODE_SETS;
    stream_bytes(cdr, tc.data);
    p.components.push_back(tc);
  }
  IOP::IOR ior;
  ior.type_id = type_id;
  IOP::TaggedProfile tp;
  tp.tag = IOP::TAG_INTERNET_IOP;
  encode_iiop_profile(p, tp.profile_data);
  ior.profiles.push_back(tp);
  return ior_to_string(ior);
}

Black_Hole::Black_Hole() {
  listener_ = listen_on_loopback(0, port_);
  fill_queue(port_, fillers_);
}

Black_Hole::~Black_Hole() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

// The size is whatever the caller claims and need not match what is sent after it. It is patched
// in at offset 8, where GIOP keeps it.
std::vector<char> header(CORBA::Octet minor, CORBA::Octet type, CORBA::ULong size,
                         bool more_fragments) {
  TAO_OutputCDR out(16, ACE_CDR::BYTE_ORDER_NATIVE, 1, minor);
  write_header(out, type, more_fragments);
  std::vector<char> v = bytes_of(out);
  v.resize(kHeaderSize);
  CORBA::ULong n = size;
  std::memcpy(v.data() + 8, &n, 4);  // native order, as the flags say
  return v;
}

Server::Handler serve(std::function<void(Conn &, const Request &)> handle) {
  return [handle](Conn &c) {
    Request r;
    while (c.read_request(r)) handle(c, r);
  };
}

}  // namespace fake
