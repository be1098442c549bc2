#include "iiop/connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "cdr/shared_blocks.h"
#include "corba/core_state.h"
#include "corba/fast_tls.h"
#include "iiop/tls_transport.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

// Bytes read from the transport at a time, and the most a message being read
// may have allocated beyond what has arrived of it.
constexpr size_t kScratchSize = 64 * 1024;
constexpr size_t kWindow = 128 * 1024;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A connection idle for longer than this is checked for a close by the
// server before a request goes out on it.
constexpr long long kIdleCheckNs = 10 * 1000 * 1000;

std::atomic<size_t> buffered_everywhere{0};

// Released message blocks, by capacity: 1 KiB, 2 KiB, ... 128 KiB, a few of
// each, for any connection and thread; at most about 4 MiB in all. The
// largest class is the piece a long message is read into, so that a reply
// of up to 128 KiB, fragments included, is read into one block from here. A
// block goes back only when nothing else refers to it or its data.
class Block_Pool {
 public:
  static constexpr size_t kSmallest = 1024;
  static constexpr size_t kClasses = 8;
  static constexpr size_t kLargest = kSmallest << (kClasses - 1);
  static constexpr size_t kKept = 16;
  static_assert(kLargest == kWindow, "a long message's pieces come from the pool");

  // The class whose capacity holds size bytes (size <= kLargest).
  static size_t class_of(size_t size) {
    size_t c = 0;
    while ((kSmallest << c) < size) ++c;
    return c;
  }

  ACE_Message_Block *take(size_t c) {
    std::lock_guard<std::mutex> guard(lock_);
    return count_[c] == 0 ? nullptr : kept_[c][--count_[c]];
  }

  // True when mb can be kept: its data not shared (a block's reference
  // count is its data's), not chained, and of a class's capacity.
  static bool keepable(const ACE_Message_Block &mb) {
    const size_t capacity = mb.capacity();
    if (capacity > kLargest || capacity < kSmallest || mb.cont() != nullptr ||
        mb.reference_count() != 1 || (mb.flags() & ACE_Message_Block::DONT_DELETE) != 0)
      return false;
    return (kSmallest << class_of(capacity)) == capacity;
  }

  // False when mb cannot be kept (see keepable) or its class is full.
  bool give(ACE_Message_Block *mb) {
    if (!keepable(*mb)) return false;
    const size_t c = class_of(mb->capacity());
    mb->reset();
    std::lock_guard<std::mutex> guard(lock_);
    if (count_[c] == kKept) return false;
    kept_[c][count_[c]++] = mb;
    return true;
  }

 private:
  std::mutex lock_;
  ACE_Message_Block *kept_[kClasses][kKept];
  size_t count_[kClasses] = {};
};

// Never destroyed: blocks may be released while the process exits.
Block_Pool &block_pool() {
  static Block_Pool *pool = new Block_Pool;
  return *pool;
}

std::string too_large_cause(size_t bytes, size_t limit, const char *what) {
  return std::string(what) + " of " + std::to_string(bytes) +
         " bytes exceeds the maximum message size " + std::to_string(limit);
}

// Counts a call on its connection from its admission until it returns, its
// reply handled: a caller whose reply is in but who has not run yet still
// keeps the connection busy for the choice of the next call's connection.
struct In_Flight {
  explicit In_Flight(std::atomic<int> &n) : count(n) {
    count.fetch_add(1, std::memory_order_relaxed);
  }
  ~In_Flight() { count.fetch_sub(1, std::memory_order_relaxed); }
  std::atomic<int> &count;
};

// The small block this thread released last, taken again without the
// pool's lock by the next small message: a caller's reply block comes back
// to the caller's next call. One of the smallest class a thread, so that
// many threads hold little.
struct Block_Dispose {
  void operator()(ACE_Message_Block *mb) const { mb->release(); }
};
using Thread_Block = Thread_Slot<ACE_Message_Block, Block_Dispose>;

}  // namespace

Message_Ptr new_message_block(size_t size) {
  if (size <= Block_Pool::kLargest) {
    const size_t c = Block_Pool::class_of(size);
    if (c == 0 && !Thread_Block::empty()) return Message_Ptr(Thread_Block::take());
    if (ACE_Message_Block *kept = block_pool().take(c)) return Message_Ptr(kept);
    size = Block_Pool::kSmallest << c;
  }
  // Values decoded from the message may share its buffer (shared_block_lock).
  Message_Ptr mb(new ACE_Message_Block(size, ACE_Message_Block::MB_DATA, nullptr, nullptr, nullptr,
                                       shared_block_lock()));
  if (mb->base() == nullptr || mb->space() < size) throw std::bad_alloc();
  return mb;
}

void release_message_block(ACE_Message_Block *mb) {
  if (Thread_Block::empty() && mb->capacity() == Block_Pool::kSmallest &&
      Block_Pool::keepable(*mb)) {
    mb->reset();
    Thread_Block::give(mb);
    return;
  }
  if (!block_pool().give(mb)) mb->release();
}

