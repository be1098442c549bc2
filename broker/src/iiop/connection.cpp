#include "iiop/connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/SOCK_Connector.h>

#include "corba/core_state.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

// Bytes read from the socket at a time, and the most a message being read
// may have allocated beyond what has arrived of it.
constexpr size_t kScratchSize = 64 * 1024;
constexpr size_t kWindow = 128 * 1024;

// Milliseconds left until deadline (absolute), at least 0; -1 without one.
int remaining_ms(const ACE_Time_Value *deadline) {
  if (deadline == nullptr) return -1;
  const ACE_Time_Value left = *deadline - ACE_OS::gettimeofday();
  if (left <= ACE_Time_Value::zero) return 0;
  const long ms = static_cast<long>(left.msec());
  return ms > 0 ? static_cast<int>(std::min<long>(ms, 1 << 30)) : 1;
}

// Waits until fd is ready for events; false on timeout (errno ETIME).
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

// A block of exactly size bytes that owns its buffer; std::bad_alloc when
// there is no memory for it.
Message_Ptr new_block(size_t size) {
  Message_Ptr mb(new ACE_Message_Block(size));
  if (mb->base() == nullptr || mb->space() < size) throw std::bad_alloc();
  return mb;
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connection idle for longer than this is checked for a close by the
// server before a request goes out on it.
constexpr long long kIdleCheckNs = 10 * 1000 * 1000;

}  // namespace

// Counts a call on its connection while it lasts.
struct In_Flight {
  explicit In_Flight(std::atomic<int> &n) : count(n) {
    count.fetch_add(1, std::memory_order_relaxed);
  }
  ~In_Flight() { count.fetch_sub(1, std::memory_order_relaxed); }
  std::atomic<int> &count;
};

struct Connection::Waiter {
  Waiter(ACE_Thread_Mutex &lock, CORBA::ULong request_id) : id(request_id), cond(lock) {}
  ~Waiter() {
    // A reader that handed over the reply may still be signalling.
    while (pins.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  CORBA::ULong id;
  ACE_Condition_Thread_Mutex cond;
  bool done = false;
  Failure failure = Failure::none;
  Reply reply;
  std::atomic<int> pins{0};
};

// A reply arriving in fragments: the first message, then the data of each
// Fragment, joined when the last one arrives.
struct Connection::Partial {
  Message_Header header;
  std::vector<Message_Ptr> pieces;
  size_t total = 0;
};

std::shared_ptr<Connection> Connection::open(Core_State &core, const Endpoint &endpoint,
                                             const ACE_Time_Value *timeout) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  const int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    core.debug(1, "cannot resolve %s: %s", endpoint.host.c_str(), ::gai_strerror(rc));
    return nullptr;
  }
  ACE_Time_Value deadline;
  if (timeout != nullptr) deadline = ACE_OS::gettimeofday() + *timeout;
  std::shared_ptr<Connection> result;
  for (addrinfo *a = found; a != nullptr && !result; a = a->ai_next) {
    ACE_INET_Addr addr;
    if (addr.set(reinterpret_cast<sockaddr_in *>(a->ai_addr), static_cast<int>(a->ai_addrlen)) != 0)
      continue;
    ACE_SOCK_Stream stream;
    ACE_SOCK_Connector connector;
    ACE_Time_Value left;
    if (timeout != nullptr) {
      left = deadline - ACE_OS::gettimeofday();
      if (left <= ACE_Time_Value::zero) break;
    }
    if (connector.connect(stream, addr, timeout != nullptr ? &left : nullptr) != 0) {
      core.debug(1, "connect to %s:%u failed: %s", endpoint.host.c_str(), endpoint.port,
                 std::strerror(errno));
      stream.close();
      continue;
    }
    result = std::make_shared<Connection>(core, stream, endpoint);
  }
  ::freeaddrinfo(found);
  if (result) core.debug(1, "connected to %s:%u", endpoint.host.c_str(), endpoint.port);
  return result;
}

