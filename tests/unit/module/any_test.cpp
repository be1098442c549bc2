// Every session type, and the common module's parameter list, in a CORBA::Any: by copy, by
// adoption, and from an Any that crossed CDR (encoded, decoded on first extraction).
#include <gtest/gtest.h>

#include "support/allocation_watch.h"
#include "support/wire.h"

// The public headers leave none of their declaration forms defined.
#if defined(BROKER_VALUE_SEQUENCE) || defined(BROKER_EACH) || defined(MAPPING_STRUCT) || \
    defined(MAPPING_EXPORT) || defined(MAPPING_LIST)
#error "a public header left its declaration forms defined"
#endif

using namespace wire;
using namespace zOLTsm;

namespace {

// A sample value of each type and a member-wise comparison.
template <class T>
struct Sample;

template <class Octets>
struct Octet_Sample {
  static Octets make() {
    Octets t(3);
    t.length(3);
    t[0] = 0, t[1] = 0x80, t[2] = 0xFF;
    return t;
  }
  static void expect_equal(const Octets &a, const Octets &b) {
    ASSERT_EQ(a.length(), b.length());
    for (CORBA::ULong i = 0; i < a.length(); ++i) EXPECT_EQ(a[i], b[i]);
  }
};
template <>
struct Sample<SecurityToken> : Octet_Sample<SecurityToken> {};
template <>
struct Sample<PasswordString> : Octet_Sample<PasswordString> {};

template <>
struct Sample<DomainName> {
  static DomainName make() {
    DomainName d(2);
    d.length(2);
    d[0] = CORBA::wstring_dup(L"Zürich");
    d[1] = CORBA::wstring_dup(L"");
    return d;
  }
  static void expect_equal(const DomainName &a, const DomainName &b) {
    ASSERT_EQ(a.length(), b.length());
    for (CORBA::ULong i = 0; i < a.length(); ++i) EXPECT_EQ(ws(a[i]), ws(b[i]));
  }
};

template <>
struct Sample<UserName> {
  static UserName make() {
    UserName u;
    u.userid = -7;
    u.user = L"Åsa";
    return u;
  }
  static void expect_equal(const UserName &a, const UserName &b) {
    EXPECT_EQ(a.userid, b.userid);
    EXPECT_EQ(ws(a.user), ws(b.user));
  }
};

template <>
struct Sample<NBUserName> {
  static NBUserName make() {
    NBUserName n;
    n.user = "operator";
    return n;
  }
  static void expect_equal(const NBUserName &a, const NBUserName &b) {
    EXPECT_EQ(ns(a.user), ns(b.user));
  }
};

template <>
struct Sample<SM_INVALID_TOKEN> {
  static SM_INVALID_TOKEN make() { return SM_INVALID_TOKEN(BE_NOT_IN_DURATION); }
  static void expect_equal(const SM_INVALID_TOKEN &a, const SM_INVALID_TOKEN &b) {
    EXPECT_EQ(a.InType, b.InType);
  }
};

template <>
struct Sample<SM_LOGIN_FAILURE> {
  static SM_LOGIN_FAILURE make() {
    return SM_LOGIN_FAILURE(PASSWORD_EXPIRED, L"expired", Sample<UserName>::make(), L"::1", true,
                            -3);
  }
  static void expect_equal(const SM_LOGIN_FAILURE &a, const SM_LOGIN_FAILURE &b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(ws(a.reason), ws(b.reason));
    Sample<UserName>::expect_equal(a.uname, b.uname);
    EXPECT_EQ(ws(a.userIP), ws(b.userIP));
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.authMode, b.authMode);
  }
};

template <>
struct Sample<NB_SM_LOGIN_FAILURE> {
  static NB_SM_LOGIN_FAILURE make() { return NB_SM_LOGIN_FAILURE(WRONG_CLIENT_TYPE, "client"); }
  static void expect_equal(const NB_SM_LOGIN_FAILURE &a, const NB_SM_LOGIN_FAILURE &b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(ns(a.reason), ns(b.reason));
  }
};

