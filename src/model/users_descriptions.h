// Descriptions of the structures of users, user groups, policies and NE users.
#pragma once

#include "model/security_objects_descriptions.h"

// clang-format off
ZOLTSM_DESCRIBE(NEUser,
                ZOLTSM_MEMBER(NEUserid, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(NE, _tc_SecurityObject),
                ZOLTSM_MEMBER(UserType, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(NEUserName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(password, _tc_PasswordString),
                ZOLTSM_MEMBER(UserDesc, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(NEUserTypeInfo,
                ZOLTSM_MEMBER(UserType, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(UserTypeView, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(PolicyPair,
                ZOLTSM_MEMBER(type, _tc_SMPolicyType),
                ZOLTSM_MEMBER(policyName, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(Value, ::CORBA::_tc_short))

ZOLTSM_DESCRIBE(UserGroupName,
                ZOLTSM_MEMBER(userGroup, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(groupid, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(nGroupType, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(userGroupDesc, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(UserGroupDesc,
                ZOLTSM_MEMBER(groupid, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(userGroup, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(desc, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(defUserandGroup,
                ZOLTSM_MEMBER(user, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(userGroup, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(smManagerGroup, ::CORBA::_tc_wstring))
// clang-format on
