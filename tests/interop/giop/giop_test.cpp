// The broker's GIOP/IIOP client against the omniORB echo peer: remote _is_a and
// _non_existent, echo of every argument kind, fragmented replies, user and
// system exceptions, location forwards, transport failures and many threads
// on one reference, over IOR and corbaloc references of each GIOP version.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/typecode_classes.h"
#include "echo_stub.h"
#include "peer.h"
#include "relay.h"

namespace interop {
namespace {

// How a test names the peer's objects.
// Corbaloc: "corbaloc::" without a version, which means GIOP 1.0.
enum class Form { Ior, Corbaloc, Iiop10, Iiop11, Iiop12 };

const char *name_of(Form form) {
  static const char *const names[] = {"Ior", "Corbaloc", "Giop10", "Giop11", "Giop12"};
  return names[static_cast<int>(form)];
}
std::string form_name(const ::testing::TestParamInfo<Form> &info) { return name_of(info.param); }
void PrintTo(Form form, std::ostream *os) { *os << name_of(form); }

// corbaloc::host:port/key rewritten for the form's GIOP version.
std::string with_version(const std::string &corbaloc, Form form) {
  static const char *const prefixes[] = {"", "", "corbaloc:iiop:1.0@", "corbaloc:iiop:1.1@",
                                         "corbaloc:iiop:1.2@"};
  const std::string plain = "corbaloc::";
  if (form == Form::Ior || form == Form::Corbaloc || corbaloc.compare(0, plain.size(), plain) != 0)
    return corbaloc;
  return prefixes[static_cast<int>(form)] + corbaloc.substr(plain.size());
}

CORBA::ORB_ptr the_orb();

// Destroys the suite's ORB after the last test.
class Orb_Environment : public ::testing::Environment {
 public:
  void TearDown() override {
    the_orb()->destroy();
    CORBA::release(the_orb());
  }
};
::testing::Environment *const orb_environment =
    ::testing::AddGlobalTestEnvironment(new Orb_Environment);

CORBA::ORB_ptr the_orb() {
  static CORBA::ORB_ptr orb = [] {
    int argc = 1;
    static char name[] = "interop_giop";
    char *argv[] = {name, nullptr};
    return CORBA::ORB_init(argc, argv, "interop");
  }();
  return orb;
}

// An ORB of its own for a test that sets one option.
CORBA::ORB_ptr orb_with(const char *orb_id, const char *option, const char *value) {
  std::string name = "interop_giop", o = option, v = value;
  char *argv[] = {&name[0], &o[0], &v[0], nullptr};
  int argc = 3;
  return CORBA::ORB_init(argc, argv, orb_id);
}

// The echo service at a stringified reference, on the suite's ORB.
Echo echo_at(const std::string &ref) {
  CORBA::Object_var obj = the_orb()->string_to_object(ref.c_str());
  return Echo(obj);
}

// A port on 127.0.0.1 that nothing listens on (held bound so that no one can).
class Closed_Port {
 public:
  Closed_Port() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Closed_Port() { close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

// Runs call on a thread of its own, which a broken client may never give back
// (so call must own what it uses). The outcome: "returned", or the exception's
// name, for a system exception with its completion status ("TIMEOUT/MAYBE").
// What call owns is released before the outcome is told: the detached thread
// must not release an ORB while the process exits.
std::future<std::string> in_background(std::function<void()> call) {
  auto outcome = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = outcome->get_future();
  std::thread([call = std::move(call), outcome]() mutable {
    static const char *const completions[] = {"YES", "NO", "MAYBE"};
    std::string said;
    try {
      call();
      said = "returned";
    } catch (const CORBA::SystemException &x) {
      said = std::string(x._name()) + "/" + completions[x.completed()];
    } catch (const CORBA::Exception &x) {
      said = x._name();
    }
    call = nullptr;
    outcome->set_value(said);
  }).detach();
  return result;
}

// One peer for the whole suite; tests that kill a peer start their own.
class Giop : public ::testing::TestWithParam<Form> {
 protected:
  static void SetUpTestSuite() { peer_ = new Peer; }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(peer_->error(), ""); }

  // The reference of a peer object ("echo", "forward", "forward_perm") in the
  // test's form.
  static std::string reference(const std::string &object, Form form) {
    return form == Form::Ior ? peer_->ref(object)
                             : with_version(peer_->ref(object + ".corbaloc"), form);
  }
  static Echo echo(const std::string &object = "echo", Form form = GetParam()) {
    return echo_at(reference(object, form));
  }
  // A reference to an object key the peer does not serve.
  static Echo missing(Form form) {
    std::string loc = peer_->ref("echo.corbaloc");
    return echo_at(with_version(loc.substr(0, loc.rfind('/')) + "/NoSuchObject", form));
  }

  static Peer *peer_;
};
Peer *Giop::peer_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Forms, Giop,
                         ::testing::Values(Form::Ior, Form::Corbaloc, Form::Iiop10, Form::Iiop11,
                                           Form::Iiop12),
                         form_name);

TEST_P(Giop, IsAAndNonExistentAskTheServer) {
  Echo e = echo();
  // A corbaloc reference carries no type id, so only the server can say yes.
  EXPECT_TRUE(e.object()->_is_a("IDL:interop/Echo:1.0"));
  EXPECT_FALSE(e.object()->_is_a("IDL:interop/Other:1.0"));
  EXPECT_FALSE(e.object()->_non_existent());
  EXPECT_TRUE(missing(GetParam()).object()->_non_existent());
}

// Each basic type with its extremes, in both argument positions, so that a
// swapped, shifted or misaligned slot shows.
template <typename S>
void expect_basic_echo(Echo &e, const char *op) {
  const S lo = std::numeric_limits<S>::lowest(), hi = std::numeric_limits<S>::max();
  for (auto [a, b] : {std::pair<S, S>{lo, hi}, std::pair<S, S>{hi, lo}}) {
    S b_out = a;
    EXPECT_EQ(e.echo_basic<S>(op, a, b, b_out), a) << op;
    EXPECT_EQ(b_out, b) << op;
  }
}

TEST_P(Giop, BasicTypesInOutAndReturn) {
  Echo e = echo();
#define ECHO_BASIC(IDLT, NAME, CXXT) expect_basic_echo<CXXT>(e, "echo_" #NAME);
#include "echo_basic.def"
#undef ECHO_BASIC
}

TEST_P(Giop, Strings) {
  Echo e = echo();
  for (const std::string &s : {std::string(), std::string("hello"), std::string("caf\xE9 \xFF"),
                               std::string(100000, 'x')}) {
    CORBA::String_var back = e.echo_string(s.c_str());
    EXPECT_EQ(std::string(back.in()), s) << s.size() << " characters";
  }
}

// Wide strings need the code sets the IOR announces, so only the IOR form
// carries them (a corbaloc reference has none).
TEST(GiopWide, WideStringsWithNonAsciiCharacters) {
  Peer peer;
  ASSERT_EQ(peer.error(), "");
  Echo e = echo_at(peer.ref("echo"));
  const std::wstring cases[] = {L"", L"plain", L"h\u00e9llo \u20ac \u4e2d\u6587",
                                L"outside the BMP: \U0001F600\U00010348",
                                std::wstring(30000, L'\u00e9')};
  for (const std::wstring &s : cases) {
    CORBA::WString_var back = e.echo_wstring(s.c_str());
    EXPECT_EQ(std::wstring(back.in()), s) << s.size() << " characters";
  }
}

// Code sets come from the first reference that announces them, whatever
// references without any (corbaloc) have used the connection before.
TEST(GiopCodeSets, WideStringsAfterAReferenceWithoutCodeSets) {
  Peer peer;
  ASSERT_EQ(peer.error(), "");
  echo_at(with_version(peer.ref("echo.corbaloc"), Form::Iiop12)).ping();
  Echo e = echo_at(peer.ref("echo"));
  CORBA::WString_var back;
  EXPECT_NO_THROW(back = e.echo_wstring(L"h\u00e9llo"));
  EXPECT_STREQ(back.in(), L"h\u00e9llo");
}

// GIOP 1.0 has no wide characters: a wide string is refused before anything is
// sent (MARSHAL, COMPLETED_NO), whatever code sets GIOP 1.2 negotiated with the
// server, and the other calls to it go on. Sent anyway, omniORB answers with
// MARSHAL, or with MessageError and closes the connection, failing every call
// on it.
TEST(GiopCodeSets, WideStringOnGiop10IsRefusedLocally) {
  Peer peer;
  ASSERT_EQ(peer.error(), "");
  auto other = std::make_shared<Echo>(echo_at(peer.ref("echo")));
  other->ping();  // UTF-16 negotiated over GIOP 1.2
  std::future<std::string> call = in_background([other] { other->sleep_ms(1500); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  Echo old = echo_at(with_version(peer.ref("echo.corbaloc"), Form::Iiop10));
  try {
    old.echo_wstring(L"h\u00e9llo");
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::MARSHAL &x) {
    EXPECT_EQ(x.completed(), CORBA::COMPLETED_NO);
    // omniORB's own minor codes (its vendor id "AT") would mean the server saw it.
    EXPECT_NE(x.minor() & 0xfffff000u, 0x41540000u) << std::hex << x.minor();
  } catch (const CORBA::Exception &x) {
    ADD_FAILURE() << x._name();
  }
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), "returned") << "the call in flight to the same server";
}

// A server whose strings are UTF-8 offers no ISO 8859-1: a char travels as one
// octet of UTF-8 there, so only ASCII fits. One that does not is
// DATA_CONVERSION before anything is sent; strings convert both ways.
TEST(GiopCodeSets, CharOutsideUtf8SingleOctetIsDataConversion) {
  Peer peer({"-ORBnativeCharCodeSet", "UTF-8"});
  ASSERT_EQ(peer.error(), "");
  auto e = std::make_shared<Echo>(echo_at(peer.ref("echo")));
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *outcome;
  } cases[] = {
      {"char A",
       [e] {
         CORBA::Char b_out = 0;
         e->echo_basic<CORBA::Char>("echo_char", 'A', 'B', b_out);
       },
       "returned"},
      {"char e-acute",
       [e] {
         CORBA::Char b_out = 0;
         e->echo_basic<CORBA::Char>("echo_char", '\xE9', 'B', b_out);
       },
       "DATA_CONVERSION/NO"},
      {"string", [e] { EXPECT_STREQ(e->echo_string("caf\xE9").in(), "caf\xE9"); }, "returned"},
  };
  for (const Case &c : cases) {
    std::future<std::string> outcome = in_background(c.call);
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.what;
    EXPECT_EQ(outcome.get(), c.outcome) << c.what;
  }
}

TEST_P(Giop, OctetSequencesUpToOneMiB) {
  Echo e = echo();
  for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(65536), size_t(1) << 20}) {
    Octets o;
    o.data.resize(size);
    for (size_t i = 0; i < size; ++i) o.data[i] = static_cast<CORBA::Octet>(i * 31 + 7);
    std::unique_ptr<Octets> back = e.echo_octets(o);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->data == o.data) << size << " octets";
  }
}

