// The session types as values: defaults, deep copies, assignment, and the
// exception operations.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "support/wire.h"

using namespace wire;
using namespace zOLTsm;

namespace {

// Treats the session structs, the token sequence and the exceptions as plain values that are
// built, copied, assigned and destroyed. The copy tests compare string addresses as well as text,
// because shared storage would still read correctly until one owner changed or freed it. The typed
// tests run one body for each exception class, reaching the static operations through TypeParam.
// Each test builds its own objects, so none depends on another.
TEST(Defaults, StringMembersAreEmptyNotNull) {
  SM_LOGIN_FAILURE e;
  NB_SM_LOGIN_FAILURE nb;
  NBUserName n;
  // in() only lends the pointers, so the objects above have to outlive the loop.
  for (const CORBA::WChar *s : {e.reason.in(), e.uname.user.in(), e.userIP.in()}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 0);
  }
  for (const char *s : {nb.reason.in(), n.user.in()}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 0);
  }
}

TEST(Copies, ShareNoStringWithTheSource) {
  UserName u;
  u.userid = 4;
  u.user = L"name";
  const SM_LOGIN_FAILURE e(LOGIN_AGAIN, L"reason", u, L"10.0.0.1", true, -1);
  SM_LOGIN_FAILURE copy(e);
  // This one already holds default strings, so assignment has to replace existing values, whereas
  // the copy constructor starts from nothing.
  SM_LOGIN_FAILURE assigned;
  assigned = e;
  for (const SM_LOGIN_FAILURE *c : {&copy, &assigned}) {
    EXPECT_NE(c->reason.in(), e.reason.in());
    EXPECT_NE(c->uname.user.in(), e.uname.user.in());
    EXPECT_NE(c->userIP.in(), e.userIP.in());
    EXPECT_EQ(ws(c->reason), L"reason");
    EXPECT_EQ(c->uname.userid, 4);
    EXPECT_EQ(ws(c->uname.user), L"name");
    EXPECT_EQ(ws(c->userIP), L"10.0.0.1");
    EXPECT_TRUE(c->flag);
    EXPECT_EQ(c->authMode, -1);
    EXPECT_STREQ(c->_rep_id(), "IDL:zOLTsm/SM_LOGIN_FAILURE:1.0");
    EXPECT_STREQ(c->_name(), "SM_LOGIN_FAILURE");
  }
  // The constructor also copied the struct it was given, so u and e do not share the name.
  EXPECT_NE(u.user.in(), e.uname.user.in());
}

TEST(Copies, SelfAssignmentLosesNothing) {
  NB_SM_LOGIN_FAILURE nb(MIT_ERROR, "why");
  UserName u;
  u.userid = 1;
  u.user = L"me";
  // Going through a reference makes source and target the same object without writing nb = nb,
  // which compilers warn about.
  NB_SM_LOGIN_FAILURE &nb_alias = nb;
  UserName &u_alias = u;
  // An assignment that freed its old string before copying the source would read freed memory
  // here.
  nb = nb_alias;
  u = u_alias;
  EXPECT_EQ(ns(nb.reason), "why");
  EXPECT_EQ(ws(u.user), L"me");
}

TEST(Copies, TokensCopyDeeplyWhateverTheirForm) {
  CORBA::Octet octets[3] = {1, 2, 3};
  // The false means that the sequence borrows the array on the stack and must not free it.
  SecurityToken referring(3, 3, octets, false);
  SecurityToken copy(referring);
  // Writing 9 to the copy leaves octets[0] at 1, so the copy has a buffer of its own, and
  // release() confirms that it owns it though the source did not.
  copy[0] = 9;
  EXPECT_EQ(octets[0], 1);
  EXPECT_TRUE(copy.release());
  EXPECT_EQ(copy.maximum(), 3u);
}

// The exception operations, over the three exception classes.
template <class X>
class ExceptionOps : public ::testing::Test {};
typedef ::testing::Types<SM_INVALID_TOKEN, SM_LOGIN_FAILURE, NB_SM_LOGIN_FAILURE> Exceptions;
TYPED_TEST_SUITE(ExceptionOps, Exceptions);

TYPED_TEST(ExceptionOps, RaiseDowncastAllocDuplicate) {
  TypeParam x;
  const std::string id = x._rep_id();
  EXPECT_EQ(id, std::string("IDL:zOLTsm/") + x._name() + ":1.0");
  EXPECT_EQ(std::string(x._tao_type()->id()), id);

  try {
    // The exception is caught by reference to its base, so it is not sliced and can still be
    // downcast to the concrete class.
    x._raise();
    FAIL() << "no throw";
  } catch (const CORBA::UserException &caught) {
    EXPECT_EQ(caught._rep_id(), id);
    EXPECT_NE(TypeParam::_downcast(&caught), nullptr);
  }

  CORBA::MARSHAL m;
  SM_INVALID_TOKEN invalid;
  NB_SM_LOGIN_FAILURE narrow;
  EXPECT_EQ(TypeParam::_downcast(static_cast<CORBA::Exception *>(nullptr)), nullptr);
  EXPECT_EQ(TypeParam::_downcast(&m), nullptr);
  EXPECT_EQ(TypeParam::_downcast(&x), &x);
  // Only the matching class may accept each object; in the SM_LOGIN_FAILURE run both results must
  // be null, despite the similar name of the other login exception.
  EXPECT_EQ(TypeParam::_downcast(&invalid) != nullptr,
            (std::is_same<TypeParam, SM_INVALID_TOKEN>::value));
  EXPECT_EQ(TypeParam::_downcast(&narrow) != nullptr,
            (std::is_same<TypeParam, NB_SM_LOGIN_FAILURE>::value));

  // Both _alloc() and _tao_duplicate() hand over a heap object, which the unique_ptr deletes
  // through the base class.
  std::unique_ptr<CORBA::Exception> allocated(TypeParam::_alloc());
  ASSERT_NE(TypeParam::_downcast(allocated.get()), nullptr);
  std::unique_ptr<CORBA::Exception> duplicate(x._tao_duplicate());
  ASSERT_NE(TypeParam::_downcast(duplicate.get()), nullptr);
  EXPECT_STREQ(duplicate->_rep_id(), x._rep_id());
  // The destructor function has to accept null; in the second call it takes over the new object,
  // so nothing is deleted here.
  TypeParam::_tao_any_destructor(nullptr);
  TypeParam::_tao_any_destructor(new TypeParam);
}

TYPED_TEST(ExceptionOps, EncodeThrowsMarshalWhenAWriteIsRefused) {
  TypeParam x;
  Output out;
  // With 1, the first guarded write already fails, as its call count of 1 is not below 1; with 3,
  // two writes would pass first.
  Refuse_From refuse(1);
  out.cdr().fragmentation_strategy(&refuse);
  EXPECT_THROW(x._tao_encode(out.cdr()), CORBA::MARSHAL);
}

}  // namespace