Connection::Connection(Core_State &core, ACE_SOCK_Stream stream, const Endpoint &endpoint)
    : core_(core),
      stream_(stream),
      endpoint_(endpoint),
      first_request_sent_(lock_),
      scratch_(new char[kScratchSize]) {
  int one = 1;
  stream_.set_option(IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() { stream_.close(); }

bool Connection::usable() const { return usable_.load(std::memory_order_acquire); }

Code_Set_Choice Connection::code_sets(const IIOP_Profile &profile) {
  // Once fixed, the choice never changes and is read without the lock.
  if (code_sets_fixed_.load(std::memory_order_acquire)) return code_sets_;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (code_sets_fixed_.load(std::memory_order_relaxed)) return code_sets_;
  Code_Set_Choice choice;
  if (!negotiate_code_sets(profile, choice))
    throw CORBA::CODESET_INCOMPATIBLE(0, CORBA::COMPLETED_NO);
  if (choice.send_context) {
    code_sets_ = choice;
    code_sets_fixed_.store(true, std::memory_order_release);
  }
  return choice;
}

bool Connection::claim_first_request() {
  if (first_request_state_.load(std::memory_order_acquire) == 2) return false;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  while (first_request_state_ == 1) first_request_sent_.wait();
  if (first_request_state_ == 2) return false;
  first_request_state_ = 1;
  return true;
}

void Connection::release_first_request(bool sent) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  first_request_state_ = sent ? 2 : 0;
  first_request_sent_.broadcast();
}

CORBA::ULong Connection::next_request_id() { return next_id_.fetch_add(1); }

Failure Connection::send_message(const TAO_OutputCDR &message, const ACE_Time_Value *deadline,
                                 bool first) {
  std::vector<iovec> iov;
  iov.reserve(8);
  size_t total = 0;
  for (const ACE_Message_Block *mb = message.begin(); mb != nullptr; mb = mb->cont()) {
    if (mb->length() == 0) continue;
    iov.push_back(iovec{mb->rd_ptr(), mb->length()});
    total += mb->length();
  }
  size_t sent = 0;
  Failure result = Failure::none;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(write_lock_);
    const int fd = stream_.get_handle();
    size_t index = 0;
    while (sent < total) {
      msghdr msg;
      std::memset(&msg, 0, sizeof msg);
      msg.msg_iov = iov.data() + index;
      msg.msg_iovlen = std::min<size_t>(iov.size() - index, IOV_MAX);
      const ssize_t n =
          ::sendmsg(fd, &msg, MSG_NOSIGNAL | (deadline != nullptr ? MSG_DONTWAIT : 0));
      if (n > 0) {
        sent += static_cast<size_t>(n);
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
        result = sent == 0 ? Failure::send_timeout : Failure::timeout;
        break;
      }
      core_.debug(1, "send to %s:%u failed: %s", endpoint_.host.c_str(), endpoint_.port,
                  std::strerror(errno));
      result = sent == 0 ? Failure::not_sent : Failure::lost;
      break;
    }
  }
  if (first) release_first_request(result == Failure::none);
  // Part of a message on the wire leaves the stream unusable; a send error
  // means the connection is gone.
  if (result == Failure::lost || result == Failure::not_sent || result == Failure::timeout)
    close(Failure::lost);
  return result;
}

bool Connection::idle_and_closed_locked() {
  if (broken_ != Failure::none) return true;
  if (!waiters_.empty() || reader_active_) return false;
  if (now_ns() - last_read_ns_.load(std::memory_order_relaxed) < kIdleCheckNs) return false;
  // Nobody reads this connection now: look whether the server has closed it
  // meanwhile, so that the request goes to a fresh connection instead.
  pollfd p = {stream_.get_handle(), POLLRDHUP, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    fail_all_locked(Failure::lost);
    return true;
  }
  return false;
}

bool Connection::admit_locked(bool first) {
  if (!idle_and_closed_locked()) return true;
  if (first) {
    // Another request will have to carry the code sets.
    first_request_state_ = 0;
    first_request_sent_.broadcast();
  }
  return false;
}

Failure Connection::send(const TAO_OutputCDR &message, const ACE_Time_Value *deadline, bool first) {
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    if (!admit_locked(first)) return Failure::not_sent;
  }
  return send_message(message, deadline, first);
}