struct Connection::Waiter {
  explicit Waiter(CORBA::ULong request_id) : id(request_id) {}
  ~Waiter() {
    // A reader that handed over the reply may still be signalling.
    while (pins.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  CORBA::ULong id;
  std::condition_variable cond;
  bool done = false;
  Failure failure = Failure::none;
  Reply reply;
  std::atomic<int> pins{0};
  long long sent_ns = 0;  // when the request was out
  bool sent = false;      // the request is out (or goes first): it may take the reader role
  bool replying = false;  // its reply has begun: the server processed the request
};

// A reply arriving in fragments: the first message, then the data of each
// Fragment, joined when the last one arrives.
struct Connection::Partial {
  Message_Header header;
  std::vector<Message_Ptr> pieces;
  size_t total = 0;
  bool id_known = false;  // GIOP 1.1 says it only in the reply header
  CORBA::ULong id = 0;
};

std::shared_ptr<Connection> Connection::open(Core_State &core, const Endpoint &endpoint,
                                             const Deadline &deadline, std::string *cause) {
  std::unique_ptr<Transport> transport;
  if (!endpoint.tls) {
    transport = connect_tcp(core, endpoint, deadline, cause);
  } else {
    std::string why;
    if (const Tls_Context *tls = core.tls_context(why)) {
      // The handshake counts against the connect deadline.
      const int fd = connect_socket(core, endpoint, deadline, &why);
      if (fd >= 0) transport = tls->handshake(fd, endpoint.host, deadline, why);
      if (fd >= 0 && !transport) {
        why = "TLS handshake with " + endpoint.host + ":" + std::to_string(endpoint.port) + ": " +
              why;
        core.debug(1, "%s", why.c_str());
      }
    }
    if (!transport && cause != nullptr) *cause = why;
  }
  if (!transport) return nullptr;
  core.debug(1, "connected to %s:%u%s", endpoint.host.c_str(), endpoint.port,
             endpoint.tls ? " over TLS" : "");
  return std::make_shared<Connection>(core, std::move(transport), endpoint);
}

Connection::Connection(Core_State &core, std::unique_ptr<Transport> transport,
                       const Endpoint &endpoint)
    : core_(core),
      transport_(std::move(transport)),
      endpoint_(endpoint),
      max_message_(core.options().max_message_size),
      // Just made: not idle, so the first request does not probe it.
      last_read_ns_(now_ns()),
      scratch_(new char[kScratchSize]) {
  waiters_.reserve(16);
}

Connection::~Connection() { buffered_everywhere.fetch_sub(counted_, std::memory_order_relaxed); }

size_t Connection::buffered_bytes_everywhere() {
  return buffered_everywhere.load(std::memory_order_relaxed);
}

bool Connection::usable() const { return usable_.load(std::memory_order_acquire); }

Code_Set_Choice Connection::code_sets(const IIOP_Profile &profile) {
  // Once fixed, the choice never changes and is read without the lock.
  if (code_sets_fixed_.load(std::memory_order_acquire)) return code_sets_;
  std::lock_guard<std::mutex> guard(lock_);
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

bool Connection::claim_first_request(const Deadline &deadline, bool &timed_out) {
  timed_out = false;
  if (first_request_state_.load(std::memory_order_acquire) == 2) return false;
  std::unique_lock<std::mutex> guard(lock_);
  // The request being sent may take until its caller's deadline; this
  // caller waits no longer than its own.
  while (first_request_state_ == 1) {
    if (!deadline.limited()) {
      first_request_sent_.wait(guard);
    } else if (first_request_sent_.wait_until(guard, deadline.at()) == std::cv_status::timeout &&
               first_request_state_ == 1) {
      timed_out = true;
      return false;
    }
  }
  if (first_request_state_ == 2) return false;
  first_request_state_ = 1;
  return true;
}

void Connection::release_first_request(bool sent) {
  std::lock_guard<std::mutex> guard(lock_);
  release_first_request_locked(sent);
}

void Connection::release_first_request_locked(bool sent) {
  first_request_state_ = sent ? 2 : 0;
  first_request_sent_.notify_all();
}

CORBA::ULong Connection::next_request_id() { return next_id_.fetch_add(1); }

Failure Connection::send_message(const TAO_OutputCDR &message, const Deadline &deadline,
                                 bool first, std::unique_lock<Write_Lock> &writing) {
  // When nothing goes out, the socket and the first request are free again.
  auto give_back = [&] {
    if (writing.owns_lock()) writing.unlock();
    if (first) release_first_request(false);
  };
  // A request whose deadline passed on the way here, in a connect say, does
  // not go out: nobody would wait for its reply.
  if (deadline.passed()) {
    give_back();
    return Failure::send_timeout;
  }
  // Most messages are a few blocks: their vector is on the stack.
  constexpr size_t kOnStack = 16;
  iovec on_stack[kOnStack];
  std::vector<iovec> on_heap;
  size_t pieces = 2 * message.lent_count();
  for (const ACE_Message_Block *mb = message.begin(); mb != nullptr; mb = mb->cont()) ++pieces;
  if (pieces > kOnStack) {
    try {
      on_heap.resize(pieces);
    } catch (...) {
      give_back();
      throw;
    }
  }
  iovec *const iov = pieces > kOnStack ? on_heap.data() : on_stack;
  size_t count = 0;
  auto add = [&](const char *p, size_t n) {
    if (n != 0) iov[count++] = iovec{const_cast<char *>(p), n};
  };
  // The stream's bytes, with each lent array in place of its placeholder.
  size_t offset = 0;  // of p in the stream
  size_t next = 0;    // the next lent array
  for (const ACE_Message_Block *mb = message.begin(); mb != nullptr; mb = mb->cont()) {
    const char *p = mb->rd_ptr();
    size_t left = mb->length();
    while (next < message.lent_count() && message.lent(next).offset < offset + left) {
      const TAO_OutputCDR::Lent &lent = message.lent(next++);
      const size_t before = lent.offset - offset;
      add(p, before);
      add(lent.data, lent.length);
      p += before + lent.placeholder;
      left -= before + lent.placeholder;
      offset += before + lent.placeholder;
    }
    add(p, left);
    offset += left;
  }
  for (; next < message.lent_count(); ++next)  // at the very end
    add(message.lent(next).data, message.lent(next).length);
  size_t sent = 0;
  Transport::Io io;
  // The caller writing now may take until its own deadline; this one waits
  // no longer than its own.
  if (!writing.owns_lock()) {
    if (!deadline.limited()) {
      writing.lock();
    } else if (!writing.try_lock_until(deadline.at())) {
      give_back();
      return Failure::send_timeout;
    }
  }
  io = transport_->send(iov, count, deadline, sent);
  const bool intact = transport_->intact();
  writing.unlock();
  // A request that did not all go out never reached the server whole: it
  // was not processed, however much of it went.
  Failure result = Failure::none;
  if (io == Transport::Io::timeout) {
    result = Failure::send_timeout;
  } else if (io == Transport::Io::closed) {
    core_.debug(1, "send to %s:%u failed: %s", endpoint_.host.c_str(), endpoint_.port,
                std::strerror(errno));
    result = Failure::not_sent;
  }
  if (first) release_first_request(result == Failure::none);
  // Part of a message on the wire, or in the transport, leaves the stream
  // unusable; a send error means the connection is gone.
  if (result == Failure::not_sent || (result == Failure::send_timeout && sent != 0) || !intact)
    close(Failure::lost);
  return result;
}

bool Connection::idle_and_closed_locked() {
  if (broken_ != Failure::none || retired_) return true;
  if (!waiters_.empty() || reader_active_) return false;
  if (now_ns() - last_read_ns_.load(std::memory_order_relaxed) < kIdleCheckNs) return false;
  // Nobody reads this connection now: look whether the server has closed it
  // meanwhile, so that the request goes to a fresh connection instead.
  if (transport_->peer_closed()) {
    fail_all_locked(Failure::lost);
    return true;
  }
  return false;
}

bool Connection::admit_locked(bool first) {
  if (!idle_and_closed_locked()) return true;
  // Another request will have to carry the code sets.
  if (first) release_first_request_locked(false);
  return false;
}

Failure Connection::send(const TAO_OutputCDR &message, const Deadline &deadline, bool first) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!admit_locked(first)) return Failure::not_sent;
  }
  std::unique_lock<Write_Lock> writing(write_lock_, std::defer_lock);
  return send_message(message, deadline, first, writing);
}