// A structure the IDL does not declare: omniORB carries it in an Any by its
// TypeCode alone.
struct Labelled {
  CORBA::Long n = 0;
  std::string label;
  bool operator==(const Labelled &o) const { return n == o.n && label == o.label; }
};
typedef TAO::TypeCode::Struct_Field<const char *, CORBA::TypeCode_ptr const *> Field;
const Field labelled_fields[] = {{"n", &CORBA::_tc_long}, {"label", &CORBA::_tc_string}};
TAO::TypeCode::Struct<const char *, CORBA::TypeCode_ptr const *, const Field *,
                      TAO::Null_RefCount_Policy>
    labelled_tc(CORBA::tk_struct, "IDL:interop/Labelled:1.0", "Labelled", labelled_fields, 2);
TAO::TypeCode::Sequence<CORBA::TypeCode_ptr const *, TAO::Null_RefCount_Policy> strings_tc(
    CORBA::tk_sequence, &CORBA::_tc_string, 0);

void delete_labelled(void *p) { delete static_cast<Labelled *>(p); }
void delete_strings(void *p) { delete static_cast<Strings *>(p); }

// A value put into an Any and the test that the echoed Any holds the same.
struct Any_Case {
  const char *name;
  std::function<void(CORBA::Any &)> put;
  std::function<bool(const CORBA::Any &)> same;
};

