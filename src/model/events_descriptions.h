// Descriptions of the event records.
#pragma once

#include "session/descriptions.h"
#include "zOLTsm/model.h"

// clang-format off
ZOLTSM_DESCRIBE(LogoutEventInfo,
                ZOLTSM_MEMBER(exeUser, _tc_UserName),
                ZOLTSM_MEMBER(logoutUser, _tc_UserName),
                ZOLTSM_MEMBER(sessionID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(logoutTime, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(params, ::zOLTcommon::_tc_ParamList))

ZOLTSM_DESCRIBE(ChangeUserEventInfo,
                ZOLTSM_MEMBER(users, _tc_UserNameSeq),
                ZOLTSM_MEMBER(params, ::zOLTcommon::_tc_ParamList))
// clang-format on