template <>
struct Sample<zOLTcommon::ParamList> {
  static zOLTcommon::ParamList make() {
    zOLTcommon::ParamList list(2);
    list.length(2);
    list[0].name = "reason";
    list[0].value = "timeout";
    list[1].name = "";
    return list;
  }
  static void expect_equal(const zOLTcommon::ParamList &a, const zOLTcommon::ParamList &b) {
    ASSERT_EQ(a.length(), b.length());
    for (CORBA::ULong i = 0; i < a.length(); ++i) {
      EXPECT_EQ(ns(a[i].name), ns(b[i].name));
      EXPECT_EQ(ns(a[i].value), ns(b[i].value));
    }
  }
};

// Sends the Any through CDR: the result holds the value encoded.
CORBA::Any through_cdr(const CORBA::Any &any) {
  TAO_OutputCDR out;
  EXPECT_TRUE(out << any);
  TAO_InputCDR in(out);
  CORBA::Any decoded;
  EXPECT_TRUE(in >> decoded);
  return decoded;
}

template <class T>
class AnyOfValue : public ::testing::Test {};
typedef ::testing::Types<SecurityToken, PasswordString, DomainName, UserName, NBUserName,
                         SM_INVALID_TOKEN, SM_LOGIN_FAILURE, NB_SM_LOGIN_FAILURE,
                         zOLTcommon::ParamList>
    Value_Types;
TYPED_TEST_SUITE(AnyOfValue, Value_Types);

TYPED_TEST(AnyOfValue, ByCopy) {
  const TypeParam value = Sample<TypeParam>::make();
  CORBA::Any any;
  any <<= value;
  const TypeParam *out = nullptr;
  ASSERT_TRUE(any >>= out);
  EXPECT_NE(out, &value);
  Sample<TypeParam>::expect_equal(*out, value);
}

TYPED_TEST(AnyOfValue, ByAdoption) {
  TypeParam *value = new TypeParam(Sample<TypeParam>::make());
  CORBA::Any any;
  any <<= value;
  TypeParam *out = nullptr;
  ASSERT_TRUE(any >>= out);
  EXPECT_EQ(out, value);
}

// What is changed through the non-constant form is the value of that Any
// alone, not of the Anys copied from it.
TYPED_TEST(AnyOfValue, ChangedThroughTheNonConstantFormInThatAnyAlone) {
  CORBA::Any original;
  original <<= Sample<TypeParam>::make();
  CORBA::Any copy(original);
  TypeParam *writable = nullptr;
  ASSERT_TRUE(copy >>= writable);
  *writable = TypeParam();
  const TypeParam *kept = nullptr;
  ASSERT_TRUE(original >>= kept);
  Sample<TypeParam>::expect_equal(*kept, Sample<TypeParam>::make());
  const TypeParam *changed = nullptr;
  ASSERT_TRUE(copy >>= changed);
  EXPECT_EQ(changed, writable);
}

TYPED_TEST(AnyOfValue, FromAnEncodedAny) {
  CORBA::Any any;
  any <<= Sample<TypeParam>::make();
  CORBA::Any decoded = through_cdr(any);
  const TypeParam *first = nullptr;
  ASSERT_TRUE(decoded >>= first);
  Sample<TypeParam>::expect_equal(*first, Sample<TypeParam>::make());
  const TypeParam *second = nullptr;
  ASSERT_TRUE(decoded >>= second);
  EXPECT_EQ(first, second);  // decoded once, kept in the Any
}

TYPED_TEST(AnyOfValue, OtherTypesDoNotExtract) {
  CORBA::Any any;
  any <<= Sample<TypeParam>::make();
  const UserName *user = reinterpret_cast<const UserName *>(1);
  const SM_INVALID_TOKEN *invalid = reinterpret_cast<const SM_INVALID_TOKEN *>(1);
  const bool is_user = std::is_same<TypeParam, UserName>::value;
  EXPECT_EQ(any >>= user, is_user);
  EXPECT_EQ(any >>= invalid, (std::is_same<TypeParam, SM_INVALID_TOKEN>::value));
  if (!is_user) {
    EXPECT_EQ(user, nullptr);
  }
  InvalidType reason = BE_CALLBACK;
  EXPECT_FALSE(any >>= reason);
  EXPECT_EQ(reason, BE_CALLBACK);
}

