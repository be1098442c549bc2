// IIOP connections: one per endpoint, shared by every thread of the ORB.
// Requests are multiplexed by request id; whichever waiting caller holds the
// reader role reads the socket and hands each reply to the caller it belongs
// to, so no thread is started and none is needed per call.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Guard_T.h>
#include <ace/Message_Block.h>
#include <ace/SOCK_Stream.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include "giop/codeset.h"
#include "giop/message.h"
#include "iiop/profile.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

class Core_State;

// Message blocks are released, not deleted: decoders may share their data.
struct Message_Release {
  void operator()(ACE_Message_Block *mb) const { mb->release(); }
};
typedef std::unique_ptr<ACE_Message_Block, Message_Release> Message_Ptr;

// A stream over mb's data from offset bytes past its read position on, in the
// byte order and GIOP version of h. It shares mb's buffer, which it owns along
// with mb (no copy, no don't-delete flag).
BROKER_EXPORT std::unique_ptr<TAO_InputCDR> message_stream(const ACE_Message_Block &mb,
                                                           const Message_Header &h, size_t offset,
                                                           TAO_ORB_Core *core);

// Why a call could not get its reply.
enum class Failure {
  none,
  timeout,         // the deadline passed after the request went out
  send_timeout,    // the deadline passed before any of the request went out
  closed_by_peer,  // CloseConnection: the request was not processed
  not_sent,        // the connection failed before any of the request went out
  lost,            // connection lost or framing broken after the request went out
  bad_reply,       // the reply to this request cannot be decoded
};

// A complete reply for one request: the whole message in one block that owns
// its buffer; the body starts body_offset bytes into it.
struct Reply {
  Message_Header header;
  Reply_Header reply;
  Message_Ptr message;
  size_t body_offset = 0;
};

class BROKER_EXPORT Connection {
 public:
  // Connects to endpoint; null on failure. timeout null: no limit.
  static std::shared_ptr<Connection> open(Core_State &core, const Endpoint &endpoint,
                                          const ACE_Time_Value *timeout);
  // Adopts a connected socket (tests use it with a socket pair).
  Connection(Core_State &core, ACE_SOCK_Stream stream, const Endpoint &endpoint);
  ~Connection();

  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  const Endpoint &endpoint() const { return endpoint_; }
  bool usable() const;

  // The code sets for a request to profile on this connection. They are fixed
  // by the first profile that announces code sets; until then a profile that
  // announces none gets the defaults (ISO 8859-1, no wchar) and fixes nothing.
  // Throws CODESET_INCOMPATIBLE when no char code set fits.
  Code_Set_Choice code_sets(const IIOP_Profile &profile);
  // True for exactly one caller: the one whose request must carry the
  // CodeSets service context. Others wait until that request is sent.
  bool claim_first_request();
  // Gives the claim back (sent false: another request must carry the context).
  void release_first_request(bool sent);

  CORBA::ULong next_request_id();
  // Two-way calls waiting on this connection now.
  int in_flight() const { return in_flight_.load(std::memory_order_relaxed); }

  // Two-way: registers request_id, sends the message and waits for the reply
  // until deadline (absolute; null: no limit). On failure returns the reason
  // and leaves reply empty. first: the message is the one claim_first_request
  // granted.
  Failure call(CORBA::ULong request_id, const TAO_OutputCDR &message,
               const ACE_Time_Value *deadline, bool first, Reply &reply);
  // One-way: sends the message.
  Failure send(const TAO_OutputCDR &message, const ACE_Time_Value *deadline, bool first);

  // Fails every pending call and shuts the socket down.
  void close(Failure why);

 private:
  struct Waiter;
  struct Partial;

  Failure send_message(const TAO_OutputCDR &message, const ACE_Time_Value *deadline, bool first);
  Failure wait(Waiter &w, const ACE_Time_Value *deadline);
  // True when a whole message is already buffered (the reader role only).
  bool message_buffered() const;
  // Reads one whole message (the reader role only).
  Failure read_message(const ACE_Time_Value *deadline, Message_Ptr &mb, Message_Header &header);
  // Reads at least one byte into the scratch buffer.
  Failure fill(const ACE_Time_Value *deadline);
  // Handles one incoming message (reader role, lock not held); returns the
  // failure that ends the connection, or none.
  Failure dispatch(Message_Ptr mb, const Message_Header &header);
  Failure deliver(Message_Ptr mb, const Message_Header &header);
  void append_piece(const char *data, size_t n);
  void fail_all_locked(Failure why);
  // True when the connection is broken, or idle and closed by the server.
  bool idle_and_closed_locked();
  // False when no request may go out on this connection any more.
  bool admit_locked(bool first);
  void promote_locked();
  void send_message_error();

  Core_State &core_;
  ACE_SOCK_Stream stream_;
  Endpoint endpoint_;

  // Guards everything below except what only the reader touches.
  mutable ACE_Thread_Mutex lock_;
  std::map<CORBA::ULong, Waiter *> waiters_;
  bool reader_active_ = false;
  Failure broken_ = Failure::none;
  std::atomic<bool> usable_{true};  // broken_ == none, readable without the lock
  std::atomic<CORBA::ULong> next_id_{1};
  std::atomic<int> in_flight_{0};
  // When a message last arrived (steady clock, nanoseconds).
  std::atomic<long long> last_read_ns_{0};

  ACE_Thread_Mutex write_lock_;

  std::atomic<bool> code_sets_fixed_{false};
  Code_Set_Choice code_sets_;
  std::atomic<int> first_request_state_{0};  // 0 unclaimed, 1 claimed, 2 sent
  ACE_Condition_Thread_Mutex first_request_sent_;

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
  std::map<CORBA::ULong, std::unique_ptr<Partial>> fragmented_;
  std::unique_ptr<Partial> fragmented_11_;
};

// The open connections of one ORB, by endpoint: one each, or up to the
// ORB's connections_per_endpoint, a new one opened while all are busy.
class BROKER_EXPORT Connection_Cache {
 public:
  explicit Connection_Cache(Core_State &core);
  ~Connection_Cache();

  // A usable connection to endpoint, opening one if needed. Null when the
  // connection cannot be made before the timeout.
  std::shared_ptr<Connection> get(const Endpoint &endpoint, const ACE_Time_Value *timeout);
  // Forgets conn (after it failed).
  void purge(const std::shared_ptr<Connection> &conn);
  void close_all();

 private:
  struct Entry;
  Core_State &core_;
  ACE_Thread_Mutex lock_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  bool closed_ = false;
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