Failure Connection::call(CORBA::ULong request_id, const TAO_OutputCDR &message,
                         const Deadline &deadline, bool first, Reply &reply) {
  Waiter w(request_id);
  In_Flight counted(in_flight_);
  // A caller alone on the connection that can write at once takes the reader
  // role with its admission, and the socket with it: nothing can arrive for
  // anyone else before its request is out, since later requests go out
  // after it.
  bool reading = false;
  std::unique_lock<Write_Lock> writing(write_lock_, std::defer_lock);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!admit_locked(first)) return Failure::not_sent;
    try {
      waiters_.push_back(&w);
    } catch (...) {
      // Out of memory: the request never goes out, and the claim must not
      // stay with it, or the connection's other callers wait for it.
      if (first) release_first_request_locked(false);
      throw;
    }
    if (!reader_active_ && waiters_.size() == 1 && writing.try_lock()) {
      reader_active_ = true;
      reading_for_ = &w;
      reading = true;
      w.sent = true;  // it writes first
    }
  }
  // A call whose request did not go out leaves the connection.
  auto leave = [&] {
    std::lock_guard<std::mutex> guard(lock_);
    if (reading) stop_reading_locked();
    leave_locked(w);
    promote_locked();
  };
  Failure sent = Failure::none;
  try {
    sent = send_message(message, deadline, first, writing);
  } catch (...) {
    leave();
    throw;
  }
  if (sent != Failure::none) {
    leave();
    return sent;
  }
  // Only a call that can time out asks whether the connection stalled.
  if (deadline.limited()) w.sent_ns = now_ns();
  const Failure f = wait(w, deadline, reading);
  if (f == Failure::none)
    reply = std::move(w.reply);
  else
    reply.cause = std::move(w.reply.cause);
  return f;
}

