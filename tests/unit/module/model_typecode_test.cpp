// TypeCodes of the data model where the element or member type is easy to
// get wrong: aliases stand for themselves, sequences of the same form keep
// TypeCodes of their own, and references reach types built later or built by
// the common module's library.
#include <gtest/gtest.h>

#include <string>

#include "support/wire.h"

using namespace zOLTsm;

namespace {

TEST(ModelTypeCodes, SMIDSeqHoldsTheAliasSMID) {
  ASSERT_EQ(_tc_SMIDSeq->kind(), CORBA::tk_alias);
  EXPECT_STREQ(_tc_SMIDSeq->id(), "IDL:zOLTsm/SMIDSeq:1.0");
  EXPECT_STREQ(_tc_SMIDSeq->name(), "SMIDSeq");
  CORBA::TypeCode_ptr content = _tc_SMIDSeq->content_type();
  ASSERT_EQ(content->kind(), CORBA::tk_sequence);
  EXPECT_EQ(content->length(), 0u);
  EXPECT_EQ(content->content_type(), _tc_SMID);
  EXPECT_EQ(_tc_SMID->kind(), CORBA::tk_alias);
  EXPECT_EQ(_tc_SMID->content_type(), CORBA::_tc_long);
  EXPECT_FALSE(_tc_SMIDSeq->equal(_tc_longSeq));
}

TEST(ModelTypeCodes, MembersDeclaredWithAnAliasReportTheAlias) {
  EXPECT_STREQ(_tc_SOGroup->member_name(0), "ID");
  EXPECT_EQ(_tc_SOGroup->member_type(0), _tc_SMID);
  EXPECT_EQ(_tc_OPGroup->member_type(0), _tc_SMID);
}

TEST(ModelTypeCodes, WideStringSequencesHaveDistinctAnonymousSequences) {
  CORBA::TypeCode_ptr a = _tc_CommonNameSeq->content_type();
  CORBA::TypeCode_ptr b = _tc_SMWstringSeq->content_type();
  CORBA::TypeCode_ptr c = _tc_DomainName->content_type();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  for (CORBA::TypeCode_ptr s : {a, b, c}) {
    EXPECT_EQ(s->kind(), CORBA::tk_sequence);
    EXPECT_EQ(s->content_type(), CORBA::_tc_wstring);
  }
}

// UserName's TypeCode is built after UserNameSeq's.
TEST(ModelTypeCodes, UserNameSeqReachesUserName) {
  CORBA::TypeCode_ptr element = _tc_UserNameSeq->content_type()->content_type();
  ASSERT_EQ(element, _tc_UserName);
  ASSERT_EQ(element->member_count(), 2u);
  EXPECT_STREQ(element->member_name(1), "user");
}

TEST(ModelTypeCodes, EventRecordsReferToTheCommonParameterList) {
  EXPECT_EQ(_tc_LogoutEventInfo->member_type(4), zOLTcommon::_tc_ParamList);
  EXPECT_EQ(_tc_ChangeUserEventInfo->member_type(1), zOLTcommon::_tc_ParamList);
  EXPECT_STREQ(zOLTcommon::_tc_ParamList->id(), "IDL:zOLTcommon/ParamList:1.0");
  CORBA::TypeCode_ptr param = zOLTcommon::_tc_ParamList->content_type()->content_type();
  ASSERT_EQ(param, zOLTcommon::_tc_Param);
  EXPECT_STREQ(param->id(), "IDL:zOLTcommon/Param:1.0");
  ASSERT_EQ(param->member_count(), 2u);
  EXPECT_STREQ(param->member_name(0), "name");
  EXPECT_STREQ(param->member_name(1), "value");
  EXPECT_EQ(param->member_type(1), CORBA::_tc_string);
}

}  // namespace
