#include "broker/orb.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include "corba/core_state.h"
#include "corba/log.h"
#include "iiop/connection.h"
#include "iiop/corbaloc.h"
#include "iiop/ior.h"
#include "naming/corbaname.h"
#include "naming/resolve.h"
#include "naming/string_name.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

bool parse_number(const char *s, unsigned long &out) {
  if (s == nullptr || *s < '0' || *s > '9') return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

[[noreturn]] void bad_option(const char *option, const char *what) {
  raise_with_cause(CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO), std::string(what) + " " + option);
}
// The value is not shown: it may be anything the user typed.
[[noreturn]] void bad_value(const char *option) { bad_option(option, "bad value for ORB option"); }

// The longest timeout: a year. A deadline is held in nanoseconds, and far
// longer ones would overflow into the past and fail every call at once.
constexpr unsigned long kMaxTimeoutMs = 365ul * 24 * 3600 * 1000;

// 0 or 1, the value of option.
bool parse_flag(const char *s, const char *option) {
  unsigned long v = 0;
  if (!parse_number(s, v) || v > 1) bad_value(option);
  return v == 1;
}

}  // namespace

ORB_Options parse_orb_options(int &argc, char *argv[], std::string &orb_id) {
  ORB_Options options;
  if (argv == nullptr) return options;
  // The arguments kept for the program; argv changes only once every
  // option has been read, so that a bad one leaves it as it was given.
  std::vector<char *> kept;
  for (int i = argc > 0 ? 1 : 0; i < argc; ++i) {
    const char *arg = argv[i];
    if (arg == nullptr || strncasecmp(arg, "-ORB", 4) != 0) {
      kept.push_back(argv[i]);
      continue;
    }
    const char *name = arg + 4;
    if (i + 1 >= argc || argv[i + 1] == nullptr) bad_option(arg, "no value after ORB option");
    const char *value = argv[++i];
    unsigned long number = 0;
    if (strcasecmp(name, "InitRef") == 0) {
      const char *eq = std::strchr(value, '=');
      if (eq == nullptr || eq == value || eq[1] == '\0') bad_value(arg);
      options.init_refs[std::string(value, eq)] = eq + 1;
    } else if (strcasecmp(name, "DefaultInitRef") == 0) {
      options.default_init_ref = value;
    } else if (strcasecmp(name, "DebugLevel") == 0) {
      if (!parse_number(value, number) || number > 10) bad_value(arg);
      options.debug_level = static_cast<int>(number);
    } else if (strcasecmp(name, "ConnectTimeout") == 0) {
      if (!parse_number(value, number) || number > kMaxTimeoutMs) bad_value(arg);
      options.connect_timeout_ms = number;
    } else if (strcasecmp(name, "RoundtripTimeout") == 0) {
      if (!parse_number(value, number) || number > kMaxTimeoutMs) bad_value(arg);
      options.roundtrip_timeout_ms = number;
    } else if (strcasecmp(name, "ConnectionsPerEndpoint") == 0) {
      if (!parse_number(value, number) || number < 1 || number > 64) bad_value(arg);
      options.connections_per_endpoint = number;
    } else if (strcasecmp(name, "MaxMessageSize") == 0) {
      // At least a header and a small body; at most what a GIOP size field can say.
      if (!parse_number(value, number) || number < 64 || number > 0xFFFFFFFFul + 12) bad_value(arg);
      options.max_message_size = number;
    } else if (strcasecmp(name, "LogFile") == 0) {
      if (*value == '\0') bad_value(arg);
      options.log_file = value;
    } else if (strcasecmp(name, "VerboseLogging") == 0) {
      if (!parse_number(value, number) || number > 2) bad_value(arg);
      options.verbose_logging = static_cast<int>(number);
    } else if (strcasecmp(name, "SSLCAFile") == 0) {
      options.tls.ca_file = value;
    } else if (strcasecmp(name, "SSLCAPath") == 0) {
      options.tls.ca_path = value;
    } else if (strcasecmp(name, "SSLCertFile") == 0) {
      options.tls.cert_file = value;
    } else if (strcasecmp(name, "SSLKeyFile") == 0) {
      options.tls.key_file = value;
    } else if (strcasecmp(name, "SSLKeyPasswordFile") == 0) {
      options.tls.key_password_file = value;
    } else if (strcasecmp(name, "SSLRequire") == 0) {
      options.tls.require = parse_flag(value, arg);
    } else if (strcasecmp(name, "SSLVerifyHost") == 0) {
      options.tls.verify_host = parse_flag(value, arg);
    } else if (strcasecmp(name, "Id") == 0) {
      orb_id = value;
    } else {
      bad_option(arg, "unknown ORB option");
    }
  }
  int out = argc > 0 ? 1 : 0;
  for (char *arg : kept) argv[out++] = arg;
  if (out < argc) argv[out] = nullptr;
  argc = out;
  return options;
}

}  // namespace detail
}  // namespace broker