Failure Connection::call(CORBA::ULong request_id, const TAO_OutputCDR &message,
                         const ACE_Time_Value *deadline, bool first, Reply &reply) {
  Waiter w(lock_, request_id);
  In_Flight counted(in_flight_);
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    if (!admit_locked(first)) return Failure::not_sent;
    waiters_[request_id] = &w;
  }
  const Failure sent = send_message(message, deadline, first);
  if (sent != Failure::none) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    waiters_.erase(request_id);
    return sent;
  }
  const Failure f = wait(w, deadline);
  if (f == Failure::none) reply = std::move(w.reply);
  return f;
}

Failure Connection::wait(Waiter &w, const ACE_Time_Value *deadline) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  while (!w.done) {
    if (!reader_active_) {
      // Take the reader role: read and hand out messages until this
      // caller's reply is in, the connection fails or the deadline passes.
      reader_active_ = true;
      Failure f = Failure::none;
      // Replies already read for other callers are handed out before the
      // role is given up, so that they do not wait for the next reader.
      while (!w.done || (f == Failure::none && message_buffered())) {
        lock_.release();
        try {
          Message_Ptr mb;
          Message_Header h;
          f = read_message(deadline, mb, h);
          if (f == Failure::none) f = dispatch(std::move(mb), h);
        } catch (const std::bad_alloc &) {
          // Without memory for a message the stream cannot be followed.
          f = Failure::lost;
        }
        lock_.acquire();
        if (f != Failure::none) break;
      }
      reader_active_ = false;
      if (f != Failure::none && f != Failure::timeout) fail_all_locked(f);
      promote_locked();
      if (!w.done && f == Failure::timeout) {
        waiters_.erase(w.id);
        return Failure::timeout;
      }
      continue;
    }
    if (w.cond.wait(deadline) == -1 && !w.done && errno == ETIME) {
      waiters_.erase(w.id);
      promote_locked();
      return Failure::timeout;
    }
  }
  return w.failure;
}

bool Connection::message_buffered() const {
  const size_t buffered = scratch_end_ - scratch_begin_;
  if (incoming_active_) return incoming_total_ - incoming_received_ <= buffered;
  if (buffered < kHeaderSize) return false;
  Message_Header h;
  if (parse_header(scratch_.get() + scratch_begin_, h) != Header_Check::ok) return true;
  return kHeaderSize + static_cast<size_t>(h.size) <= buffered;
}

void Connection::promote_locked() {
  if (reader_active_) return;
  for (auto &entry : waiters_)
    if (!entry.second->done) {
      entry.second->cond.signal();
      return;
    }
}

void Connection::fail_all_locked(Failure why) {
  if (broken_ == Failure::none) {
    broken_ = why;
    usable_.store(false, std::memory_order_release);
    core_.debug(1, "connection to %s:%u closed (%s)", endpoint_.host.c_str(), endpoint_.port,
                why == Failure::closed_by_peer ? "by the server" : "failed");
    ::shutdown(stream_.get_handle(), SHUT_RDWR);
  }
  for (auto &entry : waiters_) {
    entry.second->done = true;
    entry.second->failure = broken_;
    entry.second->cond.signal();
  }
  waiters_.clear();
}

void Connection::close(Failure why) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  fail_all_locked(why);
}