// Inserted and extracted by the plain operators.
template <typename T>
Any_Case plain(const char *name, T value) {
  return {name, [value](CORBA::Any &a) { a <<= value; },
          [value](const CORBA::Any &a) {
            T back{};
            return (a >>= back) && back == value;
          }};
}

// Inserted and extracted through a copying holder with its own TypeCode.
template <typename T>
Any_Case held(const char *name, T value, CORBA::TypeCode_ptr tc, void (*destroy)(void *)) {
  return {name,
          [value, tc, destroy](CORBA::Any &a) {
            TAO::Any_Dual_Impl_T<T>::insert_copy(a, destroy, tc, value);
          },
          [value, tc, destroy](const CORBA::Any &a) {
            const T *back = nullptr;
            return TAO::Any_Dual_Impl_T<T>::extract(a, destroy, tc, back) && back != nullptr &&
                   *back == value;
          }};
}

}  // namespace
}  // namespace interop

inline CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const interop::Labelled &v) {
  return cdr.write_long(v.n) && cdr.write_string(v.label.c_str());
}
inline CORBA::Boolean operator>>(TAO_InputCDR &cdr, interop::Labelled &v) {
  CORBA::String_var label;
  if (!cdr.read_long(v.n) || !cdr.read_string(label.out())) return false;
  v.label = label.in();
  return true;
}

