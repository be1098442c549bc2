// Descriptions of the structures of device sets, operation sets and their
// relations.
#pragma once

#include "mapping/description.h"
#include "zOLTsm/model.h"

// clang-format off
ZOLTSM_DESCRIBE(DeviceSet,
                ZOLTSM_MEMBER(devSetID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(seriesID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(devSetName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(devSetDesc, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(Type, ::CORBA::_tc_short),
                ZOLTSM_MEMBER(OriginalID, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(parentOID, ::CORBA::_tc_string))

ZOLTSM_DESCRIBE(DeviceSetAllInfo,
                ZOLTSM_MEMBER(basicInfo, _tc_DeviceSet),
                ZOLTSM_MEMBER(setOIDs, _tc_stringSeq))

ZOLTSM_DESCRIBE(OperationSet,
                ZOLTSM_MEMBER(oprSetID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(seriesID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(oprSetType, _tc_SecurityObjectType),
                ZOLTSM_MEMBER(oprSetName, ::CORBA::_tc_wstring),
                ZOLTSM_MEMBER(oprSetDesc, ::CORBA::_tc_wstring))

ZOLTSM_DESCRIBE(OperationSetAllInfo,
                ZOLTSM_MEMBER(basicInfo, _tc_OperationSet),
                ZOLTSM_MEMBER(accessIDs, _tc_longSeq))

ZOLTSM_DESCRIBE(MOOprDevRelation,
                ZOLTSM_MEMBER(devSetID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(oprSetIDs, _tc_longSeq))

ZOLTSM_DESCRIBE(DevOprAccStruct,
                ZOLTSM_MEMBER(devSetIDs, _tc_longSeq),
                ZOLTSM_MEMBER(oprSetIDs, _tc_longSeq),
                ZOLTSM_MEMBER(oprDevRelations, _tc_MOOprDevRelationSeq))

ZOLTSM_DESCRIBE(GroupDevOprAcc,
                ZOLTSM_MEMBER(groupID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(devOprAcc, _tc_DevOprAccStruct))

ZOLTSM_DESCRIBE(SingleDevSetMOOprSetRel,
                ZOLTSM_MEMBER(devSetID, ::CORBA::_tc_long),
                ZOLTSM_MEMBER(oprSetID, ::CORBA::_tc_long))
// clang-format on
