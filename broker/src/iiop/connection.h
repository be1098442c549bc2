// GIOP connections: a few per endpoint, shared by every thread of the ORB.
// Requests are multiplexed by request id; whichever waiting caller holds the
// reader role reads the transport and hands each reply to the caller it
// belongs to, so no thread is started and none is needed per call. A reply
// in reassembly belongs to its caller and goes when the caller goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Message_Block.h>

#include "giop/codeset.h"
#include "giop/message.h"
#include "iiop/deadline.h"
#include "iiop/profile.h"
#include "iiop/transport.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// Message blocks are released, not deleted: decoders may share their data.
// A block of a small message that nothing shares any more is kept for the
// next message instead (see new_message_block).
void release_message_block(ACE_Message_Block *mb);
struct Message_Release {
  void operator()(ACE_Message_Block *mb) const { release_message_block(mb); }
};
typedef std::unique_ptr<ACE_Message_Block, Message_Release> Message_Ptr;

// A block that owns a buffer of at least size bytes, empty; std::bad_alloc
// when there is no memory for it. Blocks of small messages come from those
// released before, so that steady traffic allocates none.
Message_Ptr new_message_block(size_t size);

// A stream over mb's data from offset bytes past its read position on, in the
// byte order and GIOP version of h. It shares mb's buffer, which it owns along
// with mb (no copy, no don't-delete flag).
class Message_Stream : public TAO_InputCDR {
 public:
  Message_Stream(const ACE_Message_Block &mb, const Message_Header &h, size_t offset,
                 TAO_ORB_Core *core);
};
std::unique_ptr<TAO_InputCDR> message_stream(const ACE_Message_Block &mb, const Message_Header &h,
                                             size_t offset, TAO_ORB_Core *core);

// Why a call could not get its reply.
enum class Failure {
  none,
  timeout,         // the deadline passed after the request went out
  send_timeout,    // the deadline passed before all of the request went out
  closed_by_peer,  // CloseConnection: the request was not processed
  not_sent,        // the connection failed before all of the request went out
  lost,            // connection lost or framing broken after the request went out
  bad_reply,       // the reply to this request cannot be decoded
  too_large,       // a message or reassembled reply exceeded the maximum message size
};

// A complete reply for one request: the whole message in one block that owns
// its buffer; the body starts body_offset bytes into it. After a failure only
// cause may be set: what the connection saw, for the exception.
struct Reply {
  Message_Header header;
  Reply_Header reply;
  Message_Ptr message;
  size_t body_offset = 0;
  std::string cause;
};

