// Our mapping of every type of the module against omniORB's, through the
// model peer over GIOP: for each type of types.def, the canonical values
// encode to the bytes omniORB writes and decode on either side to the same
// value, the TypeCodes are equal() both ways, and an Any of the value survives
// omniORB's typed extraction and comes back equal. The exceptions in an Any
// are the one expected difference: see AnyCrossesTheEcho.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "broker/invocation.h"
#include "peer_process.h"
#include "support/wire.h"
#include "zOLTsm/SMCommon.h"

// Types of the module the library does not declare (yet) resolve to these
// stand-ins, so that the table always has every type of types.def; rows of
// absent types are skipped. A declaration of the library's own is always
// found first: qualified lookup looks into the namespace nominated by a
// using-directive only when the namespace itself has no such name.
namespace model_absent {
struct Absent {};
#define SM_ABSENT(name)    \
  struct name : Absent {}; \
  inline constexpr ::CORBA::TypeCode_ptr _tc_##name = nullptr;
#define SM_ALIAS(name) SM_ABSENT(name)
#define SM_SEQUENCE(name) SM_ABSENT(name)
#define SM_ENUM(name, count) SM_ABSENT(name)
#define SM_STRUCT(name, members) SM_ABSENT(name)
#define SM_EXCEPTION(name, members) SM_ABSENT(name)
#define SM_INTERFACE(name) SM_ABSENT(name)
#include "types.def"
namespace common {
struct Param : Absent {};
}  // namespace common
}  // namespace model_absent
namespace zOLTsm {
using namespace ::model_absent;
}
namespace zOLTcommon {
using namespace ::model_absent::common;
}

#include "values.h"

namespace {

using wire::Bytes;

// ---- The client stub of IDL:ModelPeer/Peer:1.0 ----

// How the argument types of the peer's operations cross the wire: the basic
// types and TypeCodes and Anys by the broker's own operators, strings and the
// octet sequence Encoding by hand.
template <class T>
bool put(TAO_OutputCDR &cdr, const T &v) {
  return broker::detail::write_value(cdr, v);
}
bool put(TAO_OutputCDR &cdr, const char *s) { return cdr.write_string(s); }
bool put(TAO_OutputCDR &cdr, const Bytes &b) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(b.size());
  return cdr.write_ulong(n) &&
         (n == 0 || cdr.write_octet_array(reinterpret_cast<const CORBA::Octet *>(b.data()), n));
}

template <class T>
bool get(TAO_InputCDR &cdr, T &v) {
  return broker::detail::read_value(cdr, v);
}
bool get(TAO_InputCDR &cdr, CORBA::String_var &s) { return cdr.read_string(s.out()); }
bool get(TAO_InputCDR &cdr, CORBA::TypeCode_var &tc) { return cdr >> tc.out(); }
bool get(TAO_InputCDR &cdr, Bytes &b) {
  CORBA::ULong n = 0;
  if (!cdr.read_ulong(n) || n > cdr.length()) return false;
  b.resize(n);
  return n == 0 || cdr.read_octet_array(reinterpret_cast<CORBA::Octet *>(b.data()), n);
}

template <class T>
class In : public TAO::InArgument {
 public:
  explicit In(const T &v) : v_(v) {}
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override { return put(cdr, v_); }

 private:
  const T &v_;
};

template <class T>
class Out : public TAO::OutArgument {
 public:
  explicit Out(T &v) : v_(v) {}
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override { return get(cdr, v_); }

 private:
  T &v_;
};

template <class T>
class Ret : public TAO::RetArgument {
 public:
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override { return get(cdr, v_); }
  T &value() { return v_; }

 private:
  T v_{};
};

class Peer {
 public:
  explicit Peer(CORBA::Object_ptr obj) : obj_(CORBA::Object::_duplicate(obj)) {}