// Tokens and passwords are distinct classes over equivalent TypeCodes (both
// alias a sequence of octets): a held token is not a password, an encoded one
// decodes as either.
TEST(AnyOfValue, TokenAndPassword) {
  CORBA::Any any;
  any <<= Sample<SecurityToken>::make();
  const PasswordString *p = nullptr;
  EXPECT_FALSE(any >>= p);
  const CORBA::Any encoded = through_cdr(any);
  ASSERT_TRUE(encoded >>= p);
  Sample<PasswordString>::expect_equal(*p, Sample<PasswordString>::make());
}

// An exception's id is read but not compared on extraction.
TEST(AnyOfValue, EncodedExceptionWithAnotherLeadingId) {
  TAO_OutputCDR out;
  ASSERT_TRUE(out << _tc_SM_INVALID_TOKEN);
  out.write_string("IDL:some/Other:1.0");
  out.write_ulong(4);
  TAO_InputCDR in(out);
  CORBA::TypeCode_var tc;
  ASSERT_TRUE(in >> tc.out());
  CORBA::Any any;
  any.replace(new TAO::Unknown_IDL_Type(tc.in(), in));
  const SM_INVALID_TOKEN *e = nullptr;
  ASSERT_TRUE(any >>= e);
  EXPECT_EQ(e->InType, BE_DISABLE);
}

// From a peer that leaves the id out: the member that comes first, which
// might be read as a string's length, takes no reading of what follows the
// value in the stream.
TEST(AnyOfValue, EncodedExceptionWithoutItsIdCostsOnlyItsOwnBytes) {
  constexpr CORBA::ULong rest = 1 << 16;
  TAO_OutputCDR out;
  ASSERT_TRUE(out << _tc_SM_INVALID_TOKEN);
  out.write_ulong(rest);  // InType; the bytes after it end in a NUL, as a string's would
  for (CORBA::ULong i = 0; i < rest; ++i) out.write_octet(0);
  TAO_InputCDR in(out);
  CORBA::Any any;
  bool read = false;
  const allocation_watch::Seen seen = allocation_watch::of([&] { read = in >> any; });
  ASSERT_TRUE(read);
  EXPECT_EQ(in.length(), rest);
  EXPECT_LT(seen.largest, rest / 16);
  const SM_INVALID_TOKEN *e = nullptr;
  ASSERT_TRUE(any >>= e);
  EXPECT_EQ(static_cast<CORBA::ULong>(e->InType), rest);
}

// An Any read from a stream of an ORB keeps what it needs of that ORB: its
// value still extracts after the ORB has been destroyed and released.
TEST(AnyOfValue, EncodedValueOutlivesItsOrb) {
  int argc = 0;
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, nullptr, "outlived");
  CORBA::Any sent;
  sent <<= Sample<SecurityToken>::make();
  TAO_OutputCDR out;
  ASSERT_TRUE(out << sent);
  Bytes b;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    b.insert(b.end(), mb->rd_ptr(), mb->wr_ptr());
  CORBA::Any kept;
  {
    Input in(b, orb->orb_core());
    ASSERT_TRUE(in.cdr() >> kept);
  }
  orb->destroy();
  CORBA::release(orb);
  const SecurityToken *token = nullptr;
  ASSERT_TRUE(kept >>= token);
  Sample<SecurityToken>::expect_equal(*token, Sample<SecurityToken>::make());
}

template <class E>
class AnyOfEnum : public ::testing::Test {};
typedef ::testing::Types<InvalidType, FailureType> Enum_Types;
TYPED_TEST_SUITE(AnyOfEnum, Enum_Types);

TYPED_TEST(AnyOfEnum, ValuesIncludingOnesBeyondTheLast) {
  for (CORBA::ULong v : {0u, 5u, 40u}) {
    CORBA::Any any;
    any <<= static_cast<TypeParam>(v);
    for (const CORBA::Any &a : {any, through_cdr(any)}) {
      TypeParam out = static_cast<TypeParam>(1);
      ASSERT_TRUE(a >>= out);
      EXPECT_EQ(static_cast<CORBA::ULong>(out), v);
    }
  }
}

}  // namespace