Failure Connection::fill(const ACE_Time_Value *deadline) {
  if (scratch_begin_ == scratch_end_) {
    scratch_begin_ = scratch_end_ = 0;
  } else if (scratch_end_ == kScratchSize) {
    std::memmove(scratch_.get(), scratch_.get() + scratch_begin_, scratch_end_ - scratch_begin_);
    scratch_end_ -= scratch_begin_;
    scratch_begin_ = 0;
  }
  const int fd = stream_.get_handle();
  while (true) {
    if (deadline != nullptr && !wait_ready(fd, POLLIN, deadline)) return Failure::timeout;
    const ssize_t n = ::recv(fd, scratch_.get() + scratch_end_, kScratchSize - scratch_end_, 0);
    if (n > 0) {
      scratch_end_ += static_cast<size_t>(n);
      last_read_ns_.store(now_ns(), std::memory_order_relaxed);
      return Failure::none;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Failure::lost;
  }
}

void Connection::append_piece(const char *data, size_t n) {
  while (n > 0) {
    if (pieces_.empty() || pieces_.back()->space() == 0)
      pieces_.push_back(new_block(std::min(incoming_total_ - incoming_received_, kWindow)));
    ACE_Message_Block &tail = *pieces_.back();
    const size_t take = std::min(n, tail.space());
    tail.copy(data, take);
    data += take;
    n -= take;
    incoming_received_ += take;
  }
}

namespace {

// Joins pieces into one block of total bytes.
Message_Ptr join(std::vector<Message_Ptr> &pieces, size_t total) {
  if (pieces.size() == 1 && pieces.front()->length() == total) return std::move(pieces.front());
  Message_Ptr mb = new_block(total);
  for (auto &p : pieces) mb->copy(p->rd_ptr(), p->length());
  pieces.clear();
  return mb;
}

}  // namespace

Failure Connection::read_message(const ACE_Time_Value *deadline, Message_Ptr &mb,
                                 Message_Header &header) {
  if (!incoming_active_) {
    while (scratch_end_ - scratch_begin_ < kHeaderSize) {
      const Failure f = fill(deadline);
      if (f != Failure::none) return f;
    }
    const Header_Check check = parse_header(scratch_.get() + scratch_begin_, incoming_header_);
    if (check != Header_Check::ok) {
      core_.debug(1, "bad GIOP header from %s:%u", endpoint_.host.c_str(), endpoint_.port);
      send_message_error();
      return Failure::lost;
    }
    incoming_active_ = true;
    incoming_total_ = kHeaderSize + static_cast<size_t>(incoming_header_.size);
    incoming_received_ = 0;
    pieces_.clear();
  }
  while (incoming_received_ < incoming_total_) {
    const size_t need = incoming_total_ - incoming_received_;
    const size_t buffered = scratch_end_ - scratch_begin_;
    if (buffered > 0) {
      const size_t take = std::min(need, buffered);
      append_piece(scratch_.get() + scratch_begin_, take);
      scratch_begin_ += take;
      continue;
    }
    if (need < kScratchSize) {
      const Failure f = fill(deadline);
      if (f != Failure::none) return f;
      continue;
    }
    // A long message: read straight into its own buffer.
    if (pieces_.empty() || pieces_.back()->space() == 0)
      pieces_.push_back(new_block(std::min(need, kWindow)));
    ACE_Message_Block &tail = *pieces_.back();
    const int fd = stream_.get_handle();
    if (deadline != nullptr && !wait_ready(fd, POLLIN, deadline)) return Failure::timeout;
    const ssize_t n = ::recv(fd, tail.wr_ptr(), std::min(need, tail.space()), 0);
    if (n > 0) {
      tail.wr_ptr(static_cast<size_t>(n));
      incoming_received_ += static_cast<size_t>(n);
    } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) {
      return Failure::lost;
    }
  }
  mb = join(pieces_, incoming_total_);
  header = incoming_header_;
  incoming_active_ = false;
  return Failure::none;
}

