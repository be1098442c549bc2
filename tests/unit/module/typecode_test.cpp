// The TypeCodes of the session types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wire.h"

using namespace zOLTsm;

namespace {

// Compares the TypeCode constants with literal tables, so that a wrong id, kind, member or
// enumerator shows up as a mismatch. Most identity checks compare pointers, which is stricter than
// comparing structure: they pass only when both sides are the same constant object. The tests
// share no mutable state and depend on no order among themselves. Where later lines dereference a
// pointer or index by a count, that pointer or count is asserted first, so a bad constant ends the
// test instead of crashing it.
struct Named {
  CORBA::TypeCode_ptr tc;
  const char *name;
  CORBA::TCKind kind;
};

TEST(TypeCodes, IdsNamesAndKinds) {
  const Named named[] = {
      {_tc_SecurityToken, "SecurityToken", CORBA::tk_alias},
      {_tc_DomainName, "DomainName", CORBA::tk_alias},
      {_tc_PasswordString, "PasswordString", CORBA::tk_alias},
      {_tc_UserName, "UserName", CORBA::tk_struct},
      {_tc_InvalidType, "InvalidType", CORBA::tk_enum},
      {_tc_SM_INVALID_TOKEN, "SM_INVALID_TOKEN", CORBA::tk_except},
      {_tc_FailureType, "FailureType", CORBA::tk_enum},
      {_tc_SM_LOGIN_FAILURE, "SM_LOGIN_FAILURE", CORBA::tk_except},
      {_tc_NBUserName, "NBUserName", CORBA::tk_struct},
      {_tc_NB_SM_LOGIN_FAILURE, "NB_SM_LOGIN_FAILURE", CORBA::tk_except},
      {_tc_SessionCommon, "SessionCommon", CORBA::tk_objref},
  };
  for (const Named &n : named) {
    ASSERT_NE(n.tc, nullptr) << n.name;
    EXPECT_EQ(n.tc->kind(), n.kind) << n.name;
    // The id is rebuilt from the plain name, so UserName has to report IDL:zOLTsm/UserName:1.0.
    EXPECT_EQ(std::string(n.tc->id()), std::string("IDL:zOLTsm/") + n.name + ":1.0");
    EXPECT_STREQ(n.tc->name(), n.name);
  }
}

// The table by name holds every named type once, in definition order, and
// finds each by its IDL name with or without the module's scope.
TEST(TypeCodes, TableByNameHoldsEveryNamedType) {
  CORBA::ULong count = 0;
  const CORBA::TypeCode_ptr *all = _tao_typecodes(count);
  // This has to be fatal: with a count of 0, count - 1 below would wrap around and index far
  // outside the table.
  ASSERT_EQ(count, 98u);
  EXPECT_EQ(all[0], _tc_SMResult);
  EXPECT_EQ(all[count - 1], _tc_SessionCommon);
  for (CORBA::ULong i = 0; i < count; ++i) {
    SCOPED_TRACE(all[i]->name());
    // Comparing the result with this very entry also catches duplicates: if two entries had one
    // name, the lookup could match only one of them.
    EXPECT_EQ(_tao_find_typecode(all[i]->name()), all[i]);
    EXPECT_EQ(_tao_find_typecode((std::string("zOLTsm::") + all[i]->name()).c_str()), all[i]);
  }
  // The scope alone leaves no name to find, case matters, and a further scope behind a name is not
  // cut off to make it match.
  for (const char *unknown : {"", "zOLTsm::", "securitytoken", "ParamList", "zOLTsm::SMID::x"})
    EXPECT_EQ(_tao_find_typecode(unknown), nullptr) << unknown;
  EXPECT_EQ(_tao_find_typecode(nullptr), nullptr);
}

// Each sequence type names its own anonymous sequence, even where the element
// type is the same.
TEST(TypeCodes, SequencesHaveAnonymousSequencesOfTheirOwn) {
  struct Sequence {
    CORBA::TypeCode_ptr tc;
    CORBA::TypeCode_ptr element;
  };
  const Sequence sequences[] = {{_tc_SecurityToken, CORBA::_tc_octet},
                                {_tc_PasswordString, CORBA::_tc_octet},
                                {_tc_DomainName, CORBA::_tc_wstring}};
  std::vector<CORBA::TypeCode_ptr> anonymous;
  for (const Sequence &s : sequences) {
    // The content of the alias is the anonymous sequence; the element type is one step further
    // down.
    CORBA::TypeCode_ptr content = s.tc->content_type();
    EXPECT_EQ(content->kind(), CORBA::tk_sequence);
    // A length of 0 is how a sequence TypeCode says that it is unbounded.
    EXPECT_EQ(content->length(), 0u);
    EXPECT_EQ(content->content_type(), s.element);
    // Each sequence is compared with those before it, so three rows give 0 + 1 + 2 = 3
    // comparisons, which cover every pair.
    for (CORBA::TypeCode_ptr other : anonymous) EXPECT_NE(content, other);
    anonymous.push_back(content);
  }
  // Both are aliases of octet sequences, but equal() does not look through an alias as
  // equivalent() does, so they stay different types.
  EXPECT_FALSE(_tc_SecurityToken->equal(_tc_PasswordString));
}

TEST(TypeCodes, MemberTablesFollowTheDeclarations) {
  // The position in the vector is the member index, so the rows must keep the order of the
  // declaration.
  struct Members {
    CORBA::TypeCode_ptr tc;
    std::vector<std::pair<const char *, CORBA::TypeCode_ptr>> members;
  };
  const Members tables[] = {
      {_tc_UserName, {{"userid", CORBA::_tc_long}, {"user", CORBA::_tc_wstring}}},
      {_tc_NBUserName, {{"user", CORBA::_tc_string}}},
      {_tc_SM_INVALID_TOKEN, {{"InType", _tc_InvalidType}}},
      {_tc_SM_LOGIN_FAILURE,
       {{"type", _tc_FailureType},
        {"reason", CORBA::_tc_wstring},
        {"uname", _tc_UserName},
        {"userIP", CORBA::_tc_wstring},
        {"flag", CORBA::_tc_boolean},
        {"authMode", CORBA::_tc_short}}},
      {_tc_NB_SM_LOGIN_FAILURE, {{"type", _tc_FailureType}, {"reason", CORBA::_tc_string}}},
  };
  for (const Members &t : tables) {
    // The loop runs over the expected members and would overlook extra ones in the TypeCode; with
    // too few, member_name() would be asked for an index out of bounds.
    ASSERT_EQ(t.tc->member_count(), t.members.size()) << t.tc->name();
    for (CORBA::ULong i = 0; i < t.members.size(); ++i) {
      EXPECT_STREQ(t.tc->member_name(i), t.members[i].first);
      // A nested type has to be the constant itself: member 2 of SM_LOGIN_FAILURE is _tc_UserName,
      // not an equal copy.
      EXPECT_EQ(t.tc->member_type(i), t.members[i].second) << t.tc->name() << " " << i;
    }
  }
}

TEST(TypeCodes, EnumeratorsInOrdinalOrder) {
  ASSERT_EQ(_tc_InvalidType->member_count(), 11u);
  // Using the enumerator as the index ties its C++ value to its position in the TypeCode; a shift
  // in either one gives another name.
  EXPECT_STREQ(_tc_InvalidType->member_name(BE_KICKOUT), "BE_KICKOUT");
  EXPECT_STREQ(_tc_InvalidType->member_name(BE_SIGNLESESSION), "BE_SIGNLESESSION");
  EXPECT_STREQ(_tc_InvalidType->member_name(10), "BE_OVER_CLIENTTYPE_LINK");
  ASSERT_EQ(_tc_FailureType->member_count(), 23u);
  // Index 10 holds a placeholder, which is why SINGLE_USER_MODE is 11; dropping it would renumber
  // every later enumerator. Index 22 is the last of the 23.
  EXPECT_STREQ(_tc_FailureType->member_name(10), "UNUSED_FAILURE_TYPE");
  EXPECT_STREQ(_tc_FailureType->member_name(SINGLE_USER_MODE), "SINGLE_USER_MODE");
  EXPECT_EQ(SINGLE_USER_MODE, 11);
  EXPECT_STREQ(_tc_FailureType->member_name(22), "OVER_MAX_CLIENTTYPE_LINK");
}

// The constants are constant data: valid, and equal to what the exceptions
// report, before and after use.
TEST(TypeCodes, ConstantsAreTheObjectsTheTypesReport) {
  EXPECT_EQ(SM_INVALID_TOKEN()._tao_type(), _tc_SM_INVALID_TOKEN);
  EXPECT_EQ(SM_LOGIN_FAILURE()._tao_type(), _tc_SM_LOGIN_FAILURE);
  EXPECT_EQ(NB_SM_LOGIN_FAILURE()._tao_type(), _tc_NB_SM_LOGIN_FAILURE);
  // Duplicating a constant gives the same pointer, and the release pairs with it. The member count
  // is read afterwards to show that the constant outlives that release.
  CORBA::TypeCode_ptr duplicated = CORBA::TypeCode::_duplicate(_tc_UserName);
  EXPECT_EQ(duplicated, _tc_UserName);
  CORBA::release(duplicated);
  EXPECT_EQ(_tc_UserName->member_count(), 2u);
}

}  // namespace