namespace interop {
namespace {

TEST_P(Giop, AnyValuesComeBackEqual) {
  Echo e = echo();
  Strings many;
  for (int i = 0; i < 2000; ++i) many.items.push_back("item " + std::to_string(i));
  const std::vector<Any_Case> cases = {
      {"empty", [](CORBA::Any &) {},
       [](const CORBA::Any &a) {
         CORBA::TypeCode_var tc = a.type();
         return tc->kind() == CORBA::tk_null;
       }},
      plain<CORBA::Long>("long", -1234567),
      plain<CORBA::ULongLong>("ulonglong", 0xfedcba9876543210ull),
      plain<CORBA::Double>("double", -1.25e-300),
      {"boolean", [](CORBA::Any &a) { a <<= CORBA::Any::from_boolean(true); },
       [](const CORBA::Any &a) {
         CORBA::Boolean b = false;
         return (a >>= CORBA::Any::to_boolean(b)) && b;
       }},
      {"octet", [](CORBA::Any &a) { a <<= CORBA::Any::from_octet(0xA5); },
       [](const CORBA::Any &a) {
         CORBA::Octet o = 0;
         return (a >>= CORBA::Any::to_octet(o)) && o == 0xA5;
       }},
      {"string", [](CORBA::Any &a) { a <<= "caf\xE9"; },
       [](const CORBA::Any &a) {
         const char *s = nullptr;
         return (a >>= s) && std::string(s) == "caf\xE9";
       }},
      {"nested any",
       [](CORBA::Any &a) {
         CORBA::Any inner;
         inner <<= CORBA::Long(77);
         a <<= inner;
       },
       [](const CORBA::Any &a) {
         const CORBA::Any *inner = nullptr;
         CORBA::Long n = 0;
         return (a >>= inner) && (*inner >>= n) && n == 77;
       }},
      {"typecode", [](CORBA::Any &a) { a <<= static_cast<CORBA::TypeCode_ptr>(&labelled_tc); },
       [](const CORBA::Any &a) {
         CORBA::TypeCode_ptr tc = nullptr;
         return (a >>= tc) && tc->equal(&labelled_tc);
       }},
      held("struct", Labelled{-9, "nine"}, &labelled_tc, delete_labelled),
      held("sequence of 2000 strings", many, &strings_tc, delete_strings),
  };
  for (const Any_Case &c : cases) {
    CORBA::Any sent;
    c.put(sent);
    std::unique_ptr<CORBA::Any> back = e.echo_any(sent);
    ASSERT_TRUE(back) << c.name;
    EXPECT_TRUE(c.same(*back)) << c.name;
  }
}

TEST_P(Giop, UserExceptionDecodedThroughTheTable) {
  Echo e = echo();
  try {
    e.raise_user(-42, "refused: caf\xE9");
    FAIL() << "no exception";
  } catch (const Failure &f) {
    EXPECT_EQ(f.code, -42);
    EXPECT_EQ(f.reason, "refused: caf\xE9");
  }
  // An exception the caller's table does not name.
  EXPECT_THROW(e.raise_user(1, "x", Raises{}), CORBA::UNKNOWN);
}

TEST_P(Giop, SystemExceptionsKeepMinorAndCompletion) {
  Echo e = echo();
  for (CORBA::ULong minor : {CORBA::ULong(0), CORBA::OMGVMCID | 22, CORBA::ULong(0xfffffffe)}) {
    try {
      e.raise_system(minor);
      FAIL() << "no exception";
    } catch (const CORBA::BAD_PARAM &x) {
      EXPECT_EQ(x.minor(), minor);
      EXPECT_EQ(x.completed(), CORBA::COMPLETED_YES);
    }
  }
  EXPECT_THROW(missing(GetParam()).ping(), CORBA::OBJECT_NOT_EXIST);
}

TEST_P(Giop, LocationForwardIsFollowed) {
  // The forwarding objects answer nothing themselves: only the echo object can.
  for (const char *object : {"forward", "forward_perm"}) {
    Echo e = echo(object);
    for (int round = 0; round < 2; ++round) {
      CORBA::String_var back = e.echo_string(object);
      EXPECT_STREQ(back.in(), object) << "round " << round;
    }
    EXPECT_TRUE(e.object()->_is_a("IDL:interop/Echo:1.0")) << object;
    EXPECT_FALSE(e.object()->_non_existent()) << object;
  }
}

// One-way calls go out without waiting for anything, all of them arrive, and
// the two-way calls after them still get their own replies.
TEST_P(Giop, OneWayCallsArriveWithoutReplies) {
  Echo e = echo();
  const CORBA::LongLong before = e.counted();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kCalls = 200;
  for (int i = 1; i <= kCalls; ++i) e.add(i);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  constexpr CORBA::LongLong kSum = kCalls * (kCalls + 1) / 2;
  // The server may run them on several threads: wait for the last one.
  CORBA::LongLong total = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((total = e.counted() - before) < kSum && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(total, kSum);
  CORBA::Long b_out = 0;
  EXPECT_EQ(e.echo_basic<CORBA::Long>("echo_long", 5, 6, b_out), 5);
  EXPECT_EQ(b_out, 6);
}

// 16 threads x 1000 calls on one reference, each with its own values and
// reply sizes, so that a reply handed to the wrong caller shows.
void expect_replies_matched(Echo &e) {
  constexpr int kThreads = 16, kCalls = 1000;
  std::vector<int> wrong(kThreads, 0), failed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        try {
          if (i % 2 == 0) {
            CORBA::Long b_out = 0;
            const CORBA::Long a = t * 1000000 + i, b = -a;
            if (e.echo_basic<CORBA::Long>("echo_long", a, b, b_out) != a || b_out != b) ++wrong[t];
          } else {
            std::string s = std::to_string(t) + ":" + std::to_string(i) + ":" +
                            std::string(static_cast<size_t>((t * 997 + i * 31) % 3000), 'a' + t);
            CORBA::String_var back = e.echo_string(s.c_str());
            if (s != back.in()) ++wrong[t];
          }
        } catch (const CORBA::Exception &) {
          ++failed[t];
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(failed[t], 0) << "thread " << t;
  }
}

TEST_P(Giop, SixteenThreadsShareOneReference) {
  Echo e = echo();
  expect_replies_matched(e);
}

// The echo object through a relay in front of peer, in the GIOP version of form.
Echo echo_via(const Giop_Relay &relay, Form form) {
  const std::string loc = "corbaloc::127.0.0.1:" + std::to_string(relay.port()) + "/Echo";
  return echo_at(with_version(loc, form));
}

// String i of make_strings(count, length).
std::string made_string(CORBA::ULong i, CORBA::ULong length) {
  std::string s = std::to_string(i) + ":";
  s.append(length - s.size(), static_cast<char>('a' + i % 26));
  return s;
}

// How many strings of a make_strings(count, length) reply differ (count + 1
// when the count itself is wrong).
size_t wrong_strings(const Strings &s, CORBA::ULong count, CORBA::ULong length) {
  if (s.items.size() != count) return count + 1;
  size_t bad = 0;
  for (CORBA::ULong i = 0; i < count; ++i) bad += s.items[i] != made_string(i, length);
  return bad;
}

// Replies of several MiB (thousands of strings of about 1 KiB) through a relay
// that counts what omniORB sends: GIOP 1.1 and 1.2 replies of this size arrive
// as Fragment messages; 1.0 has none and sends one message.
class GiopFragments : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    ASSERT_EQ(peer_.error(), "");
    relay_.reset(new Giop_Relay(peer_.port()));
    ASSERT_NE(relay_->port(), 0);
  }
  Peer peer_;
  std::unique_ptr<Giop_Relay> relay_;
};

INSTANTIATE_TEST_SUITE_P(Versions, GiopFragments,
                         ::testing::Values(Form::Iiop10, Form::Iiop11, Form::Iiop12), form_name);

TEST_P(GiopFragments, MultiMiBReplyArrivesIntact) {
  Echo e = echo_via(*relay_, GetParam());
  constexpr CORBA::ULong kCount = 4096, kLength = 1024;
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<Strings> s = e.make_strings(kCount, kLength);
    ASSERT_TRUE(s);
    EXPECT_EQ(wrong_strings(*s, kCount, kLength), 0u) << "round " << round;
    // The connection is still in step after the reassembled reply.
    e.ping();
  }
  if (GetParam() == Form::Iiop10) {
    EXPECT_EQ(relay_->from_server(Giop_Relay::Fragment), 0u);
  } else {
    EXPECT_GT(relay_->followed_by_fragments(), 0u);
    EXPECT_GT(relay_->from_server(Giop_Relay::Fragment), 100u);
  }
}