void Connection::send_message_error() {
  TAO_OutputCDR cdr(64, ACE_CDR::BYTE_ORDER_NATIVE, 1, 0);
  write_header(cdr, kMessageError);
  finish_message(cdr);
  const ACE_Message_Block *mb = cdr.begin();
  ACE_Guard<ACE_Thread_Mutex> guard(write_lock_);
  (void)::send(stream_.get_handle(), mb->rd_ptr(), mb->length(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

namespace {

// The request id at the start of a GIOP 1.2 Reply or Fragment body.
bool request_id_of(const ACE_Message_Block &mb, const Message_Header &h, CORBA::ULong &id) {
  if (h.size < 4) return false;
  CORBA::ULong raw = 0;
  std::memcpy(&raw, mb.rd_ptr() + kHeaderSize, 4);
  if (h.little_endian != (ACE_CDR_BYTE_ORDER == 1))
    ACE_CDR::swap_4(reinterpret_cast<const char *>(&raw), reinterpret_cast<char *>(&id));
  else
    id = raw;
  return true;
}

}  // namespace

Failure Connection::dispatch(Message_Ptr mb, const Message_Header &h) {
  switch (h.type) {
    case kReply: {
      if (!h.more_fragments) return deliver(std::move(mb), h);
      std::unique_ptr<Partial> partial(new Partial);
      partial->header = h;
      partial->total = mb->length();
      partial->pieces.push_back(std::move(mb));
      if (h.minor >= 2) {
        CORBA::ULong id = 0;
        if (!request_id_of(*partial->pieces.front(), h, id)) return Failure::lost;
        ACE_Guard<ACE_Thread_Mutex> guard(lock_);
        if (waiters_.count(id) != 0) fragmented_[id] = std::move(partial);
        return Failure::none;
      }
      if (fragmented_11_) return Failure::lost;  // fragments of two messages interleaved
      fragmented_11_ = std::move(partial);
      return Failure::none;
    }
    case kFragment: {
      std::unique_ptr<Partial> *slot = nullptr;
      size_t data_offset = kHeaderSize;
      if (h.minor >= 2) {
        CORBA::ULong id = 0;
        if (!request_id_of(*mb, h, id)) return Failure::lost;
        auto it = fragmented_.find(id);
        if (it == fragmented_.end()) return Failure::none;  // its caller gave up
        {
          ACE_Guard<ACE_Thread_Mutex> guard(lock_);
          if (waiters_.count(id) == 0) {
            fragmented_.erase(it);
            return Failure::none;
          }
        }
        slot = &it->second;
        data_offset += 4;
      } else {
        if (!fragmented_11_) return Failure::lost;
        slot = &fragmented_11_;
      }
      Partial &p = **slot;
      if (p.header.minor != h.minor) return Failure::lost;
      mb->rd_ptr(data_offset);
      p.total += mb->length();
      p.pieces.push_back(std::move(mb));
      if (h.more_fragments) return Failure::none;
      Message_Header whole = p.header;
      whole.more_fragments = false;
      whole.size = static_cast<CORBA::ULong>(p.total - kHeaderSize);
      Message_Ptr joined = join(p.pieces, p.total);
      if (h.minor >= 2) {
        CORBA::ULong id = 0;
        request_id_of(*joined, whole, id);
        fragmented_.erase(id);
      } else {
        fragmented_11_.reset();
      }
      return deliver(std::move(joined), whole);
    }
    case kCloseConnection:
      return Failure::closed_by_peer;
    case kMessageError:
      core_.debug(1, "MessageError from %s:%u", endpoint_.host.c_str(), endpoint_.port);
      return Failure::lost;
    case kLocateReply:
    case kCancelRequest:
      return Failure::none;  // never asked for; nothing waits for these
    default:
      // Requests from the server: this connection serves none.
      send_message_error();
      return Failure::none;
  }
}

std::unique_ptr<TAO_InputCDR> message_stream(const ACE_Message_Block &mb, const Message_Header &h,
                                             size_t offset, TAO_ORB_Core *core) {
  const size_t start = static_cast<size_t>(mb.rd_ptr() - mb.base());
  return std::unique_ptr<TAO_InputCDR>(new TAO_InputCDR(
      mb.data_block()->duplicate(), 0, start + offset, static_cast<size_t>(mb.wr_ptr() - mb.base()),
      h.little_endian ? ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN : ACE_CDR::BYTE_ORDER_BIG_ENDIAN, h.major,
      h.minor, core));
}

Failure Connection::deliver(Message_Ptr mb, const Message_Header &h) {
  Reply_Header rh;
  size_t body_offset = 0;
  bool ok = false;
  {
    std::unique_ptr<TAO_InputCDR> cdr = message_stream(*mb, h, kHeaderSize, nullptr);
    ok = read_reply_header(*cdr, h.minor, rh);
    body_offset = mb->length() - cdr->length();
  }
  if (!ok) {
    // Without a request id the reply belongs to nobody we can name.
    if (h.minor < 2 || !request_id_of(*mb, h, rh.request_id)) return Failure::lost;
  }
  core_.debug(2, "reply %u from %s:%u, status %u, %u bytes", static_cast<unsigned>(rh.request_id),
              endpoint_.host.c_str(), endpoint_.port, static_cast<unsigned>(rh.status),
              static_cast<unsigned>(h.size));
  Waiter *w = nullptr;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    auto it = waiters_.find(rh.request_id);
    if (it == waiters_.end()) return Failure::none;  // late reply of a call that gave up
    w = it->second;
    waiters_.erase(it);
    w->done = true;
    if (ok) {
      w->reply.header = h;
      w->reply.reply = rh;
      w->reply.body_offset = body_offset;
      w->reply.message = std::move(mb);
    } else {
      w->failure = Failure::bad_reply;
    }
    w->pins.fetch_add(1, std::memory_order_relaxed);
  }
  // Signalled without the lock, so that the caller does not wake up only to
  // wait for it; the pin keeps the waiter alive until then.
  w->cond.signal();
  w->pins.fetch_sub(1, std::memory_order_release);
  return Failure::none;
}

// ---------------------------------------------------------------- cache

struct Connection_Cache::Entry {
  ACE_Thread_Mutex connect_lock;
  std::vector<std::shared_ptr<Connection>> lanes;
};

Connection_Cache::Connection_Cache(Core_State &core) : core_(core) {}

Connection_Cache::~Connection_Cache() { close_all(); }

namespace {

// The usable connection with the fewest calls in flight (null without one),
// and whether a lane is free for a new connection.
std::shared_ptr<Connection> least_loaded(const std::vector<std::shared_ptr<Connection>> &lanes,
                                         bool &free_lane) {
  std::shared_ptr<Connection> best;
  free_lane = false;
  for (const std::shared_ptr<Connection> &c : lanes) {
    if (!c || !c->usable()) {
      free_lane = true;
      continue;
    }
    if (!best || c->in_flight() < best->in_flight()) best = c;
  }
  return best;
}

}  // namespace

std::shared_ptr<Connection> Connection_Cache::get(const Endpoint &endpoint,
                                                  const ACE_Time_Value *timeout) {
  const std::string key = endpoint.host + ":" + std::to_string(endpoint.port);
  const size_t lanes = std::max<size_t>(1, core_.options().connections_per_endpoint);
  std::shared_ptr<Entry> entry;
  bool free_lane = false;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    if (closed_) return nullptr;
    std::shared_ptr<Entry> &slot = entries_[key];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
    if (entry->lanes.size() != lanes) entry->lanes.resize(lanes);
    std::shared_ptr<Connection> best = least_loaded(entry->lanes, free_lane);
    if (best && (best->in_flight() == 0 || !free_lane)) return best;
  }
  ACE_Guard<ACE_Thread_Mutex> connecting(entry->connect_lock);
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    std::shared_ptr<Connection> best = least_loaded(entry->lanes, free_lane);
    if (best && (best->in_flight() == 0 || !free_lane)) return best;
  }
  std::shared_ptr<Connection> conn = Connection::open(core_, endpoint, timeout);
  if (!conn) return nullptr;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (closed_) {
    conn->close(Failure::lost);
    return nullptr;
  }
  for (std::shared_ptr<Connection> &c : entry->lanes)
    if (!c || !c->usable()) {
      c = conn;
      break;
    }
  return conn;
}

void Connection_Cache::purge(const std::shared_ptr<Connection> &conn) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  for (auto &e : entries_)
    for (std::shared_ptr<Connection> &c : e.second->lanes)
      if (c == conn) c.reset();
}

void Connection_Cache::close_all() {
  std::map<std::string, std::shared_ptr<Entry>> entries;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    closed_ = true;
    entries.swap(entries_);
  }
  for (auto &e : entries)
    for (std::shared_ptr<Connection> &c : e.second->lanes)
      if (c) c->close(Failure::lost);
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
