// Descriptions of the structures of security objects, their classes, views
// and groups.
#pragma once

#include "mapping/description.h"
#include "zOLTsm/model.h"

// clang-format off
ZOLTSM_DESCRIBE(SOGroup,
                ZOLTSM_MEMBER(ID, _tc_SMID),
                ZOLTSM_MEMBER(Name, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(Desc, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(Type, ::CORBA::_tc_short),
                ZOLTSM_MEMBER(OriginalID, ::CORBA::_tc_string))

ZOLTSM_DESCRIBE(SOGObjList,
                ZOLTSM_MEMBER(SOSeq, _tc_SOIDSeq),
                ZOLTSM_MEMBER(SOGSeq, _tc_SMIDSeq))

ZOLTSM_DESCRIBE(OPGroup,
                ZOLTSM_MEMBER(ID, _tc_SMID),
                ZOLTSM_MEMBER(Name, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(Desc, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(Type, ::CORBA::_tc_short))

ZOLTSM_DESCRIBE(OPList,
                ZOLTSM_MEMBER(OPSeq, _tc_SMIDSeq),
                ZOLTSM_MEMBER(OPGSeq, _tc_SMIDSeq))

ZOLTSM_DESCRIBE(SecurityObject,
                ZOLTSM_MEMBER(classType, _tc_SecurityObjectType),
                ZOLTSM_MEMBER(objectClassName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(attachDomainFlag, ::CORBA::_tc_boolean),
                ZOLTSM_MEMBER(objectID, ::CORBA::_tc_string))

ZOLTSM_DESCRIBE(StaticInfo,
                ZOLTSM_MEMBER(classType, _tc_SecurityObjectType),
                ZOLTSM_MEMBER(objectClassName, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(ViewNode,
                ZOLTSM_MEMBER(root, _tc_StaticInfo),
                ZOLTSM_MEMBER(leaf, _tc_StaticInfo))

ZOLTSM_DESCRIBE(SecurityObjectRel,
                ZOLTSM_MEMBER(stype, _tc_StaticInfo),
                ZOLTSM_MEMBER(oidSeq, _tc_stringSeq))

ZOLTSM_DESCRIBE(SecurityStaticType,
                ZOLTSM_MEMBER(ClassType, _tc_SecurityObjectType),
                ZOLTSM_MEMBER(ObjectClassName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(OperationID, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(AccessID, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(AuditCategory, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(AccessIndexID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(AccessBit, ::CORBA::_tc_short))
// clang-format on
