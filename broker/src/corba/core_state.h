// What one ORB holds: its options, initial references and connections.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include <ace/Thread_Mutex.h>

#include "broker/orb.h"
#include "iiop/tls_transport.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

class Connection_Cache;
class Log;

// Throws e carrying the cause the ORB saw (never a request body or a secret).
template <class E>
[[noreturn]] void raise_with_cause(E e, const std::string &cause) {
  e._tao_cause(cause.c_str());
  throw e;
}

// 16 MiB: the module's largest replies (listings of users, sessions, login
// records) stay far below it, and no server can make one connection hold more.
constexpr size_t kDefaultMaxMessageSize = 16u << 20;

struct ORB_Options {
  int debug_level = 0;
  // Milliseconds; 0 means no limit.
  unsigned long connect_timeout_ms = 0;
  unsigned long roundtrip_timeout_ms = 0;
  // Connections an endpoint may get when calls queue on the ones it has;
  // 1: one shared by all. The default is where calls/s on one reference
  // stopped growing with more connections, from 4 to 64 threads.
  unsigned long connections_per_endpoint = 4;
  // The largest message, and the largest reply reassembled from fragments,
  // that a connection accepts; also the most it holds of replies being read.
  size_t max_message_size = kDefaultMaxMessageSize;
  std::map<std::string, std::string> init_refs;
  std::string default_init_ref;
  // Where the log goes (empty: standard error) and how much each line says.
  std::string log_file;
  int verbose_logging = 0;
  Tls_Options tls;
};

// Parses and removes the -ORB options of argv; throws CORBA::BAD_PARAM for an
// unknown -ORB option or a missing or malformed value, with argv untouched.
// Also takes -ORBId.
ORB_Options parse_orb_options(int &argc, char *argv[], std::string &orb_id);

}  // namespace detail
}  // namespace broker

class __attribute__((visibility("hidden"))) TAO_ORB_Core::State {
 public:
  State(std::string orb_id, broker::detail::ORB_Options options);
  ~State();

  // The state behind core.
  static State &of(TAO_ORB_Core &core) { return *core.state_; }

  const std::string &orb_id() const { return orb_id_; }
  const broker::detail::ORB_Options &options() const { return options_; }
  broker::detail::Connection_Cache &connections() { return *connections_; }
  TAO_Resource_Factory *resource_factory() { return &resource_factory_; }
  // The ORB's TLS client context, built on first use; null when it cannot
  // be built, and why.
  const broker::detail::Tls_Context *tls_context(std::string &why);

  bool destroyed() const { return destroyed_.load(std::memory_order_acquire); }
  // Shut down or destroyed: no more requests go out.
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  void mark_shut_down() { ended_.store(true, std::memory_order_release); }
  void mark_destroyed() {
    mark_shut_down();
    destroyed_.store(true, std::memory_order_release);
  }

  // Logs one line when the debug level is at least level (see corba/log.h).
  void debug(int level, const char *format, ...) const __attribute__((format(printf, 3, 4)));
  bool debugging(int level) const { return options_.debug_level >= level; }

 private:
  std::string orb_id_;
  broker::detail::ORB_Options options_;
  std::unique_ptr<broker::detail::Log> log_;
  std::unique_ptr<broker::detail::Connection_Cache> connections_;
  TAO_Resource_Factory resource_factory_;
  ACE_Thread_Mutex tls_lock_;
  std::unique_ptr<broker::detail::Tls_Context> tls_;
  std::string tls_error_;
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> ended_{false};
};

namespace broker {
namespace detail {

inline Core_State &state_of(TAO_ORB_Core &core) { return Core_State::of(core); }

// The default ORB, the one initialised with the empty ORB id and not
// destroyed; nil when there is none. Which other ORBs exist, or in which
// order they came, never matters.
CORBA::ORB_var default_orb();

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
