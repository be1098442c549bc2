// Decoding: the shared and copying paths of tokens, what a failed decode
// leaves in its target, and what a refused write leaves in the stream.
#include <gtest/gtest.h>

#include <cstring>

#include <ace/Malloc_Allocator.h>

#include "support/allocation_watch.h"
#include "support/orb_suite.h"
#include "support/wire.h"

using namespace wire;
using namespace zOLTsm;

namespace {

// Runs f and tells how many allocations it made.
template <class F>
long allocations_of(F f) {
  return allocation_watch::of(f).count;
}

const Bytes three_octets = bytes({{3, 0, 0, 0, 7, 8, 9}});

class TokenDecoding : public Orb_Suite {
 protected:
  static TAO_ORB_Core *core() { return orb()->orb_core(); }

  static void expect_octets(const SecurityToken &t) {
    ASSERT_EQ(t.length(), 3u);
    EXPECT_EQ(t[0], 7);
    EXPECT_EQ(t[1], 8);
    EXPECT_EQ(t[2], 9);
  }
};

// A stream reading a buffer the ORB handed over refers to it; the token keeps
// the octets alive after the stream has gone, and encodes them again as read.
TEST_F(TokenDecoding, SharesAnOwnedBufferOfTheOrb) {
  SecurityToken t;
  {
    Input in(three_octets, core());
    ASSERT_TRUE(in.cdr() >> t);
    EXPECT_EQ(in.cdr().length(), 0u);
  }
  ASSERT_NE(t.mb(), nullptr);
  EXPECT_EQ(t.mb()->length(), 3u);
  expect_octets(t);
  Output out;
  ASSERT_TRUE(out.cdr() << t);
  EXPECT_EQ(out.bytes(), three_octets);
}

// A token that refers to a buffer from elsewhere (a reply, here one whose
// allocator leaves old contents behind) is copied into the request, so the
// padding the stream adds after it is still zero.
TEST_F(TokenDecoding, ForeignBufferIsCopiedNotChained) {
  struct Dirty_Allocator : ACE_New_Allocator {
    void *malloc(size_t n) override {
      void *p = ACE_New_Allocator::malloc(n);
      if (p != nullptr) std::memset(p, 0xAB, n);
      return p;
    }
  } dirty;
  const size_t n = 1000;  // well past the size below which ACE copies anyway
  ACE_Message_Block reply(n, ACE_Message_Block::MB_DATA, nullptr, nullptr, &dirty);
  std::memset(reply.wr_ptr(), 7, n);
  reply.wr_ptr(n);
  SecurityToken t(n, &reply);
  TAO_OutputCDR out;
  ASSERT_TRUE(out << t);
  ASSERT_TRUE(out.write_octet(1) && out.write_ulong(5));
  Bytes all;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    all.insert(all.end(), mb->rd_ptr(), mb->wr_ptr());
  ASSERT_EQ(all.size(), 4 + n + 1 + 3 + 4);
  EXPECT_EQ(Bytes(all.begin() + 4 + n + 1, all.begin() + 4 + n + 4), Bytes(3, 0));
}

TEST_F(TokenDecoding, CopiesWithoutAnOrbCoreOrFromACallersBuffer) {
  Input plain(three_octets);
  TAO_InputCDR callers(reinterpret_cast<const char *>(three_octets.data()), three_octets.size(),
                       ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN, 1, 2, core());
  ASSERT_NE(callers.start()->flags() & ACE_Message_Block::DONT_DELETE, 0u);
  for (TAO_InputCDR *cdr : {&plain.cdr(), &callers}) {
    SecurityToken t;
    ASSERT_TRUE(*cdr >> t);
    EXPECT_EQ(t.mb(), nullptr);
    EXPECT_EQ(t.maximum(), 3u);
    EXPECT_TRUE(t.release());
    expect_octets(t);
  }
}

TEST_F(TokenDecoding, CountAboveTheUnreadBytesFailsAndKeepsTheTarget) {
  for (TAO_ORB_Core *c : {static_cast<TAO_ORB_Core *>(nullptr), core()}) {
    Input in(bytes({{4, 0, 0, 0, 1, 2, 3}}), c);
    SecurityToken t;
    Input first(three_octets, c);
    ASSERT_TRUE(first.cdr() >> t);
    const ACE_Message_Block *form = t.mb();
    EXPECT_EQ(allocations_of([&] { EXPECT_FALSE(in.cdr() >> t); }), 0);
    EXPECT_EQ(t.mb(), form);
    expect_octets(t);
  }
  Input exact(three_octets);
  SecurityToken t;
  EXPECT_TRUE(exact.cdr() >> t);
}

TEST_F(TokenDecoding, EmptyAndTruncatedCounts) {
  SecurityToken t;
  Input empty(bytes({{0, 0, 0, 0}}));
  ASSERT_TRUE(empty.cdr() >> t);
  EXPECT_EQ(t.length(), 0u);
  Input no_count(bytes({{0, 0}}));
  EXPECT_FALSE(no_count.cdr() >> t);
}

// Sequences decode into a temporary: a failure leaves the target as it was.
TEST(SequenceDecoding, FailureLeavesTheTargetUntouched) {
  DomainName d(4);
  d.length(2);
  d[0] = CORBA::wstring_dup(L"kept");
  const CORBA::WChar *const *buffer = d.get_buffer();
  const Bytes truncated_third =
      bytes({{3, 0, 0, 0}}) + wide("a") + wide("b") + bytes({{8, 0, 0, 0, 0xFF}});
  const Bytes count_too_large = bytes({{3, 0, 0, 0}}) + wide("a");
  for (const Bytes &b : {truncated_third, count_too_large}) {
    Input in(b);
    EXPECT_FALSE(in.cdr() >> d);
    EXPECT_EQ(d.get_buffer(), buffer);
    EXPECT_EQ(d.maximum(), 4u);
    EXPECT_EQ(d.length(), 2u);
    EXPECT_EQ(ws(d[0]), L"kept");
  }
}

// The count is checked, before anything is allocated, against what the
// elements need at the least: every string needs its length field.
TEST(SequenceDecoding, CountIsBoundedByTheUnreadBytes) {
  Input in(bytes({{3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));  // room for two strings
  DomainName d;
  EXPECT_EQ(allocations_of([&] { EXPECT_FALSE(in.cdr() >> d); }), 0);
  EXPECT_EQ(d.maximum(), 0u);
}

TEST(SequenceDecoding, ZeroCountEmptiesAndOwns) {
  DomainName d(2);
  d.length(2);
  Input in(bytes({{0, 0, 0, 0}}));
  ASSERT_TRUE(in.cdr() >> d);
  EXPECT_EQ(d.length(), 0u);
  EXPECT_EQ(d.maximum(), 0u);
  EXPECT_TRUE(d.release());
}

TEST(SequenceDecoding, ReplacesAForeignBufferWithItsOwn) {
  CORBA::WChar **foreign = DomainName::allocbuf(1);
  {
    DomainName d(1, 1, foreign, false);
    Input in(bytes({{1, 0, 0, 0}}) + wide("n"));
    ASSERT_TRUE(in.cdr() >> d);
    EXPECT_NE(d.get_buffer(), foreign);
    EXPECT_TRUE(d.release());
    EXPECT_EQ(ws(d[0]), L"n");
  }
  EXPECT_EQ(ws(foreign[0]), L"");
  DomainName::freebuf(foreign);
}

// Structures stop at the first member that fails: earlier members hold the
// new values, a failed string member has lost its string, later ones keep
// theirs.
TEST(StructureDecoding, StopsAtTheFailingMember) {
  SM_LOGIN_FAILURE e;
  e.flag = false;
  e.authMode = 99;
  const Bytes ends_inside_userip = bytes({{3, 0, 0, 0}}) + wide("r") + bytes({{7, 0, 0, 0}}) +
                                   wide("u") + bytes({{6, 0, 0, 0, 0xFF, 0xFE, 0}});
  Input in(ends_inside_userip);
  EXPECT_THROW(e._tao_decode(in.cdr()), CORBA::MARSHAL);
  EXPECT_EQ(e.type, INVALID_TERMINAL);
  EXPECT_EQ(ws(e.reason), L"r");
  EXPECT_EQ(e.uname.userid, 7);
  EXPECT_EQ(ws(e.uname.user), L"u");
  EXPECT_FALSE(e.flag);
  EXPECT_EQ(e.authMode, 99);
  // Still a valid object: it decodes again and copies.
  Input again(bytes({{1, 0, 0, 0}}) + wide("") + bytes({{2, 0, 0, 0}}) + wide("") + wide("") +
              bytes({{1, 0, 5, 0}}));
  e._tao_decode(again.cdr());
  EXPECT_EQ(e.authMode, 5);
  SM_LOGIN_FAILURE copy(e);
  EXPECT_EQ(ws(copy.userIP), L"");
}

TEST(StructureDecoding, FailedStringLosesItsOldValue) {
  UserName u;
  u.userid = 1;
  u.user = L"old";
  Input in(bytes({{9, 0, 0, 0}, {8, 0, 0, 0}}));
  EXPECT_FALSE(in.cdr() >> u);
  EXPECT_EQ(u.userid, 9);
  EXPECT_NE(ws(u.user), L"old");
  u = UserName();  // assignable again
  EXPECT_EQ(ws(u.user), L"");
}

TEST(StructureDecoding, FailedEnumKeepsItsValue) {
  NB_SM_LOGIN_FAILURE e(USER_LOCKED, "keep");
  Input in(bytes({{0, 0}}));
  EXPECT_FALSE(in.cdr() >> e);
  EXPECT_EQ(e.type, USER_LOCKED);
  EXPECT_EQ(ns(e.reason), "keep");
}

TEST(ExceptionDecoding, TruncatedStreamsThrowMarshal) {
  struct Case {
    const char *what;
    std::function<void(TAO_InputCDR &)> decode;
  };
  const Case cases[] = {
      {"SM_INVALID_TOKEN", [](TAO_InputCDR &c) { SM_INVALID_TOKEN()._tao_decode(c); }},
      {"SM_LOGIN_FAILURE", [](TAO_InputCDR &c) { SM_LOGIN_FAILURE()._tao_decode(c); }},
      {"NB_SM_LOGIN_FAILURE", [](TAO_InputCDR &c) { NB_SM_LOGIN_FAILURE()._tao_decode(c); }},
  };
  for (const Case &c : cases) {
    Input empty(Bytes{});
    EXPECT_THROW(c.decode(empty.cdr()), CORBA::MARSHAL) << c.what;
  }
  SM_INVALID_TOKEN kept(BE_CALLBACK);
  Input two_bytes(bytes({{0, 0}}));
  EXPECT_THROW(kept._tao_decode(two_bytes.cdr()), CORBA::MARSHAL);
  EXPECT_EQ(kept.InType, BE_CALLBACK);
}

// A refused write ends the operator: that item and the later ones are not
// written, what came before stays.
TEST(RefusedWrite, EndsTheOperatorAtThatItem) {
  struct Case {
    const char *what;
    int refused;  // guarded write number
    std::function<bool(TAO_OutputCDR &)> write;
    std::size_t bytes_left;
  };
  UserName nobody;
  nobody.userid = 0;
  const SM_LOGIN_FAILURE e(INVALID_PASSWORD, L"r", nobody, L"ip", true, 3);
  const Case cases[] = {
      {"exception id", 1, [&](TAO_OutputCDR &c) { return c << e; }, 0},
      {"exception type", 2, [&](TAO_OutputCDR &c) { return c << e; }, 36},
      {"exception uname.user", 5, [&](TAO_OutputCDR &c) { return c << e; }, 52},
      // flag is written without the hook: the refused item is authMode.
      {"exception authMode", 7, [&](TAO_OutputCDR &c) { return c << e; }, 67},
      {"token count", 1, [](TAO_OutputCDR &c) { return c << SecurityToken(); }, 0},
      {"enumeration", 1, [](TAO_OutputCDR &c) { return c << BE_DELETED; }, 0},
  };
  for (const Case &c : cases) {
    Output out;
    Refuse_From refuse(c.refused);
    out.cdr().fragmentation_strategy(&refuse);
    EXPECT_FALSE(c.write(out.cdr())) << c.what;
    EXPECT_EQ(refuse.calls(), c.refused) << c.what;
    EXPECT_EQ(out.bytes().size(), c.bytes_left) << c.what;
  }
}

TEST(RefusedWrite, EveryStringOfASequenceAsksTheHook) {
  DomainName d(3);
  d.length(3);
  Output out;
  Refuse_From never(100);
  out.cdr().fragmentation_strategy(&never);
  ASSERT_TRUE(out.cdr() << d);
  EXPECT_EQ(never.calls(), 4);  // the count and three strings
}

}  // namespace
