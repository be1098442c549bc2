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
#include <utility>

#include "broker/invocation.h"
#include "peer_process.h"
#include "support/wire.h"
#include "zOLTsm/SMCommon.h"

#include "ours_types.h"  // after the library's declarations

namespace {

using ours_types::Kind;
using ours_types::Row;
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

  Bytes encode(const char *type, CORBA::ULong variant) {
    Bytes b;
    call("encode", b, In(type), In(variant));
    return b;
  }
  bool decode_equals(const char *type, CORBA::ULong variant, const Bytes &bytes, std::string *why) {
    CORBA::Boolean same = false;
    CORBA::String_var reason;
    call("decode_equals", same, In(type), In(variant), In(bytes), Out(reason));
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
  void value(const char *type, CORBA::ULong variant, CORBA::Any &any) {
    call("value", any, In(type), In(variant));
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

class EveryType : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_NE(peer, nullptr); }
};

const CORBA::ULong kSeeds[] = {7, 8};  // odd: negative numbers and true; even: the opposite

// (a) our encoding, decoded by omniORB.
TEST_P(EveryType, OursDecodesInOmniOrb) {
  const Row &row = GetParam();
  for (CORBA::ULong variant : kSeeds) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    std::string why;
    EXPECT_TRUE(peer->decode_equals(row.name, variant, row.encode(variant), &why)) << why;
  }
}

// (b) omniORB's encoding, decoded by us; (c) the same bytes as ours, unless
// wide strings are involved and both sides read each other's form.
TEST_P(EveryType, OmniOrbsDecodesInOursFromTheSameBytes) {
  const Row &row = GetParam();
  for (CORBA::ULong variant : kSeeds) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    const Bytes theirs = peer->encode(row.name, variant);
    std::string why;
    EXPECT_TRUE(row.decode_equals(theirs, variant, &why)) << why;
    const Bytes ours = row.encode(variant);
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
  const CORBA::ULong variant = 5;
  CORBA::Any value, back;
  row.insert(variant, value);
  CORBA::Boolean extracted = false;
  std::string why;
  if (row.kind == Kind::kException) {
    EXPECT_THROW(peer->echo(value, row.name, back, extracted), CORBA::MARSHAL);
    CORBA::Any theirs;
    peer->value(row.name, variant, theirs);
    EXPECT_TRUE(row.extract_equals(theirs, variant, &why)) << why;
    return;
  }
  peer->echo(value, row.name, back, extracted);
  EXPECT_TRUE(extracted);
  CORBA::TypeCode_var type = back.type();
  EXPECT_TRUE(type->equal(*row.tc));
  EXPECT_TRUE(row.extract_equals(back, variant, &why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Module, EveryType, ::testing::ValuesIn(ours_types::kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