Failure Connection::wait(Waiter &w, const Deadline &deadline, bool reading) {
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (!reading) {
    guard.lock();
    w.sent = true;
  }
  while (reading || !w.done) {
    if (!reading && reader_active_) {
      const bool woken =
          !deadline.limited()
              ? (w.cond.wait(guard), true)
              : w.cond.wait_until(guard, deadline.at()) == std::cv_status::no_timeout;
      if (!woken && !w.done) {
        leave_locked(w);
        promote_locked();
        return Failure::timeout;
      }
      continue;
    }
    if (!reading) {
      // Take the reader role: read and hand out messages until this
      // caller's reply is in, the connection fails or the deadline passes.
      reader_active_ = true;
      reading_for_ = &w;
      guard.unlock();
    }
    reading = false;
    Failure f = Failure::none;
    // Replies already read for other callers are handed out before the
    // role is given up, so that they do not wait for the next reader.
    do {
      try {
        Message_Ptr mb;
        Message_Header h;
        f = read_message(deadline, mb, h);
        if (f == Failure::none) f = dispatch(std::move(mb), h);
      } catch (const std::bad_alloc &) {
        // Without memory for a message the stream cannot be followed.
        f = Failure::lost;
      }
      guard.lock();
      take_own_reply_locked(w);
      drop_abandoned_locked();
      if (f != Failure::none) break;
      if (w.done && !message_buffered()) break;
      guard.unlock();
    } while (true);
    stop_reading_locked();
    if (f != Failure::none && f != Failure::timeout) fail_all_locked(f);
    if (!w.done && f == Failure::timeout) {
      leave_locked(w);
      promote_locked();
      return Failure::timeout;
    }
    promote_locked();
  }
  return w.failure;
}

void Connection::stop_reading_locked() {
  reader_active_ = false;
  reading_for_ = nullptr;
  // A connection that failed while it was read is read no more: what the
  // reader holds goes now. A retired one closes when its last caller has its
  // answer, which always comes through a reader.
  if (broken_ != Failure::none)
    fail_all_locked(broken_);
  else if (retired_ && waiters_.empty())
    fail_all_locked(Failure::lost);
}

void Connection::take_own_reply_locked(Waiter &w) {
  if (!own_arrived_) return;
  own_arrived_ = false;
  if (w.done) {
    // The connection failed meanwhile, after this reply had been read whole:
    // the call has its answer all the same.
    if (own_reply_.message) {
      w.failure = Failure::none;
      w.reply = std::move(own_reply_);
    }
    own_reply_.message.reset();
    return;
  }
  erase_waiter_locked(w.id);
  w.done = true;
  if (!own_reply_.message)
    w.failure = Failure::bad_reply;
  else
    w.reply = std::move(own_reply_);
}

void Connection::leave_locked(Waiter &w) {
  erase_waiter_locked(w.id);
  if (w.sent_ns != 0 && broken_ == Failure::none && !retired_) {
    // Nothing at all since the request went out, or a message begun and
    // then no byte for the latter half of the wait: the connection is
    // stalled. Where replies keep arriving it is kept.
    const long long now = now_ns();
    const long long last = last_read_ns_.load(std::memory_order_relaxed);
    const bool silent = last < w.sent_ns;
    // A message begun before the latter half of the wait and still not
    // whole: no byte came for a while, or bytes come too slowly ever to end it.
    const bool stuck =
        mid_message_.load(std::memory_order_relaxed) &&
        message_begun_ns_.load(std::memory_order_relaxed) < w.sent_ns + (now - w.sent_ns) / 2;
    if (silent || stuck) {
      retired_ = true;
      usable_.store(false, std::memory_order_release);
      core_.debug(1, "connection to %s:%u retired: %s", endpoint_.host.c_str(), endpoint_.port,
                  silent ? "no answer" : "stalled in a message");
    }
  }
  if (retired_ && waiters_.empty()) fail_all_locked(Failure::lost);
  if (!reader_active_) drop_abandoned_locked();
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
  // A caller still sending its request takes the role when it has sent it,
  // if nobody has by then.
  for (Waiter *w : waiters_)
    if (w->sent && !w->done) {
      w->cond.notify_one();
      return;
    }
}

void Connection::fail_all_locked(Failure why, const char *how) {
  if (broken_ == Failure::none) {
    broken_ = why;
    usable_.store(false, std::memory_order_release);
    core_.debug(1, "connection to %s:%u closed (%s)", endpoint_.host.c_str(), endpoint_.port,
                how != nullptr                   ? how
                : why == Failure::closed_by_peer ? "by the server"
                : retired_                       ? "retired"
                                                 : "failed");
    transport_->shutdown();
  }
  // A message too large for the connection fails the call it answers; for
  // the others, whose replies never came, the connection was lost. When it
  // answers nobody known, every call hears why the connection ended.
  const bool too_large_owned = broken_ == Failure::too_large && too_large_for_known_ &&
                               waiter_locked(too_large_for_) != nullptr;
  for (Waiter *w : waiters_) {
    w->done = true;
    // A CloseConnection does not undo a request whose reply had begun.
    w->failure = broken_ == Failure::closed_by_peer && w->replying ? Failure::lost : broken_;
    if (too_large_owned && w->id != too_large_for_) w->failure = Failure::lost;
    w->reply.cause = broken_cause_;
    w->cond.notify_one();
  }
  waiters_.clear();
  if (!reader_active_) {
    // Nobody reads a broken connection again: what it holds goes now.
    pieces_.clear();
    incoming_active_ = false;
    drop_abandoned_locked();
  }
}

void Connection::close(Failure why, const char *how) {
  std::lock_guard<std::mutex> guard(lock_);
  fail_all_locked(why, how);
}