  Bytes encode(const char *type, CORBA::ULong seed) {
    Bytes b;
    call("encode", b, In(type), In(seed));
    return b;
  }
  bool decode_equals(const char *type, CORBA::ULong seed, const Bytes &bytes, std::string *why) {
    CORBA::Boolean same = false;
    CORBA::String_var reason;
    call("decode_equals", same, In(type), In(seed), In(bytes), Out(reason));
    *why = reason.in() == nullptr ? "" : reason.in();
    return same;
  }
  CORBA::TypeCode_var type_code(const char *type) {
    CORBA::TypeCode_var tc;
    call("type_code", tc, In(type));
    return tc;
  }
  bool tc_equal(const char *type, CORBA::TypeCode_ptr tc) {
    CORBA::Boolean same = false;
    call("tc_equal", same, In(type), In(tc));
    return same;
  }
  void value(const char *type, CORBA::ULong seed, CORBA::Any &any) {
    call("value", any, In(type), In(seed));
  }
  void echo(const CORBA::Any &value, const char *type, CORBA::Any &back,
            CORBA::Boolean &extracted) {
    call("echo", back, In(value), In(type), Out(extracted));
  }

 private:
  // One two-way request of `operation`; the result lands in `result`.
  template <class R, class... A>
  void call(const char *operation, R &result, A &&...args) {
    Ret<R> ret;
    TAO::Argument *list[] = {&ret, &args...};
    if (!obj_->is_evaluated()) CORBA::Object::tao_object_initialize(obj_.in());
    TAO::Invocation_Adapter adapter(obj_.in(), list, 1 + sizeof...(A), operation,
                                    std::strlen(operation), 0);
    adapter.invoke(nullptr, 0);
    result = std::move(ret.value());
  }

  CORBA::Object_var obj_;
};

// ---- The suite's ORB and peer ----

CORBA::ORB_ptr orb = nullptr;
std::unique_ptr<PeerProcess> peer_process;
std::unique_ptr<Peer> peer;
// Types whose bytes differ from omniORB's while both sides decode them to the
// same value (legal only where wide strings are involved).
std::set<std::string> legally_different;

class PeerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char *args[] = {"interop_model_ours", "-ORBConnectTimeout", "5000",
                          "-ORBRoundtripTimeout", "20000"};
    int argc = 5;
    orb = CORBA::ORB_init(argc, const_cast<char **>(args));
    peer_process = std::make_unique<PeerProcess>(MODEL_PEER);
    ASSERT_FALSE(peer_process->ior().empty()) << "the peer printed no IOR";
    CORBA::Object_var obj = orb->string_to_object(peer_process->ior().c_str());
    peer = std::make_unique<Peer>(obj.in());
  }
  void TearDown() override {
    std::string list;
    for (const std::string &name : legally_different) list += " " + name;
    std::printf("types whose bytes differ legally from omniORB's:%s\n",
                list.empty() ? " none" : list.c_str());
    peer.reset();
    if (peer_process) {
      EXPECT_EQ(peer_process->Stop(), 0);
    }
    peer_process.reset();
    orb->destroy();
    CORBA::release(orb);
  }
};
[[maybe_unused]] const auto *const kPeerEnvironment =
    ::testing::AddGlobalTestEnvironment(new PeerEnvironment);

// ---- Our side of every type ----

enum class Kind { kAlias, kSequence, kEnum, kStruct, kException, kInterface };

// What holds a value: the type itself, except for strings (aliases of string)
// and object references.
template <Kind K, class T>
struct Holder {
  using type = std::conditional_t<std::is_same<T, char *>::value, CORBA::String_var, T>;
};
template <class T>
struct Holder<Kind::kInterface, T> {
  using type = typename T::_var_type;
};

// Whether a value holds a wide string anywhere (only these may legally be
// written differently). Sequences are filled with elements, so the first
// element stands for all.
template <class T>
bool HasWide(const T &v) {
  using P = model_values::detail::Plain<T>;
  if constexpr (model_values::detail::kIsSequence<P>) {
    return v.length() != 0 && HasWide(v[0]);
  } else if constexpr (model_values::detail::kIsWideString<P>) {
    return true;
  } else if constexpr (model_values::Description<P>::described) {
    bool wide = false;
    model_values::Description<P>::each(
        v, v, [&](const char *, const auto &member, const auto &) { wide |= HasWide(member); });
    return wide;
  } else {
    return false;
  }
}