// Several threads fetch multi-MiB replies of different sizes at once on one
// connection: the fragments of each must go to its own caller.
TEST_P(GiopFragments, ConcurrentFragmentedRepliesStayApart) {
  Echo e = echo_via(*relay_, GetParam());
  constexpr int kThreads = 4;
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const CORBA::ULong count = 1500 + 500 * t, length = 700 + 100 * t;
      for (int round = 0; round < 3 && errors[t].empty(); ++round) {
        try {
          std::unique_ptr<Strings> s = e.make_strings(count, length);
          if (!s || wrong_strings(*s, count, length) != 0) errors[t] = "wrong strings";
        } catch (const CORBA::Exception &x) {
          errors[t] = x._name();
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;
  if (GetParam() != Form::Iiop10) {
    EXPECT_GT(relay_->from_server(Giop_Relay::Fragment), 0u);
  }
}

TEST(GiopTransport, ConnectionRefusedIsTransient) {
  Closed_Port closed;
  for (const char *prefix : {"corbaloc::", "corbaloc:iiop:1.0@"}) {
    const std::string loc =
        prefix + std::string("127.0.0.1:") + std::to_string(closed.port()) + "/Echo";
    Echo e = echo_at(loc);
    try {
      e.ping();
      FAIL() << "no exception";
    } catch (const CORBA::TRANSIENT &x) {
      EXPECT_EQ(x.completed(), CORBA::COMPLETED_NO);
    }
  }
}

TEST(GiopTransport, ServerKilledMidCallIsCommFailureMaybe) {
  Peer peer;
  ASSERT_EQ(peer.error(), "");
  Echo e = echo_at(peer.ref("echo"));
  e.ping();  // the connection is up before the long call goes out

  // Several calls wait on the connection when the server dies: each must
  // come back.
  auto stub = std::make_shared<Echo>(e);
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(in_background([stub] { stub->sleep_ms(20000); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  peer.kill();
  for (std::future<std::string> &call : calls) {
    ASSERT_EQ(call.wait_for(std::chrono::seconds(15)), std::future_status::ready)
        << "a call still waits for a dead server";
    EXPECT_EQ(call.get(), "COMM_FAILURE/MAYBE");
  }
  // Later calls try to reconnect and find nobody.
  EXPECT_THROW(e.ping(), CORBA::TRANSIENT);
}

// omniORB closes a connection that has been idle for a second (CloseConnection,
// seen by the relay); the next call on the reference goes out on a new one.
TEST(GiopTransport, ConnectionClosedByIdleServerIsReopened) {
  Peer peer({"-ORBinConScanPeriod", "1", "-ORBscanGranularity", "1"});
  ASSERT_EQ(peer.error(), "");
  for (Form form : {Form::Iiop10, Form::Iiop12}) {
    Giop_Relay relay(peer.port());
    ASSERT_NE(relay.port(), 0);
    Echo e = echo_via(relay, form);
    for (int round = 0; round < 2; ++round) {
      CORBA::Long b_out = 0;
      EXPECT_NO_THROW(EXPECT_EQ(e.echo_basic<CORBA::Long>("echo_long", round, 7, b_out), round))
          << "round " << round;
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    EXPECT_GT(relay.from_server(Giop_Relay::CloseConnection), 0u);
  }
}

// A call that outlives -ORBRoundtripTimeout fails with TIMEOUT (the request went
// out: COMPLETED_MAYBE); its late reply must not be taken for the next call's.
TEST(GiopTransport, RoundtripTimeoutLeavesTheConnectionInStep) {
  Peer peer;
  ASSERT_EQ(peer.error(), "");
  CORBA::ORB_var orb = orb_with("interop-timeouts", "-ORBRoundtripTimeout", "300");
  {
    CORBA::Object_var obj = orb->string_to_object(peer.ref("echo").c_str());
    Echo e(obj);
    e.ping();
    const auto start = std::chrono::steady_clock::now();
    try {
      e.sleep_ms(1000);
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::TIMEOUT &x) {
      EXPECT_EQ(x.completed(), CORBA::COMPLETED_MAYBE);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // The first of these runs while the late reply is still to come, the
    // others after it has arrived.
    for (int i = 0; i < 4; ++i) {
      CORBA::Long b_out = 0;
      EXPECT_EQ(e.echo_basic<CORBA::Long>("echo_long", 100 + i, i, b_out), 100 + i);
      EXPECT_EQ(b_out, i);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  orb->destroy();
}

// With -ORBConnectionsPerEndpoint overlapping calls spread over several
// connections (seen by the relay); every reply still reaches its caller.
TEST(GiopThreads, SixteenThreadsOverSeveralConnections) {
  Peer peer;
  ASSERT_EQ(peer.error(), "");
  Giop_Relay relay(peer.port());
  ASSERT_NE(relay.port(), 0);
  CORBA::ORB_var orb = orb_with("interop-lanes", "-ORBConnectionsPerEndpoint", "4");
  {
    const std::string loc = "corbaloc::127.0.0.1:" + std::to_string(relay.port()) + "/Echo";
    CORBA::Object_var obj = orb->string_to_object(with_version(loc, Form::Iiop12).c_str());
    Echo e(obj);
    expect_replies_matched(e);
  }
  EXPECT_GT(relay.accepted(), 1u);
  EXPECT_LE(relay.accepted(), 4u);
  orb->destroy();
}

}  // namespace
}  // namespace interop