TAO_ORB_Core::State::State(std::string orb_id, broker::detail::ORB_Options options)
    : orb_id_(std::move(orb_id)),
      options_(std::move(options)),
      log_(std::make_unique<broker::detail::Log>(orb_id_, options_.debug_level, options_.log_file,
                                                 options_.verbose_logging)),
      connections_(std::make_unique<broker::detail::Connection_Cache>(*this)) {}

TAO_ORB_Core::State::~State() = default;

const broker::detail::Tls_Context *TAO_ORB_Core::State::tls_context(std::string &why) {
  ACE_Guard<ACE_Thread_Mutex> guard(tls_lock_);
  if (!tls_ && tls_error_.empty()) {
    tls_ = broker::detail::Tls_Context::create(options_.tls, tls_error_);
    if (!tls_ && tls_error_.empty()) tls_error_ = "TLS is not available";
  }
  why = tls_error_;
  return tls_.get();
}

void TAO_ORB_Core::State::debug(int level, const char *format, ...) const {
  if (!log_->enabled(level)) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // Host names and causes may come from a server: none of their control
  // characters reaches the log, where a newline would start a forged line.
  for (char *c = line; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = '?';
  log_->write(level, line);
}

namespace broker {
namespace detail {

namespace {

// The live ORBs by id, the most recently initialised last.
struct Registry {
  ACE_Thread_Mutex lock;
  std::vector<CORBA::ORB_ptr> orbs;
};

Registry &registry() {
  static Registry *r = new Registry;  // outlives every ORB, also at exit
  return *r;
}

}  // namespace

CORBA::ORB_var default_orb() {
  Registry &r = registry();
  ACE_Guard<ACE_Thread_Mutex> guard(r.lock);
  for (CORBA::ORB_ptr orb : r.orbs) {
    const Core_State &state = state_of(*orb->orb_core());
    if (state.orb_id().empty() && !state.destroyed()) return CORBA::ORB::_duplicate(orb);
  }
  return CORBA::ORB_var();
}

}  // namespace detail
}  // namespace broker

using broker::detail::Core_State;

TAO_Resource_Factory::~TAO_Resource_Factory() = default;
int TAO_Resource_Factory::input_cdr_allocator_type_locked() { return 1; }

TAO_ORB_Core::TAO_ORB_Core(CORBA::ORB_ptr orb, std::unique_ptr<Core_State> state)
    : orb_(orb), state_(std::move(state)) {}
TAO_ORB_Core::~TAO_ORB_Core() = default;
TAO_Resource_Factory *TAO_ORB_Core::resource_factory() { return state_->resource_factory(); }
const char *TAO_ORB_Core::orbid() const { return state_->orb_id().c_str(); }

namespace CORBA {

ORB::InvalidName::InvalidName()
    : UserException("IDL:omg.org/CORBA/ORB/InvalidName:1.0", "InvalidName") {}
void ORB::InvalidName::_raise() const { throw *this; }
TypeCode_ptr ORB::InvalidName::_tao_type() const { return nullptr; }
void ORB::InvalidName::_tao_encode(TAO_OutputCDR &cdr) const {
  if (!cdr.write_string(_rep_id())) throw MARSHAL();
}
void ORB::InvalidName::_tao_decode(TAO_InputCDR &) {}
Exception *ORB::InvalidName::_tao_duplicate() const {
  return new (std::nothrow) InvalidName(*this);
}

ORB::ORB(std::unique_ptr<Core_State> state)
    : refcount_(1), core_(new TAO_ORB_Core(this, std::move(state))) {}
ORB::~ORB() = default;

ORB_ptr ORB::_duplicate(ORB_ptr orb) {
  if (orb != nullptr) orb->_add_ref();
  return orb;
}

void ORB::_add_ref() { ++refcount_; }
void ORB::_remove_ref() {
  if (--refcount_ == 0) delete this;
}

namespace {

void check_not_destroyed(const broker::detail::Core_State &state) {
  if (state.destroyed()) throw OBJECT_NOT_EXIST(OMGVMCID | 4, COMPLETED_NO);
}

}  // namespace

void ORB::check_alive() const {
  const broker::detail::Core_State &state = broker::detail::state_of(*core_);
  check_not_destroyed(state);
  if (state.ended()) throw BAD_INV_ORDER(OMGVMCID | 4, COMPLETED_NO);
}

namespace {

[[noreturn]] void bad_string(ULong minor) { throw BAD_PARAM(OMGVMCID | minor, COMPLETED_NO); }

std::string trim(const std::string &s) {
  const char *ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The standard's place of a naming service when the ORB is told of none.
const char default_name_service[] = "corbaloc::localhost:2809/NameService";

// What -ORBDefaultInitRef names for one identifier: the identifier as the key
// of a corbaloc: prefix, or as a name in the context of a corbaname: prefix,
// escaped either way so that the URL gives it back as it is.
std::string default_reference(const std::string &prefix, const char *identifier) {
  if (strncasecmp(prefix.c_str(), "corbaloc:", 9) == 0)
    return prefix + "/" + broker::detail::encode_url_escapes(identifier);
  if (strncasecmp(prefix.c_str(), "corbaname:", 10) != 0) return prefix + "/" + identifier;
  std::string name;
  broker::detail::format_string_name({{identifier, ""}}, name);
  return prefix + "#" + broker::detail::encode_url_escapes(name);
}

// Counts the initial references being resolved on this thread. One may name
// another (corbaloc:rir:, corbaname:rir:, a file holding such a URL), and a
// set of them that names itself again would otherwise recurse until the
// stack runs out. No sound configuration nests this deep.
class Nested_Initial_Reference {
 public:
  explicit Nested_Initial_Reference(const char *identifier) {
    if (depth_ == kMaxDepth)
      broker::detail::raise_with_cause(
          BAD_PARAM(OMGVMCID | 10, COMPLETED_NO),
          std::string("initial reference ") + identifier + " is reached through more than " +
              std::to_string(kMaxDepth) + " others: they name one another in a loop");
    ++depth_;
  }
  ~Nested_Initial_Reference() { --depth_; }
  Nested_Initial_Reference(const Nested_Initial_Reference &) = delete;
  Nested_Initial_Reference &operator=(const Nested_Initial_Reference &) = delete;

 private:
  static constexpr int kMaxDepth = 16;
  static thread_local int depth_;
};
thread_local int Nested_Initial_Reference::depth_ = 0;

}  // namespace

Object_ptr ORB::string_to_object(const char *str) {
  check_alive();
  if (str == nullptr) bad_string(10);
  if (strncasecmp(str, "IOR:", 4) == 0) {
    std::unique_ptr<IOP::IOR> ior(new IOP::IOR);
    if (!broker::detail::string_to_ior(str, *ior)) bad_string(9);
    if (ior->profiles.empty()) return Object::_nil();
    return new Object(new TAO_Stub(*ior, orb_core()));
  }
  if (strncasecmp(str, "corbaloc:", 9) == 0) {
    const char *rest = str + 9;
    if (strncasecmp(rest, "rir:", 4) == 0) {
      // rir: is the URL's only address: nothing else stands before the key.
      const char *tail = rest + 4;
      if (*tail != '\0' && *tail != '/') bad_string(8);
      std::string key;
      if (*tail == '/' && !broker::detail::decode_url_string(tail + 1, key)) bad_string(9);
      return broker::detail::url_initial_reference(
          this, key.empty() ? broker::detail::kNameServiceKey : key.c_str());
    }
    IOP::IOR ior;
    const ULong minor = broker::detail::parse_corbaloc(rest, ior);
    if (minor != 0) bad_string(minor);
    return new Object(new TAO_Stub(ior, orb_core()));
  }
  if (strncasecmp(str, "file://", 7) == 0) {
    std::ifstream in(str + 7, std::ios::binary);
    if (!in)
      broker::detail::raise_with_cause(
          BAD_PARAM(OMGVMCID | 10, COMPLETED_NO),
          std::string("cannot read ") + (str + 7) + ": " + std::strerror(errno));
    // A reference is at most the hex digits of the largest message this ORB
    // takes, with room for white space around them: a longer file (a device
    // that never ends, say) holds no reference, and is not read on.
    const size_t limit = 2 * broker::detail::state_of(*core_).options().max_message_size + 4096;
    std::string text;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      text.append(chunk, static_cast<size_t>(in.gcount()));
      if (text.size() > limit)
        broker::detail::raise_with_cause(
            BAD_PARAM(OMGVMCID | 10, COMPLETED_NO),
            std::string(str + 7) + " is longer than " + std::to_string(limit) + " bytes");
    }
    const std::string ref = trim(text);
    if (strncasecmp(ref.c_str(), "file:", 5) == 0) bad_string(9);
    return string_to_object(ref.c_str());
  }
  if (strncasecmp(str, "corbaname:", 10) == 0)
    return broker::detail::resolve_corbaname(this, str + 10);
  bad_string(7);
}

char *ORB::object_to_string(Object_ptr obj) {
  check_alive();
  if (obj == nullptr) return string_dup(broker::detail::ior_to_string(IOP::IOR()).c_str());
  if (obj->_is_local()) throw MARSHAL(OMGVMCID | 4, COMPLETED_NO);
  TAO_Stub *stub = obj->_stubobj();
  if (stub == nullptr) throw INV_OBJREF(0, COMPLETED_NO);
  return string_dup(broker::detail::ior_to_string(stub->ior()).c_str());
}

Object_ptr ORB::resolve_initial_references(const char *identifier) {
  check_alive();
  if (identifier == nullptr) throw InvalidName();
  const broker::detail::ORB_Options &options = broker::detail::state_of(*core_).options();
  auto it = options.init_refs.find(identifier);
  if (it != options.init_refs.end()) {
    const Nested_Initial_Reference nested(identifier);
    return string_to_object(it->second.c_str());
  }
  if (!options.default_init_ref.empty() && *identifier != '\0') {
    const Nested_Initial_Reference nested(identifier);
    return string_to_object(default_reference(options.default_init_ref, identifier).c_str());
  }
  if (std::strcmp(identifier, broker::detail::kNameServiceKey) == 0)
    return string_to_object(default_name_service);
  throw InvalidName();
}

ORB::ObjectIdList_ptr ORB::list_initial_services() {
  check_alive();
  const broker::detail::ORB_Options &options = broker::detail::state_of(*core_).options();
  std::vector<const char *> names;
  for (const auto &ref : options.init_refs) names.push_back(ref.first.c_str());
  if (options.init_refs.count(broker::detail::kNameServiceKey) == 0)
    names.push_back(broker::detail::kNameServiceKey);
  const ULong n = static_cast<ULong>(names.size());
  std::unique_ptr<ObjectIdList> list(new ObjectIdList(n));
  list->length(n);
  for (ULong i = 0; i < n; ++i) (*list)[i] = names[i];
  return list.release();
}

void ORB::destroy() {
  check_not_destroyed(broker::detail::state_of(*core_));
  broker::detail::state_of(*core_).mark_destroyed();
  broker::detail::Registry &r = broker::detail::registry();
  bool registered = false;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(r.lock);
    for (auto it = r.orbs.begin(); it != r.orbs.end(); ++it)
      if (*it == this) {
        r.orbs.erase(it);
        registered = true;
        break;
      }
  }
  broker::detail::state_of(*core_).connections().close_all();
  broker::detail::state_of(*core_).debug(1, "destroyed");
  if (registered) _remove_ref();  // the registry's count
}

void ORB::shutdown(Boolean) {
  broker::detail::Core_State &state = broker::detail::state_of(*core_);
  check_not_destroyed(state);
  state.mark_shut_down();
  state.debug(1, "shut down");
}

char *ORB::id() { return string_dup(core_->orbid()); }

ORB_ptr ORB_init(int &argc, char *argv[], const char *orb_id) {
  std::string id_from_args;
  broker::detail::ORB_Options options = broker::detail::parse_orb_options(argc, argv, id_from_args);
  const std::string id = orb_id != nullptr && *orb_id != '\0' ? orb_id : id_from_args;
  broker::detail::Registry &r = broker::detail::registry();
  ACE_Guard<ACE_Thread_Mutex> guard(r.lock);
  // An ORB that destroy has marked but not yet taken out is gone already.
  for (ORB_ptr orb : r.orbs) {
    const Core_State &state = broker::detail::state_of(*orb->core_);
    if (state.orb_id() == id && !state.destroyed()) return ORB::_duplicate(orb);
  }
  auto state = std::make_unique<Core_State>(id, std::move(options));
  // Named TLS files are loaded now, so that a bad one fails here.
  std::string why;
  if (state->options().tls.configured() && state->tls_context(why) == nullptr) {
    INITIALIZE e(0, COMPLETED_NO);
    e._tao_cause(why.c_str());
    throw e;
  }
  ORB_ptr orb = new ORB(std::move(state));
  orb->_add_ref();  // held by the registry until destroy
  r.orbs.push_back(orb);
  broker::detail::state_of(*orb->core_)
      .debug(1, "initialised (connect timeout %lu ms, round-trip timeout %lu ms)",
             broker::detail::state_of(*orb->core_).options().connect_timeout_ms,
             broker::detail::state_of(*orb->core_).options().roundtrip_timeout_ms);
  return orb;
}

Boolean is_nil(ORB_ptr orb) { return orb == nullptr; }
void release(ORB_ptr orb) {
  if (orb != nullptr) orb->_remove_ref();
}

}  // namespace CORBA

BROKER_NAMESPACE_END