void Connection::count_buffered() {
  mid_message_.store(incoming_active_ || scratch_end_ != scratch_begin_, std::memory_order_relaxed);
  const size_t now = partial_bytes_ + (incoming_active_ ? incoming_received_ : 0);
  if (now == counted_) return;
  if (now > counted_)
    buffered_everywhere.fetch_add(now - counted_, std::memory_order_relaxed);
  else
    buffered_everywhere.fetch_sub(counted_ - now, std::memory_order_relaxed);
  counted_ = now;
  buffered_.store(now, std::memory_order_relaxed);
}

Connection::Waiter *Connection::waiter_locked(CORBA::ULong id) const {
  for (Waiter *w : waiters_)
    if (w->id == id) return w;
  return nullptr;
}

void Connection::erase_waiter_locked(CORBA::ULong id) {
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
    if ((*it)->id == id) {
      waiters_.erase(it);
      return;
    }
}

void Connection::drop_partial(std::unique_ptr<Partial> &p) {
  partial_bytes_ -= p->total;
  p->pieces.clear();
  if (!spare_partial_)
    spare_partial_ = std::move(p);
  else
    p.reset();
}

std::unique_ptr<Connection::Partial> Connection::new_partial() {
  if (spare_partial_) return std::move(spare_partial_);
  return std::unique_ptr<Partial>(new Partial);
}

std::unique_ptr<Connection::Partial> *Connection::partial_for(CORBA::ULong id) {
  for (auto &p : fragmented_)
    if (p->id == id) return &p;
  return nullptr;
}

void Connection::erase_partial(std::unique_ptr<Partial> &slot) {
  drop_partial(slot);
  slot = std::move(fragmented_.back());
  fragmented_.pop_back();
}

void Connection::drop_abandoned_locked() {
  for (size_t i = 0; i < fragmented_.size();) {
    if (waiter_locked(fragmented_[i]->id) == nullptr)
      erase_partial(fragmented_[i]);
    else
      ++i;
  }
  if (fragmented_11_ && (waiters_.empty() || (fragmented_11_->id_known &&
                                              waiter_locked(fragmented_11_->id) == nullptr))) {
    drop_partial(fragmented_11_);
    skip_fragments_11_ = true;
  }
  count_buffered();
}

Failure Connection::fill(const Deadline &deadline) {
  const bool fresh = !incoming_active_ && scratch_begin_ == scratch_end_;
  if (scratch_begin_ == scratch_end_) {
    scratch_begin_ = scratch_end_ = 0;
  } else if (scratch_end_ == kScratchSize) {
    std::memmove(scratch_.get(), scratch_.get() + scratch_begin_, scratch_end_ - scratch_begin_);
    scratch_end_ -= scratch_begin_;
    scratch_begin_ = 0;
  }
  size_t got = 0;
  switch (transport_->receive(scratch_.get() + scratch_end_, kScratchSize - scratch_end_, deadline,
                              got)) {
    case Transport::Io::ok: {
      scratch_end_ += got;
      const long long now = now_ns();
      last_read_ns_.store(now, std::memory_order_relaxed);
      if (fresh) message_begun_ns_.store(now, std::memory_order_relaxed);
      count_buffered();
      return Failure::none;
    }
    case Transport::Io::timeout:
      return Failure::timeout;
    case Transport::Io::closed:
      break;
  }
  return Failure::lost;
}