struct Row {
  const char *name;
  Kind kind;
  bool present;  // declared by the library
  CORBA::TypeCode_ptr const *tc;
  // Our little-endian encoding of the canonical value of `seed`; an exception
  // is preceded by its repository id.
  Bytes (*encode)(unsigned seed);
  // Decodes all of `bytes` and compares with the value of `seed`.
  bool (*decode_equals)(const Bytes &bytes, unsigned seed, std::string *why);
  void (*insert)(unsigned seed, CORBA::Any &any);
  // Our typed extraction, compared with the value of `seed`.
  bool (*extract_equals)(const CORBA::Any &any, unsigned seed, std::string *why);
  bool (*has_wide)();
};

template <Kind K, class T>
struct Ops {
  using H = typename Holder<K, T>::type;
  static constexpr bool kString = std::is_same<H, CORBA::String_var>::value;

  static void Fill(H &v, unsigned seed) {
    if constexpr (K != Kind::kInterface) model_values::fill(v, seed);  // references stay nil
  }
  static bool Same(const H &a, const H &b, std::string *why) {
    if constexpr (K == Kind::kInterface) {
      if (CORBA::is_nil(a.in()) == CORBA::is_nil(b.in())) return true;
      *why = "references differ in being nil";
      return false;
    } else {
      return model_values::equal(a, b, why);
    }
  }

  template <CORBA::TypeCode_ptr const *TC>
  static Bytes Encode(unsigned seed) {
    H v;
    Fill(v, seed);
    wire::Output out;
    bool written;
    if constexpr (K == Kind::kInterface) {
      written = out.cdr() << v.in();
    } else if constexpr (kString) {
      written = out.cdr().write_string(v.in());
    } else {
      written = broker::detail::write_value(out.cdr(), v);
    }
    EXPECT_TRUE(written);
    return out.bytes();
  }

  template <CORBA::TypeCode_ptr const *TC>
  static bool DecodeEquals(const Bytes &bytes, unsigned seed, std::string *why) {
    wire::Input in(bytes);
    TAO_InputCDR &cdr = in.cdr();
    H got, expected;
    bool read;
    if constexpr (K == Kind::kInterface) {
      read = cdr >> got.out();
    } else if constexpr (kString) {
      read = cdr.read_string(got.out());
    } else if constexpr (K == Kind::kException) {
      CORBA::String_var id;
      read = cdr.read_string(id.out());
      if (read && std::strcmp(id.in(), (*TC)->id()) != 0) {
        *why = "the exception's repository id differs";
        return false;
      }
      read = read && cdr >> got;
    } else {
      read = broker::detail::read_value(cdr, got);
    }
    if (!read) {
      *why = "cannot decode";
      return false;
    }
    if (cdr.length() != 0) {
      *why = std::to_string(cdr.length()) + " bytes left";
      return false;
    }
    Fill(expected, seed);
    return Same(got, expected, why);
  }

  template <CORBA::TypeCode_ptr const *TC>
  static void Insert(unsigned seed, CORBA::Any &any) {
    H v;
    Fill(v, seed);
    if constexpr (K == Kind::kInterface || kString) {
      any <<= v.in();
    } else {
      any <<= v;
    }
    if constexpr (K == Kind::kAlias)
      any.type(*TC);  // the basic type's operators, the alias's TypeCode
  }

  static bool ExtractEquals(const CORBA::Any &any, unsigned seed, std::string *why) {
    H got, expected;
    Fill(expected, seed);
    bool extracted;
    if constexpr (K == Kind::kInterface) {
      typename T::_ptr_type p = nullptr;
      extracted = any >>= p;
      got = T::_duplicate(p);
    } else if constexpr (kString) {
      const char *p = nullptr;
      extracted = any >>= p;
      if (extracted) got = p;
    } else if constexpr (K == Kind::kAlias || K == Kind::kEnum) {
      extracted = any >>= got;
    } else {
      const T *p = nullptr;
      extracted = any >>= p;
      if (extracted) return Same(*p, expected, why);
    }
    if (!extracted) {
      *why = "the typed extraction failed";
      return false;
    }
    return Same(got, expected, why);
  }

  static bool Wide() {
    H v;
    Fill(v, 1);
    return HasWide(v);
  }

  template <CORBA::TypeCode_ptr const *TC>
  static constexpr Row Make(const char *name) {
    if constexpr (std::is_base_of<model_absent::Absent, T>::value) {
      return {name, K, false, TC, nullptr, nullptr, nullptr, nullptr, nullptr};
    } else {
      return {name,           K,    true, TC, &Encode<TC>, &DecodeEquals<TC>, &Insert<TC>,
              &ExtractEquals, &Wide};
    }
  }
};

