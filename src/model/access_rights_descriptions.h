// Descriptions of the structures of access rights, authorisation records,
// access policies and access-control lists.
#pragma once

#include "model/security_objects_descriptions.h"

// clang-format off
ZOLTSM_DESCRIBE(AccessInfo,
                ZOLTSM_MEMBER(obj, _tc_SecurityObject),
                ZOLTSM_MEMBER(accessID, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(AuthInfo,
                ZOLTSM_MEMBER(access, _tc_AccessInfo),
                ZOLTSM_MEMBER(grouplist, _tc_UserGroupNameSeq),
                ZOLTSM_MEMBER(type, _tc_GrantType),
                ZOLTSM_MEMBER(hasTheAccess, ::CORBA::_tc_boolean))

ZOLTSM_DESCRIBE(AccessPolicy,
                ZOLTSM_MEMBER(type, _tc_AccessPolicyType),
                ZOLTSM_MEMBER(access, _tc_SecurityStaticType))

ZOLTSM_DESCRIBE(ManagedSOUpdate,
                ZOLTSM_MEMBER(users, _tc_UserNameSeq),
                ZOLTSM_MEMBER(addSO, _tc_SOSeq),
                ZOLTSM_MEMBER(removedSO, _tc_SOSeq),
                ZOLTSM_MEMBER(groups, _tc_UserGroupNameSeq))

ZOLTSM_DESCRIBE(AccBitInfo,
                ZOLTSM_MEMBER(segment, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(accessBit, _tc_longSeq))

ZOLTSM_DESCRIBE(AuthRec,
                ZOLTSM_MEMBER(OID, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(accBits, _tc_ExpandAccBitInfoSeq))

ZOLTSM_DESCRIBE(AccessesOfASOClass,
                ZOLTSM_MEMBER(soType, _tc_SecurityObjectType),
                ZOLTSM_MEMBER(SOClassName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(accessNames, _tc_SMWstringSeq))

ZOLTSM_DESCRIBE(SOClassUpgradeAccessMap,
                ZOLTSM_MEMBER(oldAccessName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(newAccessName, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(ACLRecord,
                ZOLTSM_MEMBER(id, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(type, _tc_ACLType),
                ZOLTSM_MEMBER(ip, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(desc, ::CORBA::_tc_wstring))
// clang-format on