void Connection::next_message_begun() {
  if (scratch_begin_ != scratch_end_)
    message_begun_ns_.store(last_read_ns_.load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
}

void Connection::append_piece(const char *data, size_t n) {
  while (n > 0) {
    if (pieces_.empty() || pieces_.back()->space() == 0)
      pieces_.push_back(new_message_block(std::min(incoming_total_ - incoming_received_, kWindow)));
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
  Message_Ptr mb = new_message_block(total);
  for (auto &p : pieces) mb->copy(p->rd_ptr(), p->length());
  pieces.clear();
  return mb;
}

// The request id at the start of a GIOP 1.2 Reply, LocateReply or Fragment
// body, the message's header at message.
bool request_id_of(const char *message, const Message_Header &h, CORBA::ULong &id) {
  if (h.size < 4) return false;
  CORBA::ULong raw = 0;
  std::memcpy(&raw, message + kHeaderSize, 4);
  if (h.little_endian != (ACE_CDR_BYTE_ORDER == 1))
    ACE_CDR::swap_4(reinterpret_cast<const char *>(&raw), reinterpret_cast<char *>(&id));
  else
    id = raw;
  return true;
}

}  // namespace

Failure Connection::read_message(const Deadline &deadline, Message_Ptr &mb,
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
    const size_t total = kHeaderSize + static_cast<size_t>(incoming_header_.size);
    // One message, and everything this connection holds with it, stays
    // within the maximum message size. A message cannot be skipped
    // safely, so the connection ends with it.
    if (total > max_message_ || partial_bytes_ + total > max_message_) {
      const std::string cause =
          total > max_message_
              ? too_large_cause(total, max_message_, "message")
              : too_large_cause(partial_bytes_ + total, max_message_, "reply in reassembly");
      core_.debug(1, "%s:%u: %s", endpoint_.host.c_str(), endpoint_.port, cause.c_str());
      // Whose reply it is, when the header and the request id are in.
      const Message_Header &h = incoming_header_;
      CORBA::ULong id = 0;
      const bool id_known = h.minor >= 2 &&
                            (h.type == kReply || h.type == kLocateReply || h.type == kFragment) &&
                            scratch_end_ - scratch_begin_ >= kHeaderSize + 4 &&
                            request_id_of(scratch_.get() + scratch_begin_, h, id);
      std::lock_guard<std::mutex> guard(lock_);
      if (broken_cause_.empty()) {
        broken_cause_ = cause;
        too_large_for_known_ = id_known;
        too_large_for_ = id;
      }
      return Failure::too_large;
    }
    if (scratch_end_ - scratch_begin_ >= total) {
      // All of it is here already: one copy into a block of its own.
      mb = new_message_block(total);
      mb->copy(scratch_.get() + scratch_begin_, total);
      scratch_begin_ += total;
      next_message_begun();
      header = incoming_header_;
      count_buffered();
      return Failure::none;
    }
    incoming_active_ = true;
    incoming_total_ = total;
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
      // A message that is now whole is counted once, below.
      if (incoming_received_ < incoming_total_) count_buffered();
      continue;
    }
    if (need < kScratchSize) {
      const Failure f = fill(deadline);
      if (f != Failure::none) return f;
      continue;
    }
    // A long message: read straight into its own buffer.
    if (pieces_.empty() || pieces_.back()->space() == 0)
      pieces_.push_back(new_message_block(std::min(need, kWindow)));
    ACE_Message_Block &tail = *pieces_.back();
    size_t got = 0;
    const Transport::Io io =
        transport_->receive(tail.wr_ptr(), std::min(need, tail.space()), deadline, got);
    if (io == Transport::Io::timeout) return Failure::timeout;
    if (io == Transport::Io::closed) return Failure::lost;
    tail.wr_ptr(got);
    incoming_received_ += got;
    last_read_ns_.store(now_ns(), std::memory_order_relaxed);
    count_buffered();
  }
  mb = join(pieces_, incoming_total_);
  header = incoming_header_;
  incoming_active_ = false;
  next_message_begun();
  count_buffered();
  return Failure::none;
}

bool Connection::send_message_error() {
  TAO_OutputCDR cdr(64, ACE_CDR::BYTE_ORDER_NATIVE, 1, 0);
  write_header(cdr, kMessageError);
  finish_message(cdr);
  const ACE_Message_Block *mb = cdr.begin();
  iovec iov{mb->rd_ptr(), mb->length()};
  // Only what goes out without waiting, for the socket or for a caller
  // writing to it: the reader must not stall behind a blocked request.
  std::unique_lock<Write_Lock> guard(write_lock_, std::try_to_lock);
  if (!guard.owns_lock()) return true;
  size_t sent = 0;
  (void)transport_->send(&iov, 1, Deadline(Deadline::Clock::now()), sent);
  return (sent == 0 || sent == iov.iov_len) && transport_->intact();
}