#define SM_ROW(kind, name) Ops<Kind::kind, ::zOLTsm::name>::Make<&::zOLTsm::_tc_##name>(#name),
#define SM_ALIAS(name) SM_ROW(kAlias, name)
#define SM_SEQUENCE(name) SM_ROW(kSequence, name)
#define SM_ENUM(name, count) SM_ROW(kEnum, name)
#define SM_STRUCT(name, members) SM_ROW(kStruct, name)
#define SM_EXCEPTION(name, members) SM_ROW(kException, name)
#define SM_INTERFACE(name) SM_ROW(kInterface, name)
const Row kRows[] = {
#include "types.def"
};
#undef SM_ROW
static_assert(sizeof kRows / sizeof kRows[0] == 98, "types.def lists every type of the module");

// Test names are enough; the default would dump the row's bytes.
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class EveryType : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_NE(peer, nullptr);
    if (!GetParam().present) GTEST_SKIP() << GetParam().name << " is not in the library yet";
  }
};

}  // namespace

namespace {

const CORBA::ULong kSeeds[] = {7, 8};  // odd: negative numbers and true; even: the opposite

// (a) our encoding, decoded by omniORB.
TEST_P(EveryType, OursDecodesInOmniOrb) {
  const Row &row = GetParam();
  for (CORBA::ULong seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string why;
    EXPECT_TRUE(peer->decode_equals(row.name, seed, row.encode(seed), &why)) << why;
  }
}

// (b) omniORB's encoding, decoded by us; (c) the same bytes as ours, unless
// wide strings are involved and both sides read each other's form.
TEST_P(EveryType, OmniOrbsDecodesInOursFromTheSameBytes) {
  const Row &row = GetParam();
  for (CORBA::ULong seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes theirs = peer->encode(row.name, seed);
    std::string why;
    EXPECT_TRUE(row.decode_equals(theirs, seed, &why)) << why;
    const Bytes ours = row.encode(seed);
    if (ours == theirs) continue;
    if (row.has_wide()) {
      legally_different.insert(row.name);
    } else {
      ADD_FAILURE() << "the encodings differ (" << ours.size() << " bytes ours, " << theirs.size()
                    << " omniORB's)";
    }
  }
}

// (d) the TypeCodes, each side comparing the other's with equal().
TEST_P(EveryType, TypeCodesAreEqual) {
  const Row &row = GetParam();
  EXPECT_TRUE(peer->tc_equal(row.name, *row.tc));
  CORBA::TypeCode_var theirs = peer->type_code(row.name);
  ASSERT_FALSE(CORBA::is_nil(theirs.in()));
  EXPECT_TRUE(theirs->equal(*row.tc));
  EXPECT_TRUE((*row.tc)->equal(theirs.in()));
}

// (e) our Any of the value through omniORB's typed extraction and back.
//
// An exception in our Any carries its repository id ahead of the members,
// omniORB's the members alone. omniORB cannot read our form and answers
// MARSHAL to the request that carries it: an expected, documented
// incompatibility of this peer, and ours stays the form our other peers rely
// on. The other way works: the broker recognises an exception value without
// its id and reads omniORB's Any of it to an equal value.
TEST_P(EveryType, AnyCrossesTheEcho) {
  const Row &row = GetParam();
  const CORBA::ULong seed = 5;
  CORBA::Any value, back;
  row.insert(seed, value);
  CORBA::Boolean extracted = false;
  std::string why;
  if (row.kind == Kind::kException) {
    EXPECT_THROW(peer->echo(value, row.name, back, extracted), CORBA::MARSHAL);
    CORBA::Any theirs;
    peer->value(row.name, seed, theirs);
    EXPECT_TRUE(row.extract_equals(theirs, seed, &why)) << why;
    return;
  }
  peer->echo(value, row.name, back, extracted);
  EXPECT_TRUE(extracted);
  CORBA::TypeCode_var type = back.type();
  EXPECT_TRUE(type->equal(*row.tc));
  EXPECT_TRUE(row.extract_equals(back, seed, &why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Module, EveryType, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
