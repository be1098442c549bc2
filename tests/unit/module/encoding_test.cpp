// The wire form of the session types, byte for byte, and decoding it back.
#include <gtest/gtest.h>

#include <functional>

#include "support/wire.h"

using namespace wire;
using namespace zOLTsm;

namespace {

// The constructor argument only reserves room; length() must be set before the loop, since
// indexing a sequence is valid only below its length. An empty list gives a token of length 0 and
// skips the loop.
SecurityToken token_of(std::initializer_list<CORBA::Octet> octets) {
  SecurityToken t(static_cast<CORBA::ULong>(octets.size()));
  t.length(static_cast<CORBA::ULong>(octets.size()));
  CORBA::ULong i = 0;
  for (CORBA::Octet o : octets) t[i++] = o;
  return t;
}

// Assigning a const pointer makes the string member copy the text, so a literal can be passed and
// stays the caller's.
UserName user(CORBA::Long id, const CORBA::WChar *name) {
  UserName u;
  u.userid = id;
  u.user = name;
  return u;
}

// One row of the table: write returns the stream's success, and what also becomes part of the
// test's name, so two rows must still differ once their punctuation is replaced.
struct Encoding {
  const char *what;
  std::function<bool(TAO_OutputCDR &)> write;
  Bytes expected;
};

class EncodingTest : public ::testing::TestWithParam<Encoding> {};

// The write is asserted first, so the bytes of a partly written value are never compared.
TEST_P(EncodingTest, WritesExactlyTheseBytes) {
  Output out;
  ASSERT_TRUE(GetParam().write(out.cdr()));
  EXPECT_EQ(out.bytes(), GetParam().expected);
}

// Shared by the encoding table and the decoding test below. The numeric members differ (9, 7 and
// 2), as do the three strings, so members written or read in the wrong order would show up.
const SM_LOGIN_FAILURE login_failure(OVER_MAXLINK, L"r", user(7, L"u"), L"ip", true, 2);

// Expected bytes are little-endian and include alignment padding. In SM_LOGIN_FAILURE the id takes
// 4 + 32 bytes, so type starts at 36 and flag lands at 70; authMode needs an even offset, hence
// one padding byte at 71. The 35-byte id of NB_SM_LOGIN_FAILURE ends at 39, so one byte precedes
// its type at 40. Narrow string lengths count the NUL; wide ones count bytes, including the FF FE
// mark but no terminator, so "ip" gives 6, and an empty wide string is just a zero length.
INSTANTIATE_TEST_SUITE_P(
    Session, EncodingTest,
    ::testing::Values(
        Encoding{"empty token", [](TAO_OutputCDR &c) { return c << SecurityToken(); },
                 bytes({{0, 0, 0, 0}})},
        Encoding{"3-octet token", [](TAO_OutputCDR &c) { return c << token_of({1, 2, 3}); },
                 bytes({{3, 0, 0, 0, 1, 2, 3}})},
        Encoding{"password like a token",
                 [](TAO_OutputCDR &c) {
                   PasswordString p(3);
                   p.length(3);
                   p[0] = 1, p[1] = 2, p[2] = 3;
                   return c << p;
                 },
                 bytes({{3, 0, 0, 0, 1, 2, 3}})},
        Encoding{"SM_INVALID_TOKEN(BE_DELETED)",
                 [](TAO_OutputCDR &c) { return c << SM_INVALID_TOKEN(BE_DELETED); },
                 bytes({{32, 0, 0, 0}, "IDL:zOLTsm/SM_INVALID_TOKEN:1.0", {0}, {5, 0, 0, 0}})},
        Encoding{"SM_LOGIN_FAILURE", [](TAO_OutputCDR &c) { return c << login_failure; },
                 bytes({{32, 0, 0, 0}, "IDL:zOLTsm/SM_LOGIN_FAILURE:1.0", {0},
                        {9, 0, 0, 0},                            // type
                        {4, 0, 0, 0, 0xFF, 0xFE, 'r', 0},        // reason
                        {7, 0, 0, 0},                            // uname.userid
                        {4, 0, 0, 0, 0xFF, 0xFE, 'u', 0},        // uname.user
                        {6, 0, 0, 0, 0xFF, 0xFE, 'i', 0, 'p', 0},  // userIP
                        {1},                                     // flag
                        {0},                                     // alignment
                        {2, 0}})},                               // authMode
        Encoding{"NB_SM_LOGIN_FAILURE",
                 [](TAO_OutputCDR &c) { return c << NB_SM_LOGIN_FAILURE(SINGLE_USER_MODE, "why"); },
                 bytes({{35, 0, 0, 0}, "IDL:zOLTsm/NB_SM_LOGIN_FAILURE:1.0", {0},
                        {0},  // alignment
                        {11, 0, 0, 0},
                        {4, 0, 0, 0}, "why", {0}})},
        Encoding{"UserName", [](TAO_OutputCDR &c) { return c << user(-2, L"ab"); },
                 bytes({{0xFE, 0xFF, 0xFF, 0xFF}, {6, 0, 0, 0, 0xFF, 0xFE, 'a', 0, 'b', 0}})},
        Encoding{"UserName with an empty name",
                 [](TAO_OutputCDR &c) { return c << user(0, L""); },
                 bytes({{0, 0, 0, 0}, {0, 0, 0, 0}})},
        Encoding{"NBUserName",
                 [](TAO_OutputCDR &c) {
                   NBUserName n;
                   n.user = "x";
                   return c << n;
                 },
                 bytes({{2, 0, 0, 0}, "x", {0}})},
        Encoding{"DomainName",
                 [](TAO_OutputCDR &c) {
                   DomainName d(2);
                   d.length(2);
                   // A non-constant pointer is adopted by the element, hence the duplicate. The
                   // second element is left unassigned and must be written as an empty string.
                   d[0] = CORBA::wstring_dup(L"a");
                   return c << d;
                 },
                 bytes({{2, 0, 0, 0}, {4, 0, 0, 0, 0xFF, 0xFE, 'a', 0}, {0, 0, 0, 0}})},
        Encoding{"FailureType beyond its enumerators",
                 [](TAO_OutputCDR &c) { return c << static_cast<FailureType>(0x01020304); },
                 bytes({{4, 3, 2, 1}})},
        Encoding{"OVER_MAX_CLIENTTYPE_LINK",
                 [](TAO_OutputCDR &c) { return c << OVER_MAX_CLIENTTYPE_LINK; },
                 bytes({{22, 0, 0, 0}})}),
    [](const ::testing::TestParamInfo<Encoding> &info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "3-octet token" becomes
      // "3_octet_token". The cast keeps isalnum defined for negative char values.
      for (const char *p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// What _tao_decode reads is what operator<< writes after the repository id.
TEST(ExceptionDecoding, ReadsTheMembersThatFollowTheId) {
  Output out;
  ASSERT_TRUE(out.cdr() << login_failure);
  Input in(out.bytes());
  CORBA::String_var id;
  // The id has to be consumed first, because _tao_decode starts at the first member.
  ASSERT_TRUE(in.cdr().read_string(id.out()));
  EXPECT_STREQ(id.in(), "IDL:zOLTsm/SM_LOGIN_FAILURE:1.0");
  SM_LOGIN_FAILURE decoded;
  // Failure is reported by a CORBA::MARSHAL exception, not a result, so there is nothing to assert
  // here.
  decoded._tao_decode(in.cdr());
  EXPECT_EQ(decoded.type, OVER_MAXLINK);
  EXPECT_EQ(ws(decoded.reason), L"r");
  EXPECT_EQ(decoded.uname.userid, 7);
  EXPECT_EQ(ws(decoded.uname.user), L"u");
  EXPECT_EQ(ws(decoded.userIP), L"ip");
  EXPECT_TRUE(decoded.flag);
  EXPECT_EQ(decoded.authMode, 2);
  // Nothing may be left over: the decoder takes exactly what the encoder wrote.
  EXPECT_EQ(in.cdr().length(), 0u);
}

TEST(ExceptionDecoding, InvalidTokenFromItsMemberAlone) {
  Input in(bytes({{5, 0, 0, 0}}));
  // Starts with a different reason, so the check passes only if the decode replaced it.
  SM_INVALID_TOKEN e(BE_KICKOUT);
  e._tao_decode(in.cdr());
  EXPECT_EQ(e.InType, BE_DELETED);
}

TEST(ExceptionDecoding, NarrowFailureRoundTrip) {
  Output out;
  ASSERT_TRUE(out.cdr() << NB_SM_LOGIN_FAILURE(SINGLE_USER_MODE, "why"));
  Input in(out.bytes());
  CORBA::String_var id;
  ASSERT_TRUE(in.cdr().read_string(id.out()));
  NB_SM_LOGIN_FAILURE decoded;
  // Like _tao_decode, this operator expects the id to be gone already. Reading on in the same
  // stream keeps the alignment, so the padding byte after the 35-byte id is skipped.
  ASSERT_TRUE(in.cdr() >> decoded);
  EXPECT_EQ(decoded.type, SINGLE_USER_MODE);
  EXPECT_EQ(ns(decoded.reason), "why");
}

// Enumerations accept any 32-bit value.
TEST(EnumDecoding, StoresValuesBeyondTheLastEnumerator) {
  for (CORBA::ULong v : {10u, 11u, 23u, 0xFFFFFFFFu}) {
    // Each extraction consumes its four bytes, so the second enumeration needs a stream of its
    // own.
    Input in(u32(v));
    Input again(u32(v));
    InvalidType i = BE_KICKOUT;
    FailureType f = UNKNOWN_USER;
    ASSERT_TRUE(in.cdr() >> i);
    ASSERT_TRUE(again.cdr() >> f);
    EXPECT_EQ(static_cast<CORBA::ULong>(i), v);
    EXPECT_EQ(static_cast<CORBA::ULong>(f), v);
  }
}

}  // namespace