Failure Connection::dispatch(Message_Ptr mb, const Message_Header &h) {
  switch (h.type) {
    case kReply: {
      CORBA::ULong id = 0;
      const bool id_known = h.minor >= 2 && request_id_of(mb->rd_ptr(), h, id);
      if (h.minor >= 2 && !id_known) return Failure::lost;
      // A reply for a request whose earlier reply is still in reassembly
      // replaces it.
      if (h.minor >= 2) {
        if (std::unique_ptr<Partial> *earlier = partial_for(id)) erase_partial(*earlier);
      } else if (fragmented_11_) {
        if (h.more_fragments) return Failure::lost;  // fragments of two messages interleaved
        drop_partial(fragmented_11_);
      }
      skip_fragments_11_ = false;
      if (!h.more_fragments) {
        count_buffered();
        return deliver(std::move(mb), h);
      }
      std::unique_ptr<Partial> partial = new_partial();
      partial->header = h;
      partial->total = mb->length();
      partial->id = id;
      partial->id_known = id_known;
      if (h.minor < 2) {
        // GIOP 1.1 names the request in the reply header only, which may
        // reach past the first fragment.
        std::unique_ptr<TAO_InputCDR> cdr = message_stream(*mb, h, kHeaderSize, nullptr);
        Reply_Header rh;
        partial->id_known = read_reply_header(*cdr, h.minor, rh);
        partial->id = rh.request_id;
      }
      partial->pieces.push_back(std::move(mb));
      partial_bytes_ += partial->total;
      {
        std::lock_guard<std::mutex> guard(lock_);
        Waiter *w = partial->id_known ? waiter_locked(partial->id) : nullptr;
        if (partial->id_known && w == nullptr) {
          if (h.minor < 2) skip_fragments_11_ = true;
          drop_partial(partial);
          return Failure::none;  // its caller gave up
        }
        if (w != nullptr) w->replying = true;
      }
      if (h.minor >= 2)
        fragmented_.push_back(std::move(partial));
      else
        fragmented_11_ = std::move(partial);
      count_buffered();
      return Failure::none;
    }
    case kFragment: {
      std::unique_ptr<Partial> *slot = nullptr;
      size_t data_offset = kHeaderSize;
      if (h.minor >= 2) {
        CORBA::ULong id = 0;
        if (!request_id_of(mb->rd_ptr(), h, id)) return Failure::lost;
        slot = partial_for(id);
        if (slot == nullptr) return Failure::none;  // its caller gave up
        data_offset += 4;
      } else {
        if (!fragmented_11_) {
          if (!skip_fragments_11_) return Failure::lost;
          skip_fragments_11_ = h.more_fragments;
          return Failure::none;
        }
        slot = &fragmented_11_;
      }
      Partial &p = **slot;
      if (p.header.minor != h.minor) return Failure::lost;
      mb->rd_ptr(data_offset);
      p.total += mb->length();
      partial_bytes_ += mb->length();
      // Into the room left in the last piece when it fits, so that a reply
      // whose fragments fit one block needs no joining.
      ACE_Message_Block &tail = *p.pieces.back();
      if (tail.space() >= mb->length())
        tail.copy(mb->rd_ptr(), mb->length());
      else
        p.pieces.push_back(std::move(mb));
      if (h.more_fragments) {
        count_buffered();
        return Failure::none;
      }
      Message_Header whole = p.header;
      whole.more_fragments = false;
      whole.size = static_cast<CORBA::ULong>(p.total - kHeaderSize);
      Message_Ptr joined = join(p.pieces, p.total);
      if (h.minor >= 2)
        erase_partial(*slot);
      else
        drop_partial(fragmented_11_);
      count_buffered();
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
      // Requests from the server: this connection serves none. Part of the
      // answer on the wire would garble the next request.
      return send_message_error() ? Failure::none : Failure::lost;
  }
}

Message_Stream::Message_Stream(const ACE_Message_Block &mb, const Message_Header &h, size_t offset,
                               TAO_ORB_Core *core)
    : TAO_InputCDR(
          mb.data_block()->duplicate(), 0, static_cast<size_t>(mb.rd_ptr() - mb.base()) + offset,
          static_cast<size_t>(mb.wr_ptr() - mb.base()),
          h.little_endian ? ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN : ACE_CDR::BYTE_ORDER_BIG_ENDIAN,
          h.major, h.minor, core) {}

std::unique_ptr<TAO_InputCDR> message_stream(const ACE_Message_Block &mb, const Message_Header &h,
                                             size_t offset, TAO_ORB_Core *core) {
  return std::unique_ptr<TAO_InputCDR>(new Message_Stream(mb, h, offset, core));
}

Failure Connection::deliver(Message_Ptr mb, const Message_Header &h) {
  Reply_Header rh;
  size_t body_offset = 0;
  bool ok = read_reply_header(*mb, h, rh, body_offset);
  if (!ok) {
    Message_Stream cdr(*mb, h, kHeaderSize, nullptr);
    ok = read_reply_header(cdr, h.minor, rh);
    body_offset = mb->length() - cdr.length();
  }
  if (!ok) {
    // Without a request id the reply belongs to nobody we can name.
    if (h.minor < 2 || !request_id_of(mb->rd_ptr(), h, rh.request_id)) return Failure::lost;
  }
  if (core_.debugging(3))
    core_.debug(3, "reply %u from %s:%u: %s, %u bytes", static_cast<unsigned>(rh.request_id),
                endpoint_.host.c_str(), endpoint_.port, reply_status_name(rh.status),
                static_cast<unsigned>(h.size));
  // The reader's own reply is kept aside and taken when the reader next
  // holds the lock, which it takes anyway; it needs no signal either.
  if (reading_for_ != nullptr && reading_for_->id == rh.request_id) {
    if (own_arrived_) return Failure::none;  // the first reply to a request counts
    own_arrived_ = true;
    if (ok) {
      own_reply_.header = h;
      own_reply_.reply = rh;
      own_reply_.body_offset = body_offset;
      own_reply_.message = std::move(mb);
    }
    return Failure::none;
  }
  Waiter *w = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    w = waiter_locked(rh.request_id);
    if (w == nullptr) return Failure::none;  // late reply of a call that gave up
    erase_waiter_locked(rh.request_id);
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
  w->cond.notify_one();
  w->pins.fetch_sub(1, std::memory_order_release);
  return Failure::none;
}

// ---------------------------------------------------------------- cache

struct Connection_Cache::Entry {
  bool connecting = false;  // a caller is opening a connection to the endpoint
  std::condition_variable connected;
  std::vector<std::shared_ptr<Connection>> lanes;
  // Until then a busy connection is shared rather than another opened: the
  // last attempt to open one failed.
  Deadline::Clock::time_point open_more_from{};
};

Connection_Cache::Connection_Cache(Core_State &core) : core_(core) {}

Connection_Cache::~Connection_Cache() { close_all(); }

namespace {

// How long an endpoint's busy connections are shared after a connection in
// addition to them could not be opened, rather than each busy call trying.
constexpr std::chrono::seconds kOpenMorePause(5);

// The lane a thread prefers, so that threads that call at once tend to
// find connections of their own rather than meet on one.
size_t home_lane(size_t lanes) {
  static std::atomic<size_t> threads{0};
  static thread_local BROKER_FAST_TLS size_t thread = 0;  // its number + 1
  if (thread == 0) thread = threads.fetch_add(1, std::memory_order_relaxed) + 1;
  return (thread - 1) % lanes;
}

// What a call finds among an endpoint's connections: the thread's own lane
// when its connection is idle, or else the usable connection with the fewest
// calls in flight (null without one); and whether another connection is
// wanted, as it is when that one is busy and a lane is free. Each
// connection's load is read once: calls start and end outside the lock.
struct Choice {
  std::shared_ptr<Connection> conn;
  bool open_another = false;
};

Choice choose(const std::vector<std::shared_ptr<Connection>> &lanes) {
  const std::shared_ptr<Connection> &home = lanes[home_lane(lanes.size())];
  if (home && home->usable() && home->in_flight() == 0) return Choice{home, false};
  const std::shared_ptr<Connection> *best = nullptr;
  int least = 0;
  bool free_lane = false;
  for (const std::shared_ptr<Connection> &c : lanes) {
    if (!c || !c->usable()) {
      free_lane = true;
      continue;
    }
    const int load = c->in_flight();
    if (best == nullptr || load < least) {
      best = &c;
      least = load;
    }
  }
  if (best == nullptr) return Choice{nullptr, true};
  return Choice{*best, least > 0 && free_lane};
}

}  // namespace

std::shared_ptr<Connection> Connection_Cache::get(const Endpoint &endpoint, CORBA::Octet giop_minor,
                                                  const Deadline &deadline, Miss &why,
                                                  std::string *cause) {
  const size_t lanes = std::max<size_t>(1, core_.options().connections_per_endpoint);
  std::shared_ptr<Entry> entry;
  why = Miss::none;
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (closed_) {
      why = Miss::closed;
      return nullptr;
    }
    auto it = entries_.find(Key{endpoint, giop_minor});
    if (it == entries_.end())
      it = entries_.emplace(Key{endpoint, giop_minor}, std::make_shared<Entry>()).first;
    entry = it->second;
    if (entry->lanes.size() != lanes) entry->lanes.resize(lanes);
    while (true) {
      // A busy connection is shared while another caller opens one more, and
      // for a while after opening one failed; only a caller without a usable
      // connection waits for another's connect, no longer than it may take.
      const Choice c = choose(entry->lanes);
      if (c.conn && (!c.open_another || entry->connecting ||
                     Deadline::Clock::now() < entry->open_more_from))
        return c.conn;
      if (!entry->connecting) break;
      bool timed_out = false;
      if (!deadline.limited())
        entry->connected.wait(guard);
      else
        timed_out = entry->connected.wait_until(guard, deadline.at()) == std::cv_status::timeout;
      // The ORB went while this caller waited: no connect starts after that.
      if (closed_ || (timed_out && entry->connecting)) {
        why = closed_ ? Miss::closed : Miss::timeout;
        return nullptr;
      }
    }
    entry->connecting = true;
  }
  std::shared_ptr<Connection> conn;
  try {
    conn = Connection::open(core_, endpoint, deadline, cause);
  } catch (...) {
    std::lock_guard<std::mutex> guard(lock_);
    finish_connect_locked(*entry);
    throw;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // The new connection takes its lane before the next waiting caller looks.
  finish_connect_locked(*entry);
  if (closed_) {
    if (conn) conn->close(Failure::lost);
    why = Miss::closed;
    return nullptr;
  }
  if (!conn) {
    if (std::shared_ptr<Connection> busy = choose(entry->lanes).conn) {
      entry->open_more_from = Deadline::Clock::now() + kOpenMorePause;
      return busy;
    }
    why = deadline.passed() ? Miss::timeout : Miss::unreachable;
    // An endpoint that has no usable connection and that no other caller
    // waits for is forgotten: references can name endless places nobody
    // listens at.
    if (entry.use_count() == 2) {
      auto it = entries_.find(Key{endpoint, giop_minor});
      if (it != entries_.end() && it->second == entry) entries_.erase(it);
    }
    return nullptr;
  }
  std::shared_ptr<Connection> &home = entry->lanes[home_lane(entry->lanes.size())];
  if (!home || !home->usable()) {
    home = conn;
    return conn;
  }
  for (std::shared_ptr<Connection> &c : entry->lanes)
    if (!c || !c->usable()) {
      c = conn;
      break;
    }
  return conn;
}

void Connection_Cache::finish_connect_locked(Entry &entry) {
  entry.connecting = false;
  entry.connected.notify_all();
}

void Connection_Cache::purge(const std::shared_ptr<Connection> &conn) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry &e = *it->second;
    bool empty = true;
    for (std::shared_ptr<Connection> &c : e.lanes) {
      if (c == conn) c.reset();
      empty = empty && !c;
    }
    // As after a failed connect: an endpoint left without connections,
    // that no caller is connecting to or waiting for, is forgotten.
    if (empty && !e.connecting && it->second.use_count() == 1)
      it = entries_.erase(it);
    else
      ++it;
  }
}

void Connection_Cache::close_all() {
  decltype(entries_) entries;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    entries.swap(entries_);
    // Callers waiting for another's connect give up now, not when it ends.
    for (auto &e : entries) e.second->connected.notify_all();
  }
  for (auto &e : entries)
    for (std::shared_ptr<Connection> &c : e.second->lanes)
      if (c) c->close(Failure::lost, "orderly: the ORB is destroyed");
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
