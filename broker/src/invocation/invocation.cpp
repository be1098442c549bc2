// One synchronous invocation: choose the target (following forwards), get a
// connection, marshal and send the request, and turn the reply into results
// or an exception.
#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "broker/invocation.h"
#include "broker/orb.h"
#include "corba/core_state.h"
#include "corba/fast_tls.h"
#include "giop/codeset.h"
#include "giop/message.h"
#include "iiop/connection.h"
#include "iiop/ior.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

using CORBA::COMPLETED_MAYBE;
using CORBA::COMPLETED_NO;
using CORBA::COMPLETED_YES;

// Location forwards followed by one invocation before it gives up.
constexpr int kMaxForwards = 8;
// Resends of a request the server provably did not process (CloseConnection,
// a connection that died before the request went out, a change of addressing).
constexpr int kMaxResends = 4;
constexpr size_t kInitialRequestSize = 1024;
// A request stream that grew beyond this is not kept for the next call.
constexpr size_t kKeptRequestSize = 64 * 1024;

// The request stream of the calling thread, kept from call to call with its
// buffer. After each request the bytes written are zeroed again, so that
// alignment padding never carries an earlier request's bytes; a stream that
// failed or grew large is dropped instead. A call made while the thread's
// stream is taken (none today) gets a stream of its own.
class Request_Stream {
 public:
  explicit Request_Stream(CORBA::Octet minor) : stream_(Kept::take()) {
    if (stream_)
      stream_->set_version(1, minor);
    else
      stream_.reset(new TAO_OutputCDR(kInitialRequestSize, ACE_CDR::BYTE_ORDER_NATIVE, 1, minor));
    // The request goes out before the call returns, while the arguments
    // live: large ones are sent from their own memory.
    stream_->lend_large_arrays(true);
  }
  ~Request_Stream() {
    TAO_OutputCDR &out = *stream_;
    out.lend_large_arrays(false);
    if (!out.good_bit() || out.failure() != broker::Stream_Failure::none ||
        out.fragmentation_strategy() != nullptr || out.total_length() > kKeptRequestSize)
      return;
    if (out.begin()->cont() != nullptr && out.consolidate() != 0) return;
    const ACE_Message_Block &mb = *out.begin();
    std::memset(mb.base(), 0, static_cast<size_t>(mb.wr_ptr() - mb.base()));
    out.reset();
    if (Kept::empty()) Kept::give(stream_.release());
  }
  Request_Stream(const Request_Stream &) = delete;
  Request_Stream &operator=(const Request_Stream &) = delete;

  TAO_OutputCDR &operator*() const { return *stream_; }

 private:
  using Kept = Thread_Slot<TAO_OutputCDR, std::default_delete<TAO_OutputCDR>>;
  std::unique_ptr<TAO_OutputCDR> stream_;
};

struct Call {
  TAO::Argument **args;
  int arg_count;
  const char *operation;
  size_t op_len;
  bool two_way;
  TAO::Exception_Data *ex;
  unsigned long ex_count;
};

// What one attempt on one target asks the invocation to do next.
enum class Next { done, resend, forward, forward_perm };

bool has_body(const Call &call) {
  for (int i = 1; i < call.arg_count; ++i)
    if (call.args[i]->mode() != CORBA::PARAM_OUT) return true;
  return false;
}

// True when a successful reply has nothing for the call's arguments: the
// result is void (a plain RetArgument) and every other argument is in.
bool reads_nothing(const Call &call) {
  if (typeid(*call.args[0]) != typeid(TAO::RetArgument)) return false;
  for (int i = 1; i < call.arg_count; ++i)
    if (call.args[i]->mode() != CORBA::PARAM_IN) return false;
  return true;
}

// The GIOP minor version that requests to a profile use: the newest this
// client speaks at most.
CORBA::Octet giop_minor(const IIOP_Profile &profile) {
  return profile.minor > 2 ? 2 : profile.minor;
}

std::string where_text(const Connection &conn) {
  return conn.endpoint().host + ":" + std::to_string(conn.endpoint().port);
}

