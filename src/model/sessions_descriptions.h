// Descriptions of the structures of dates, times, sessions and login records.
#pragma once

#include "mapping/description.h"
#include "zOLTsm/model.h"

// clang-format off
ZOLTSM_DESCRIBE(Date,
                ZOLTSM_MEMBER(year, ::CORBA::_tc_ushort),
                ZOLTSM_MEMBER(month, ::CORBA::_tc_ushort),
                ZOLTSM_MEMBER(day, ::CORBA::_tc_ushort))

ZOLTSM_DESCRIBE(Time,
                ZOLTSM_MEMBER(hour, ::CORBA::_tc_ushort),
                ZOLTSM_MEMBER(minute, ::CORBA::_tc_ushort),
                ZOLTSM_MEMBER(second, ::CORBA::_tc_ushort))

ZOLTSM_DESCRIBE(FullDate,
                ZOLTSM_MEMBER(theDate, _tc_Date),
                ZOLTSM_MEMBER(theTime, _tc_Time))

ZOLTSM_DESCRIBE(SecuritySession,
                ZOLTSM_MEMBER(userName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(sessionID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(state, _tc_UserState),
                ZOLTSM_MEMBER(sessionStartDateTime, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(TerminalID, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(TerminalType, ::CORBA::_tc_short),
                ZOLTSM_MEMBER(userTP, _tc_UserType),
                ZOLTSM_MEMBER(usergroups, _tc_UserGroupNameSeq),
                ZOLTSM_MEMBER(clientType, ::CORBA::_tc_short))

ZOLTSM_DESCRIBE(LoginRec,
                ZOLTSM_MEMBER(startTime, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(userName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(opType, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(terminalIP, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(result, ::CORBA::_tc_boolean),
                ZOLTSM_MEMBER(resultDescription, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(status, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(endTime, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(duration, ::CORBA::_tc_long))
// clang-format on
