// Descriptions of the session part's structures and exceptions: each member
// in declaration order, with the TypeCode constant of its declared type.
#pragma once

#include "mapping/description.h"
#include "zOLTsm/session.h"

// clang-format off
ZOLTSM_DESCRIBE(UserName,
                ZOLTSM_MEMBER(userid, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(user, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(SM_INVALID_TOKEN,
                ZOLTSM_MEMBER(InType, _tc_InvalidType))

ZOLTSM_DESCRIBE(SM_LOGIN_FAILURE,
                ZOLTSM_MEMBER(type, _tc_FailureType),
                ZOLTSM_MEMBER(reason, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(uname, _tc_UserName),
                ZOLTSM_MEMBER(userIP, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(flag, ::CORBA::_tc_boolean),
                ZOLTSM_MEMBER(authMode, ::CORBA::_tc_short))

ZOLTSM_DESCRIBE(NBUserName,
                ZOLTSM_MEMBER(user, ::CORBA::_tc_string))

ZOLTSM_DESCRIBE(NB_SM_LOGIN_FAILURE,
                ZOLTSM_MEMBER(type, _tc_FailureType),
                ZOLTSM_MEMBER(reason, ::CORBA::_tc_string))
// clang-format on