// A wide character refused for want of a wchar code set is CODESET_INCOMPATIBLE;
// on GIOP 1.0, which has no wide characters at all, and for anything else,
// MARSHAL. A character that the code set it goes to cannot hold is
// DATA_CONVERSION (OMG minor 1). WHY is the failed stream's reason.
[[noreturn]] void raise_marshal_failure(broker::Stream_Failure why, CORBA::Octet minor,
                                        CORBA::CompletionStatus completed) {
  if (why == broker::Stream_Failure::no_wchar_code_set && minor > 0)
    throw CORBA::CODESET_INCOMPATIBLE(0, completed);
  if (why == broker::Stream_Failure::unconvertible)
    throw CORBA::DATA_CONVERSION(CORBA::OMGVMCID | 1, completed);
  throw CORBA::MARSHAL(0, completed);
}

class Invocation {
 public:
  Invocation(TAO_Stub &origin, const Call &call)
      : origin_(origin), call_(call), core_(*origin.orb_core()), state_(state_of(core_)) {}

  void run() {
    // One deadline for the whole call, connects and waits for them included.
    deadline_ = Deadline::after_ms(state_.options().roundtrip_timeout_ms);
    // The target is the reference itself, or a forward that this call
    // holds while it uses it.
    broker::Stub_Ref forwarded = origin_.forward_target();
    TAO_Stub *target = forwarded ? forwarded.get() : &origin_;
    // A forward never lowers the protection its reference asked for.
    inherited_tls_ = target != &origin_ && requires_tls(origin_);
    int forwards = 0;
    int resends = 0;
    bool fell_back = false;
    addressing_ = kKeyAddr;
    while (true) {
      if (state_.ended()) throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 4, COMPLETED_NO);
      broker::Stub_Ref next;
      Next what = Next::done;
      try {
        what = attempt(*target, next);
      } catch (const CORBA::SystemException &e) {
        // A forward is a hint: when its target cannot be used, the call goes
        // once more to the reference's own profiles, and the forward is
        // forgotten.
        if (target == &origin_ || fell_back || !(tls_refused_ || unusable_target(e))) throw;
        state_.debug(1, "forwarded target of '%.*s' unusable, back to the original",
                     static_cast<int>(call_.op_len), call_.operation);
        origin_.reset_forward(target);
        forwarded = broker::Stub_Ref();
        target = &origin_;
        fell_back = true;
        inherited_tls_ = tls_refused_ = false;
        addressing_ = kKeyAddr;
        continue;
      }
      switch (what) {
        case Next::done:
          return;
        case Next::resend:
          if (++resends > kMaxResends)
            raise_with_cause(
                CORBA::TRANSIENT(0, COMPLETED_NO),
                std::string(resent_because_) + " " + std::to_string(resends) + " times");
          continue;
        case Next::forward:
        case Next::forward_perm:
          if (++forwards > kMaxForwards) {
            raise_with_cause(CORBA::TRANSIENT(0, COMPLETED_NO),
                             "more than " + std::to_string(kMaxForwards) + " location forwards");
          }
          origin_.forward(next, what == Next::forward_perm);
          inherited_tls_ = inherited_tls_ || requires_tls(*target);
          forwarded = std::move(next);
          target = forwarded.get();
          addressing_ = kKeyAddr;
          continue;
      }
    }
  }

 private:
  // Connects to the first reachable endpoint of the target.
  std::shared_ptr<Connection> connect(TAO_Stub &target, const IIOP_Profile *&profile) {
    const Profile_Set &set = target.profiles();
    Route route = set.route();
    if (route.conn && route.conn->usable()) {
      profile = route.profile;
      // An idle connection serves the call at once. Otherwise the cache
      // spreads calls over the connections to the route's endpoint, opening
      // another while calls wait on all it has; without one the route's
      // connection is shared.
      if (state_.options().connections_per_endpoint <= 1 || route.conn->in_flight() == 0)
        return std::move(route.conn);
      Miss why = Miss::none;
      std::shared_ptr<Connection> other = state_.connections().get(
          route.conn->endpoint(), giop_minor(*profile),
          Deadline::after_ms(state_.options().connect_timeout_ms).earlier(deadline_), why);
      return other ? other : std::move(route.conn);
    }
    std::shared_ptr<Connection> conn = open_connection(target, profile);
    set.route(Route{profile, conn});
    return conn;
  }

  std::shared_ptr<Connection> open_connection(TAO_Stub &target, const IIOP_Profile *&profile) {
    const ORB_Options &options = state_.options();
    std::string cause;
    bool refused_plain = false;
    const std::vector<IIOP_Profile> &profiles = target.profiles().iiop;
    // A reference that offers TLS in one profile is not called in the clear
    // through another when the TLS endpoints fail.
    const bool tls_only = options.tls.require || inherited_tls_ ||
                          std::any_of(profiles.begin(), profiles.end(), offers_tls);
    for (const IIOP_Profile &p : profiles) {
      const std::vector<Endpoint> endpoints = usable_endpoints(p, tls_only);
      refused_plain = refused_plain || endpoints.empty();
      for (const Endpoint &e : endpoints) {
        if (deadline_.passed())
          raise_timeout(COMPLETED_NO, "the deadline passed before connecting");
        Miss why = Miss::none;
        std::shared_ptr<Connection> conn = state_.connections().get(
            e, giop_minor(p), Deadline::after_ms(options.connect_timeout_ms).earlier(deadline_),
            why, &cause);
        if (conn) {
          profile = &p;
          return conn;
        }
        if (why == Miss::timeout && deadline_.passed())
          raise_timeout(COMPLETED_NO, "the deadline passed while connecting");
        if (why == Miss::closed) throw CORBA::BAD_INV_ORDER(CORBA::OMGVMCID | 4, COMPLETED_NO);
      }
    }
    if (refused_plain && cause.empty()) {
      // The reference offers plain IIOP only, and TLS is required.
      CORBA::NO_PERMISSION e(0, COMPLETED_NO);
      e._tao_cause(options.tls.require ? "TLS is required and the reference offers no TLS endpoint"
                   : inherited_tls_
                       ? "the target requires TLS and the location it forwarded to offers none"
                       : "the target requires TLS and its reference offers no TLS endpoint");
      tls_refused_ = true;
      throw e;
    }
    // OMG minor 2: no usable profile in the IOR.
    CORBA::TRANSIENT e(target.profiles().iiop.empty() ? CORBA::OMGVMCID | 2 : 0, COMPLETED_NO);
    if (target.profiles().iiop.empty())
      e._tao_cause("no usable IIOP profile");
    else
      e._tao_cause(cause.empty() ? "no endpoint of the reference could be reached" : cause.c_str());
    throw e;
  }

  [[noreturn]] static void raise_timeout(CORBA::CompletionStatus completed, const char *cause) {
    CORBA::TIMEOUT e(0, completed);
    e._tao_cause(cause);
    throw e;
  }

  // True when every profile of the target requires TLS: then so does any
  // location it forwards to.
  static bool requires_tls(const TAO_Stub &target) {
    const std::vector<IIOP_Profile> &profiles = target.profiles().iiop;
    if (profiles.empty()) return false;
    for (const IIOP_Profile &p : profiles)
      if (!target_requires_tls(p)) return false;
    return true;
  }

  // True for the failures that show a forwarded target cannot be used, so
  // that the reference's own profiles are worth a try.
  static bool unusable_target(const CORBA::SystemException &e) {
    if (e.completed() != COMPLETED_NO) return false;
    return dynamic_cast<const CORBA::TRANSIENT *>(&e) != nullptr ||
           dynamic_cast<const CORBA::COMM_FAILURE *>(&e) != nullptr ||
           dynamic_cast<const CORBA::CODESET_INCOMPATIBLE *>(&e) != nullptr;
  }

  Next attempt(TAO_Stub &target, broker::Stub_Ref &next) {
    const IIOP_Profile *profile = nullptr;
    std::shared_ptr<Connection> conn = connect(target, profile);
    Code_Set_Choice cs = conn->code_sets(*profile);
    const CORBA::Octet minor = giop_minor(*profile);
    if (minor == 0) cs.wchar_translator = no_wchar_translator();

    Request_Stream request(minor);
    TAO_OutputCDR &out = *request;
    install_translators(cs, out);
    bool claim_timed_out = false;
    const bool first = cs.send_context && conn->claim_first_request(deadline_, claim_timed_out);
    if (claim_timed_out)
      raise_timeout(COMPLETED_NO, "the request could not be sent before the deadline");
    const CORBA::ULong id = conn->next_request_id();

    Request_Target where;
    where.profile = profile;
    where.ior = &target.ior();
    where.profile_index = profile->ior_index;
    where.addressing = addressing_;
    bool ok = false;
    try {
      std::vector<Service_Context> contexts;
      if (first) contexts.push_back(code_set_context(cs));
      ok = write_request(out, id, call_.two_way, where, call_.operation, call_.op_len, contexts,
                         has_body(call_));
      for (int i = 1; ok && i < call_.arg_count; ++i)
        if (call_.args[i]->mode() != CORBA::PARAM_OUT) ok = call_.args[i]->marshal(out);
      ok = ok && out.good_bit() && finish_message(out);
    } catch (...) {
      // An argument that throws (out of memory, say) must not keep the
      // claim: the connection's other callers wait for it.
      if (first) conn->release_first_request(false);
      throw;
    }
    if (!ok) {
      if (first) conn->release_first_request(false);
      raise_marshal_failure(out.failure(), minor, COMPLETED_NO);
    }
    if (state_.debugging(2))
      state_.debug(2, "request %u '%.*s' to %s:%u, GIOP 1.%u, %u bytes%s",
                   static_cast<unsigned>(id), static_cast<int>(call_.op_len), call_.operation,
                   conn->endpoint().host.c_str(), conn->endpoint().port, minor,
                   static_cast<unsigned>(out.wire_length()), call_.two_way ? "" : ", one-way");

    Reply reply;
    const Failure f = call_.two_way ? conn->call(id, out, deadline_, first, reply)
                                    : conn->send(out, deadline_, first);
    switch (f) {
      case Failure::none:
        break;
      case Failure::timeout:
      case Failure::send_timeout:
        // A connection that the timeout retired or cut a request short on
        // serves no further call.
        if (!conn->usable()) state_.connections().purge(conn);
        if (f == Failure::timeout) raise_timeout(COMPLETED_MAYBE, "no reply before the deadline");
        raise_timeout(COMPLETED_NO, "the request could not be sent before the deadline");
      case Failure::closed_by_peer:
      case Failure::not_sent:
        state_.connections().purge(conn);
        resent_because_ = "the server closed the connection before replying";
        return Next::resend;
      case Failure::lost:
        state_.connections().purge(conn);
        raise_with_cause(
            CORBA::COMM_FAILURE(0, COMPLETED_MAYBE),
            "connection to " + where_text(*conn) + " lost while waiting for the reply");
      case Failure::bad_reply:
        raise_with_cause(CORBA::MARSHAL(0, COMPLETED_MAYBE),
                         "malformed reply from " + where_text(*conn));
      case Failure::too_large: {
        state_.connections().purge(conn);
        CORBA::MARSHAL e(0, COMPLETED_MAYBE);
        e._tao_cause(reply.cause.c_str());
        throw e;
      }
    }
    if (!call_.two_way) return Next::done;
    return handle_reply(reply, cs, next);
  }

  Next handle_reply(Reply &reply, const Code_Set_Choice &cs, broker::Stub_Ref &next) {
    if (state_.debugging(2))
      state_.debug(2, "reply %u '%.*s': %s, %u bytes",
                   static_cast<unsigned>(reply.reply.request_id), static_cast<int>(call_.op_len),
                   call_.operation, reply_status_name(reply.reply.status),
                   static_cast<unsigned>(reply.header.size));
    // A void operation without out or inout arguments reads nothing from
    // its reply.
    if (reply.reply.status == kNoException && reads_nothing(call_)) return Next::done;
    Message_Stream in(*reply.message, reply.header, reply.body_offset, &core_);
    install_translators(cs, in);
    switch (reply.reply.status) {
      case kNoException:
        for (int i = 0; i < call_.arg_count; ++i)
          if (i == 0 || call_.args[i]->mode() != CORBA::PARAM_IN)
            if (!call_.args[i]->demarshal(in))
              raise_marshal_failure(in.failure(), reply.header.minor, COMPLETED_YES);
        return Next::done;
      case kUserException:
        raise_user_exception(in, reply.header.minor);
      case kSystemException:
        raise_system_exception(in);
      case kLocationForward:
      case kLocationForwardPerm: {
        IOP::IOR ior;
        if (!read_ior(in, ior)) throw CORBA::MARSHAL(0, COMPLETED_NO);
        state_.debug(1, "request '%.*s' forwarded%s", static_cast<int>(call_.op_len),
                     call_.operation,
                     reply.reply.status == kLocationForwardPerm ? " permanently" : "");
        next = broker::Stub_Ref::adopt(new TAO_Stub(ior, &core_));
        return reply.reply.status == kLocationForwardPerm ? Next::forward_perm : Next::forward;
      }
      case kNeedsAddressingMode: {
        CORBA::Short mode = 0;
        if (!in.read_short(mode) || mode < kKeyAddr || mode > kReferenceAddr)
          throw CORBA::MARSHAL(0, COMPLETED_NO);
        addressing_ = mode;
        resent_because_ = "the server asked for another addressing mode";
        return Next::resend;
      }
      default:
        throw CORBA::MARSHAL(0, COMPLETED_MAYBE);
    }
  }

  [[noreturn]] void raise_user_exception(TAO_InputCDR &in, CORBA::Octet minor) {
    CORBA::String_var id;
    if (!in.read_string(id.out())) raise_marshal_failure(in.failure(), minor, COMPLETED_YES);
    for (unsigned long i = 0; i < call_.ex_count; ++i) {
      const TAO::Exception_Data &entry = call_.ex[i];
      if (entry.id == nullptr || std::strcmp(entry.id, id.in()) != 0) continue;
      std::unique_ptr<CORBA::Exception> e(entry.alloc != nullptr ? entry.alloc() : nullptr);
      if (!e) throw CORBA::NO_MEMORY(0, COMPLETED_YES);
      try {
        e->_tao_decode(in);
      } catch (CORBA::SystemException &failed) {
        // A member the stream could not read fails as a result would: the
        // decoder only knows that it failed, the stream knows why.
        if (dynamic_cast<CORBA::MARSHAL *>(&failed) != nullptr &&
            in.failure() != broker::Stream_Failure::none)
          raise_marshal_failure(in.failure(), minor, COMPLETED_YES);
        // The server has run the operation: whatever its members lack, the
        // call completed.
        failed.completed(COMPLETED_YES);
        throw;
      }
      e->_raise();
      throw CORBA::INTERNAL(0, COMPLETED_YES);  // _raise always throws
    }
    // OMG minor 1: a user exception the operation does not declare.
    throw CORBA::UNKNOWN(CORBA::OMGVMCID | 1, COMPLETED_YES);
  }

  [[noreturn]] void raise_system_exception(TAO_InputCDR &in) {
    CORBA::String_var id;
    CORBA::ULong minor = 0;
    CORBA::ULong completed = 0;
    if (!in.read_string(id.out()) || !in.read_ulong(minor) || !in.read_ulong(completed) ||
        completed > COMPLETED_MAYBE)
      throw CORBA::MARSHAL(0, COMPLETED_MAYBE);
    std::unique_ptr<CORBA::SystemException> e(TAO::create_system_exception(id.in()));
    e->minor(minor);
    e->completed(static_cast<CORBA::CompletionStatus>(completed));
    e->_raise();
    throw CORBA::INTERNAL(0, COMPLETED_MAYBE);
  }

  TAO_Stub &origin_;
  const Call &call_;
  TAO_ORB_Core &core_;
  Core_State &state_;
  Deadline deadline_;
  CORBA::Short addressing_ = kKeyAddr;
  // Why the request was last sent again.
  const char *resent_because_ = "";
  // The reference or a forward before the current target requires TLS.
  bool inherited_tls_ = false;
  // The current target was refused for offering no TLS endpoint.
  bool tls_refused_ = false;
};

}  // namespace

}  // namespace detail
}  // namespace broker

namespace TAO {

Invocation_Adapter::Invocation_Adapter(CORBA::Object_ptr target, Argument **args, int arg_count,
                                       const char *operation, size_t op_len, int,
                                       Invocation_Type type, Invocation_Mode mode)
    : target_(target),
      args_(args),
      arg_count_(arg_count),
      operation_(operation),
      op_len_(op_len),
      type_(type),
      mode_(mode) {}

Invocation_Adapter::~Invocation_Adapter() = default;

void Invocation_Adapter::invoke(Exception_Data *ex, unsigned long ex_count) {
  if (mode_ != TAO_SYNCHRONOUS_INVOCATION) throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
  if (args_ == nullptr || arg_count_ < 1 || operation_ == nullptr)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  if (target_ == nullptr || target_->_is_local()) throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
  TAO_Stub *stub = target_->_stubobj();
  if (stub == nullptr) throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
  if (stub->orb_core() == nullptr) throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
  broker::detail::Call call{args_, arg_count_, operation_, op_len_, type_ == TAO_TWOWAY_INVOCATION,
                            ex,    ex_count};
  broker::detail::Invocation(*stub, call).run();
}

}  // namespace TAO

BROKER_NAMESPACE_END