// The write side of a connection's socket: a lock whose waiters may give up
// at a deadline. (Built on a condition variable, which the thread checker
// follows, unlike a timed mutex's clock-bound lock.)
class Write_Lock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(lock_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard<std::mutex> guard(lock_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  bool try_lock_until(Deadline::Clock::time_point at) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!free_.wait_until(guard, at, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable free_;
  bool held_ = false;
};

class Connection {
 public:
  // Connects to endpoint before deadline, with the TLS handshake for a TLS
  // endpoint; null on failure, with what went
  // wrong in *cause when given.
  static std::shared_ptr<Connection> open(Core_State &core, const Endpoint &endpoint,
                                          const Deadline &deadline, std::string *cause = nullptr);
  // Runs GIOP over transport, which is connected to endpoint.
  Connection(Core_State &core, std::unique_ptr<Transport> transport, const Endpoint &endpoint);
  ~Connection();

  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  const Endpoint &endpoint() const { return endpoint_; }
  // False once the connection is broken or retired: no new call goes out on it.
  bool usable() const;

  // The code sets for a request to profile on this connection. They are fixed
  // by the first profile that announces code sets; until then a profile that
  // announces none gets the defaults (ISO 8859-1, no wchar) and fixes nothing.
  // Throws CODESET_INCOMPATIBLE when no char code set fits.
  Code_Set_Choice code_sets(const IIOP_Profile &profile);
  // True for exactly one caller: the one whose request must carry the
  // CodeSets service context. Others wait until that request is sent, or
  // until deadline: false then, with timed_out set.
  bool claim_first_request(const Deadline &deadline, bool &timed_out);
  // Gives the claim back (sent false: another request must carry the context).
  void release_first_request(bool sent);

  CORBA::ULong next_request_id();
  // Two-way calls on this connection now.
  int in_flight() const { return in_flight_.load(std::memory_order_relaxed); }

  // Two-way: registers request_id, sends the message and waits for the reply
  // until deadline. On failure returns the reason and leaves reply empty but
  // for its cause. first: the message is the one claim_first_request granted.
  Failure call(CORBA::ULong request_id, const TAO_OutputCDR &message, const Deadline &deadline,
               bool first, Reply &reply);
  // One-way: sends the message.
  Failure send(const TAO_OutputCDR &message, const Deadline &deadline, bool first);

  // Fails every pending call and shuts the transport down; how (when given)
  // is what the log says instead of "failed" ("orderly: the ORB is destroyed").
  void close(Failure why, const char *how = nullptr);

  // Bytes of incoming replies this connection holds: the message being read
  // and the replies being reassembled from fragments. At most the maximum
  // message size.
  size_t buffered_bytes() const { return buffered_.load(std::memory_order_relaxed); }
  // The same summed over every connection of the process.
  static size_t buffered_bytes_everywhere();

 private:
  struct Waiter;
  struct Partial;

  // Writes message; writing: write_lock_, taken here unless the caller holds it.
  Failure send_message(const TAO_OutputCDR &message, const Deadline &deadline, bool first,
                       std::unique_lock<Write_Lock> &writing);
  // Waits for w's reply; reading: the caller holds the reader role already.
  Failure wait(Waiter &w, const Deadline &deadline, bool reading);
  // Gives up the reader role (lock held).
  void stop_reading_locked();
  // Hands the reader's own reply, once read, to its call (lock held).
  void take_own_reply_locked(Waiter &w);
  // Takes w off the connection after it gave up waiting (lock held).
  void leave_locked(Waiter &w);
  // True when a whole message is already buffered (the reader role only).
  bool message_buffered() const;
  // Reads one whole message (the reader role only).
  Failure read_message(const Deadline &deadline, Message_Ptr &mb, Message_Header &header);
  // Reads at least one byte into the scratch buffer.
  Failure fill(const Deadline &deadline);
  // After a whole message: what is left in the scratch buffer begins the next.
  void next_message_begun();
  // Handles one incoming message (reader role, lock not held); returns the
  // failure that ends the connection, or none.
  Failure dispatch(Message_Ptr mb, const Message_Header &header);
  Failure deliver(Message_Ptr mb, const Message_Header &header);
  void append_piece(const char *data, size_t n);
  // The caller waiting for request id, or null (lock held).
  Waiter *waiter_locked(CORBA::ULong id) const;
  void erase_waiter_locked(CORBA::ULong id);
  // Drops the replies in reassembly whose callers have left (lock held, and
  // the reader role held or free).
  void drop_abandoned_locked();
  // Releases a reply in reassembly, keeping its record for the next.
  void drop_partial(std::unique_ptr<Partial> &p);
  // A record for a reply in reassembly: the one kept, or a new one.
  std::unique_ptr<Partial> new_partial();
  // The GIOP 1.2 reply in reassembly for request id, or null.
  std::unique_ptr<Partial> *partial_for(CORBA::ULong id);
  // Drops the reply in reassembly in slot, an element of fragmented_.
  void erase_partial(std::unique_ptr<Partial> &slot);
  // Publishes the reader's byte count.
  void count_buffered();
  void fail_all_locked(Failure why, const char *how = nullptr);
  // True when the connection is broken, or idle and closed by the server.
  bool idle_and_closed_locked();
  // False when no request may go out on this connection any more.
  bool admit_locked(bool first);
  void release_first_request_locked(bool sent);
  void promote_locked();
  // Sends MessageError if it can go out at once; false when only part of it
  // went or part stays in the transport, which leaves the stream out of step.
  bool send_message_error();

  Core_State &core_;
  std::unique_ptr<Transport> transport_;
  Endpoint endpoint_;
  const size_t max_message_;

  // Guards everything below except what only the reader touches.
  mutable std::mutex lock_;
  // In the order the calls came; few, and kept without a node per call.
  std::vector<Waiter *> waiters_;
  bool reader_active_ = false;
  Waiter *reading_for_ = nullptr;  // the reader's own call
  Failure broken_ = Failure::none;
  std::string broken_cause_;
  // The request a message over the size limit answered, when it said.
  bool too_large_for_known_ = false;
  CORBA::ULong too_large_for_ = 0;
  // Stalled: takes no new calls, and closes when its last caller leaves.
  bool retired_ = false;
  std::atomic<bool> usable_{true};  // neither broken nor retired, readable without the lock
  std::atomic<CORBA::ULong> next_id_{1};
  std::atomic<int> in_flight_{0};
  // When bytes last arrived (steady clock, nanoseconds).
  std::atomic<long long> last_read_ns_;
  // The reader holds part of a message, and when its first bytes came.
  std::atomic<bool> mid_message_{false};
  std::atomic<long long> message_begun_ns_{0};
  std::atomic<size_t> buffered_{0};

  Write_Lock write_lock_;

  std::atomic<bool> code_sets_fixed_{false};
  Code_Set_Choice code_sets_;
  std::atomic<int> first_request_state_{0};  // 0 unclaimed, 1 claimed, 2 sent
  std::condition_variable first_request_sent_;

  // Reader state: bytes read but not yet consumed, and replies being
  // reassembled from fragments.
  std::unique_ptr<char[]> scratch_;
  size_t scratch_begin_ = 0;
  size_t scratch_end_ = 0;
  bool incoming_active_ = false;  // a message is being read
  Message_Header incoming_header_;
  size_t incoming_total_ = 0;
  size_t incoming_received_ = 0;
  std::vector<Message_Ptr> pieces_;
  // GIOP 1.2 replies in reassembly, one per request; few, and kept without
  // a node each.
  std::vector<std::unique_ptr<Partial>> fragmented_;
  std::unique_ptr<Partial> fragmented_11_;
  std::unique_ptr<Partial> spare_partial_;  // the last one dropped, for the next
  // The reply to the reader's own call, read and not yet handed over;
  // without a message when it could not be decoded.
  Reply own_reply_;
  bool own_arrived_ = false;
  bool skip_fragments_11_ = false;  // the rest of a dropped GIOP 1.1 reply
  size_t partial_bytes_ = 0;        // held by fragmented_ and fragmented_11_
  size_t counted_ = 0;              // what buffered_ says
};

// Why Connection_Cache::get returned no connection.
enum class Miss {
  none,
  closed,       // the cache is shut down with its ORB
  timeout,      // the deadline passed, waiting for another caller's connect or connecting
  unreachable,  // the connect failed
};

// The open connections of one ORB, by endpoint: up to the ORB's
// connections_per_endpoint each, a new one opened while calls wait on all
// that are open.
class Connection_Cache {
 public:
  explicit Connection_Cache(Core_State &core);
  ~Connection_Cache();

  // A usable connection to endpoint for requests of GIOP 1.giop_minor,
  // opening one if needed; the wait for another caller that is connecting to
  // it ends at the deadline as well. Null when there is none by then; why
  // says which, and *cause (when given) what a failed connect saw.
  std::shared_ptr<Connection> get(const Endpoint &endpoint, CORBA::Octet giop_minor,
                                  const Deadline &deadline, Miss &why,
                                  std::string *cause = nullptr);
  // Forgets conn (after it failed).
  void purge(const std::shared_ptr<Connection> &conn);
  void close_all();

 private:
  struct Entry;
  // Each GIOP version has connections of its own: a server may tie what it
  // keeps of a connection, such as the code sets it negotiated, to the
  // version of the requests it reads there.
  struct Key {
    Endpoint endpoint;
    CORBA::Octet giop_minor;
  };
  struct Key_Order {
    bool operator()(const Key &a, const Key &b) const {
      if (a.giop_minor != b.giop_minor) return a.giop_minor < b.giop_minor;
      return Endpoint_Order()(a.endpoint, b.endpoint);
    }
  };
  // Lets the next caller waiting to connect to entry's endpoint go on.
  void finish_connect_locked(Entry &entry);
  Core_State &core_;
  std::mutex lock_;
  std::map<Key, std::shared_ptr<Entry>, Key_Order> entries_;
  bool closed_ = false;
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
