// The security-management data model of module zOLTsm: identifiers, security
// objects, users, sessions, access rights, device sets and event records.
// Types appear in the module's definition order; the session types they hold
// by value (PasswordString, UserName) come from session.h.
#pragma once

#include "zOLTcommon/common.h"
#include "zOLTsm/mapping.h"
#include "zOLTsm/session.h"

namespace zOLTsm {

ZOLTSM_TYPECODE(SMResult)
ZOLTSM_TYPECODE(SMID)
ZOLTSM_TYPECODE(SMIDSeq)
ZOLTSM_TYPECODE(SOID)
ZOLTSM_TYPECODE(SOIDSeq)
ZOLTSM_TYPECODE(SOGroup)
ZOLTSM_TYPECODE(SOGObjList)
ZOLTSM_TYPECODE(OPGroup)
ZOLTSM_TYPECODE(OPList)
ZOLTSM_TYPECODE(SecurityObjectType)
ZOLTSM_TYPECODE(conditionType)
ZOLTSM_TYPECODE(usedPasswordType)
ZOLTSM_TYPECODE(CheckingResults)
ZOLTSM_TYPECODE(SecurityObject)
ZOLTSM_TYPECODE(StaticInfo)
ZOLTSM_TYPECODE(ViewNode)
ZOLTSM_TYPECODE(ViewNodeSeq)
ZOLTSM_TYPECODE(stringSeq)
ZOLTSM_TYPECODE(SecurityObjectRel)
ZOLTSM_TYPECODE(SecurityOjbectRelSeq)
ZOLTSM_TYPECODE(Date)
ZOLTSM_TYPECODE(Time)
ZOLTSM_TYPECODE(FullDate)
ZOLTSM_TYPECODE(NEUser)
ZOLTSM_TYPECODE(NEUserSeq)
ZOLTSM_TYPECODE(NEUserTypeInfo)
ZOLTSM_TYPECODE(NEUserTypeInfoSeq)
ZOLTSM_TYPECODE(GrantType)
ZOLTSM_TYPECODE(AccessInfo)
ZOLTSM_TYPECODE(UserState)
ZOLTSM_TYPECODE(UserType)
ZOLTSM_TYPECODE(SMPolicyType)
ZOLTSM_TYPECODE(PolicyPair)
ZOLTSM_TYPECODE(PolicyPairSeq)
ZOLTSM_TYPECODE(UserGroupName)
ZOLTSM_TYPECODE(UserGroupDesc)
ZOLTSM_TYPECODE(defUserandGroup)
ZOLTSM_TYPECODE(UserNameSeq)
ZOLTSM_TYPECODE(UserGroupNameSeq)
ZOLTSM_TYPECODE(UserGroupDescSeq)
ZOLTSM_TYPECODE(SOSeq)
ZOLTSM_TYPECODE(SecuritySession)
ZOLTSM_TYPECODE(LoginSessionsSeq)
ZOLTSM_TYPECODE(AccessInfoSeq)
ZOLTSM_TYPECODE(AuthInfo)
ZOLTSM_TYPECODE(LoginRec)
ZOLTSM_TYPECODE(LoginRecSeq)
ZOLTSM_TYPECODE(AuthInfoSeq)
ZOLTSM_TYPECODE(AuthInfoSeqSeq)
ZOLTSM_TYPECODE(longSeq)
ZOLTSM_TYPECODE(AccessBitSeq)
ZOLTSM_TYPECODE(CommonNameSeq)
ZOLTSM_TYPECODE(SecurityStaticType)
ZOLTSM_TYPECODE(StaticTypeSeq)
ZOLTSM_TYPECODE(AccessPolicyType)
ZOLTSM_TYPECODE(AccessPolicy)
ZOLTSM_TYPECODE(ManagedSOUpdate)
ZOLTSM_TYPECODE(AccessPolicySeq)
ZOLTSM_TYPECODE(ACLType)
ZOLTSM_TYPECODE(ACLRecord)
ZOLTSM_TYPECODE(ACLRecordSeq)
ZOLTSM_TYPECODE(DeviceSet)
ZOLTSM_TYPECODE(DeviceSetSeq)
ZOLTSM_TYPECODE(DeviceSetAllInfo)
ZOLTSM_TYPECODE(DeviceSetAllInfoSeq)
ZOLTSM_TYPECODE(OperationSet)
ZOLTSM_TYPECODE(OperationSetSeq)
ZOLTSM_TYPECODE(OperationSetAllInfo)
ZOLTSM_TYPECODE(OperationSetAllInfoSeq)
ZOLTSM_TYPECODE(MOOprDevRelation)
ZOLTSM_TYPECODE(MOOprDevRelationSeq)
ZOLTSM_TYPECODE(DevOprAccStruct)
ZOLTSM_TYPECODE(GroupDevOprAcc)
ZOLTSM_TYPECODE(GroupDevOprAccSeq)
ZOLTSM_TYPECODE(AccBitInfo)
ZOLTSM_TYPECODE(ExpandAccBitInfoSeq)
ZOLTSM_TYPECODE(AuthRec)
ZOLTSM_TYPECODE(AuthRecSeq)
ZOLTSM_TYPECODE(SingleDevSetMOOprSetRel)
ZOLTSM_TYPECODE(SingleDevSetMOOprSetRelSeq)
ZOLTSM_TYPECODE(SMWstringSeq)
ZOLTSM_TYPECODE(AccessesOfASOClass)
ZOLTSM_TYPECODE(AccessesOfASOClassSeq)
ZOLTSM_TYPECODE(SOClassUpgradeAccessMap)
ZOLTSM_TYPECODE(SOClassUpgradeAccessMapSeq)
ZOLTSM_TYPECODE(LogoutEventInfo)
ZOLTSM_TYPECODE(ChangeUserEventInfo)

// ---- Identifiers. The aliases travel as their basic types.
typedef ::CORBA::Long SMResult;
typedef ::CORBA::Long_out SMResult_out;
typedef ::CORBA::Long SMID;
typedef ::CORBA::Long_out SMID_out;
ZOLTSM_VALUE_SEQUENCE(SMIDSeq, SMID)
typedef char *SOID;
typedef ::CORBA::String_var SOID_var;
typedef ::CORBA::String_out SOID_out;
ZOLTSM_STRING_SEQUENCE(SOIDSeq, char)

// ---- Groups of security objects and of operations.
ZOLTSM_VARIABLE_STRUCT(SOGroup)
struct SMCOMMON_STUB_EXPORT SOGroup {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SOGroup)
  SMID ID;
  ::TAO::WString_Manager Name;
  ::TAO::WString_Manager Desc;
  ::CORBA::Short Type;
  ::TAO::String_Manager OriginalID;
};

// The member SOSeq holds object identifiers; it is not of the type SOSeq.
ZOLTSM_VARIABLE_STRUCT(SOGObjList)
struct SMCOMMON_STUB_EXPORT SOGObjList {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SOGObjList)
  SOIDSeq SOSeq;
  SMIDSeq SOGSeq;
};

ZOLTSM_VARIABLE_STRUCT(OPGroup)
struct SMCOMMON_STUB_EXPORT OPGroup {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(OPGroup)
  SMID ID;
  ::TAO::WString_Manager Name;
  ::TAO::WString_Manager Desc;
  ::CORBA::Short Type;
};

ZOLTSM_VARIABLE_STRUCT(OPList)
struct SMCOMMON_STUB_EXPORT OPList {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(OPList)
  SMIDSeq OPSeq;
  SMIDSeq OPGSeq;
};

// clang-format off
#define ZOLTSM_ENUMERATORS_SecurityObjectType(X) \
  X(MANAGED_OBJECT) \
  X(APPLICATION)
#define ZOLTSM_ENUMERATORS_conditionType(X) \
  X(ADMINUSER_LOGIN_WITH_IT)
#define ZOLTSM_ENUMERATORS_usedPasswordType(X) \
  X(SAME_WITH_HIS) \
  X(SAME_WITH_PRE)
// clang-format on
ZOLTSM_ENUM(SecurityObjectType)
ZOLTSM_ENUM(conditionType)
ZOLTSM_ENUM(usedPasswordType)

ZOLTSM_VALUE_SEQUENCE(CheckingResults, ::CORBA::Short)

// ---- Security objects and their classes.
ZOLTSM_VARIABLE_STRUCT(SecurityObject)
struct SMCOMMON_STUB_EXPORT SecurityObject {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SecurityObject)
  SecurityObjectType classType;
  ::TAO::WString_Manager objectClassName;
  ::CORBA::Boolean attachDomainFlag;
  ::TAO::String_Manager objectID;
};

ZOLTSM_VARIABLE_STRUCT(StaticInfo)
struct SMCOMMON_STUB_EXPORT StaticInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(StaticInfo)
  SecurityObjectType classType;
  ::TAO::WString_Manager objectClassName;
};

ZOLTSM_VARIABLE_STRUCT(ViewNode)
struct SMCOMMON_STUB_EXPORT ViewNode {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(ViewNode)
  StaticInfo root;
  StaticInfo leaf;
};

ZOLTSM_VALUE_SEQUENCE(ViewNodeSeq, ViewNode)

ZOLTSM_STRING_SEQUENCE(stringSeq, char)

ZOLTSM_VARIABLE_STRUCT(SecurityObjectRel)
struct SMCOMMON_STUB_EXPORT SecurityObjectRel {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SecurityObjectRel)
  StaticInfo stype;
  stringSeq oidSeq;
};

// "Ojbect": the contract's name, letter for letter.
ZOLTSM_VALUE_SEQUENCE(SecurityOjbectRelSeq, SecurityObjectRel)

// ---- Dates and times of day.
ZOLTSM_FIXED_STRUCT(Date)
struct SMCOMMON_STUB_EXPORT Date {
  ZOLTSM_FIXED_STRUCT_MEMBERS(Date)
  ::CORBA::UShort year;
  ::CORBA::UShort month;
  ::CORBA::UShort day;
};

ZOLTSM_FIXED_STRUCT(Time)
struct SMCOMMON_STUB_EXPORT Time {
  ZOLTSM_FIXED_STRUCT_MEMBERS(Time)
  ::CORBA::UShort hour;
  ::CORBA::UShort minute;
  ::CORBA::UShort second;
};

ZOLTSM_FIXED_STRUCT(FullDate)
struct SMCOMMON_STUB_EXPORT FullDate {
  ZOLTSM_FIXED_STRUCT_MEMBERS(FullDate)
  Date theDate;
  Time theTime;
};

// ---- Users of network elements. The member UserType is a narrow string,
// not the enumeration UserType.
ZOLTSM_VARIABLE_STRUCT(NEUser)
struct SMCOMMON_STUB_EXPORT NEUser {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(NEUser)
  ::CORBA::Long NEUserid;
  SecurityObject NE;
  ::TAO::String_Manager UserType;
  ::TAO::WString_Manager NEUserName;
  PasswordString password;
  ::TAO::WString_Manager UserDesc;
};

ZOLTSM_VALUE_SEQUENCE(NEUserSeq, NEUser)

ZOLTSM_VARIABLE_STRUCT(NEUserTypeInfo)
struct SMCOMMON_STUB_EXPORT NEUserTypeInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(NEUserTypeInfo)
  ::TAO::String_Manager UserType;
  ::TAO::WString_Manager UserTypeView;
};

ZOLTSM_VALUE_SEQUENCE(NEUserTypeInfoSeq, NEUserTypeInfo)

// clang-format off
#define ZOLTSM_ENUMERATORS_GrantType(X) \
  X(ACC_SUBTREE) \
  X(ACC_MOC_ALL_OP) \
  X(ACC_MOC_OP) \
  X(ACC_OBJ_ALL_OP) \
  X(ACC_OBJ_OP)
// clang-format on
ZOLTSM_ENUM(GrantType)

ZOLTSM_VARIABLE_STRUCT(AccessInfo)
struct SMCOMMON_STUB_EXPORT AccessInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(AccessInfo)
  SecurityObject obj;
  ::TAO::WString_Manager accessID;
};

// ---- Users, user groups and policies.
// clang-format off
#define ZOLTSM_ENUMERATORS_UserState(X) \
  X(ACTIVE) \
  X(LOCK)
#define ZOLTSM_ENUMERATORS_UserType(X) \
  X(INTERNAL) \
  X(SUPER) \
  X(EXTERNAL) \
  X(REMOTE) \
  X(UNKNOWN)
#define ZOLTSM_ENUMERATORS_SMPolicyType(X) \
  X(UNKNOWN_POLICY) \
  X(PWD_POLICY) \
  X(ACCOUNT_POLICY) \
  X(SYS_POLICY)
// clang-format on
ZOLTSM_ENUM(UserState)
ZOLTSM_ENUM(UserType)
ZOLTSM_ENUM(SMPolicyType)

ZOLTSM_VARIABLE_STRUCT(PolicyPair)
struct SMCOMMON_STUB_EXPORT PolicyPair {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(PolicyPair)
  SMPolicyType type;
  ::TAO::String_Manager policyName;
  ::CORBA::Short Value;
};

ZOLTSM_VALUE_SEQUENCE(PolicyPairSeq, PolicyPair)

// The two group records hold their common members in different orders.
ZOLTSM_VARIABLE_STRUCT(UserGroupName)
struct SMCOMMON_STUB_EXPORT UserGroupName {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(UserGroupName)
  ::TAO::WString_Manager userGroup;
  ::CORBA::Long groupid;
  ::CORBA::Long nGroupType;
  ::TAO::WString_Manager userGroupDesc;
};

ZOLTSM_VARIABLE_STRUCT(UserGroupDesc)
struct SMCOMMON_STUB_EXPORT UserGroupDesc {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(UserGroupDesc)
  ::CORBA::Long groupid;
  ::TAO::WString_Manager userGroup;
  ::TAO::WString_Manager desc;
};

ZOLTSM_VARIABLE_STRUCT(defUserandGroup)
struct SMCOMMON_STUB_EXPORT defUserandGroup {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(defUserandGroup)
  ::TAO::WString_Manager user;
  ::TAO::WString_Manager userGroup;
  ::TAO::WString_Manager smManagerGroup;
};

ZOLTSM_VALUE_SEQUENCE(UserNameSeq, UserName)
ZOLTSM_VALUE_SEQUENCE(UserGroupNameSeq, UserGroupName)
ZOLTSM_VALUE_SEQUENCE(UserGroupDescSeq, UserGroupDesc)
ZOLTSM_VALUE_SEQUENCE(SOSeq, SecurityObject)

// ---- Sessions and login records. Points in time are plain 32-bit numbers.
ZOLTSM_VARIABLE_STRUCT(SecuritySession)
struct SMCOMMON_STUB_EXPORT SecuritySession {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SecuritySession)
  ::TAO::WString_Manager userName;
  ::CORBA::Long sessionID;
  UserState state;
  ::CORBA::Long sessionStartDateTime;
  ::TAO::String_Manager TerminalID;
  ::CORBA::Short TerminalType;
  UserType userTP;
  UserGroupNameSeq usergroups;
  ::CORBA::Short clientType;
};

ZOLTSM_VALUE_SEQUENCE(LoginSessionsSeq, SecuritySession)

ZOLTSM_VALUE_SEQUENCE(AccessInfoSeq, AccessInfo)

// ---- Access rights and authorisation records.
ZOLTSM_VARIABLE_STRUCT(AuthInfo)
struct SMCOMMON_STUB_EXPORT AuthInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(AuthInfo)
  AccessInfo access;
  UserGroupNameSeq grouplist;
  GrantType type;
  ::CORBA::Boolean hasTheAccess;
};

ZOLTSM_VARIABLE_STRUCT(LoginRec)
struct SMCOMMON_STUB_EXPORT LoginRec {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(LoginRec)
  ::CORBA::Long startTime;
  ::TAO::WString_Manager userName;
  ::TAO::WString_Manager opType;
  ::TAO::String_Manager terminalIP;
  ::CORBA::Boolean result;
  ::TAO::WString_Manager resultDescription;
  ::TAO::WString_Manager status;
  ::CORBA::Long endTime;
  ::CORBA::Long duration;
};

ZOLTSM_VALUE_SEQUENCE(LoginRecSeq, LoginRec)

ZOLTSM_VALUE_SEQUENCE(AuthInfoSeq, AuthInfo)
ZOLTSM_VALUE_SEQUENCE(AuthInfoSeqSeq, AuthInfoSeq)

// ---- Basic sequences.
ZOLTSM_VALUE_SEQUENCE(longSeq, ::CORBA::Long)
ZOLTSM_VALUE_SEQUENCE(AccessBitSeq, longSeq)
ZOLTSM_STRING_SEQUENCE(CommonNameSeq, ::CORBA::WChar)

// ---- Static descriptions of object classes and access policies.
ZOLTSM_VARIABLE_STRUCT(SecurityStaticType)
struct SMCOMMON_STUB_EXPORT SecurityStaticType {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SecurityStaticType)
  SecurityObjectType ClassType;
  ::TAO::WString_Manager ObjectClassName;
  ::TAO::WString_Manager OperationID;
  ::TAO::WString_Manager AccessID;
  ::TAO::WString_Manager AuditCategory;
  ::CORBA::Long AccessIndexID;
  ::CORBA::Short AccessBit;
};

ZOLTSM_VALUE_SEQUENCE(StaticTypeSeq, SecurityStaticType)

// clang-format off
#define ZOLTSM_ENUMERATORS_AccessPolicyType(X) \
  X(OBJ_ACCESS)
// clang-format on
ZOLTSM_ENUM(AccessPolicyType)

ZOLTSM_VARIABLE_STRUCT(AccessPolicy)
struct SMCOMMON_STUB_EXPORT AccessPolicy {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(AccessPolicy)
  AccessPolicyType type;
  SecurityStaticType access;
};

ZOLTSM_VARIABLE_STRUCT(ManagedSOUpdate)
struct SMCOMMON_STUB_EXPORT ManagedSOUpdate {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(ManagedSOUpdate)
  UserNameSeq users;
  SOSeq addSO;
  SOSeq removedSO;
  UserGroupNameSeq groups;
};

ZOLTSM_VALUE_SEQUENCE(AccessPolicySeq, AccessPolicy)

// ---- Access-control lists.
// clang-format off
#define ZOLTSM_ENUMERATORS_ACLType(X) \
  X(ACL_CIDR_TYPE) \
  X(ACL_RANGE_TYPE)
// clang-format on
ZOLTSM_ENUM(ACLType)

ZOLTSM_VARIABLE_STRUCT(ACLRecord)
struct SMCOMMON_STUB_EXPORT ACLRecord {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(ACLRecord)
  ::CORBA::Long id;
  ACLType type;
  ::TAO::String_Manager ip;
  ::TAO::WString_Manager desc;
};

ZOLTSM_VALUE_SEQUENCE(ACLRecordSeq, ACLRecord)

// ---- Device sets and operation sets.
ZOLTSM_VARIABLE_STRUCT(DeviceSet)
struct SMCOMMON_STUB_EXPORT DeviceSet {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(DeviceSet)
  ::CORBA::Long devSetID;
  ::CORBA::Long seriesID;
  ::TAO::WString_Manager devSetName;
  ::TAO::WString_Manager devSetDesc;
  ::CORBA::Short Type;
  ::TAO::String_Manager OriginalID;
  ::TAO::String_Manager parentOID;
};

ZOLTSM_VALUE_SEQUENCE(DeviceSetSeq, DeviceSet)

ZOLTSM_VARIABLE_STRUCT(DeviceSetAllInfo)
struct SMCOMMON_STUB_EXPORT DeviceSetAllInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(DeviceSetAllInfo)
  DeviceSet basicInfo;
  stringSeq setOIDs;
};

ZOLTSM_VALUE_SEQUENCE(DeviceSetAllInfoSeq, DeviceSetAllInfo)

ZOLTSM_VARIABLE_STRUCT(OperationSet)
struct SMCOMMON_STUB_EXPORT OperationSet {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(OperationSet)
  ::CORBA::Long oprSetID;
  ::CORBA::Long seriesID;
  SecurityObjectType oprSetType;
  ::TAO::WString_Manager oprSetName;
  ::TAO::WString_Manager oprSetDesc;
};

ZOLTSM_VALUE_SEQUENCE(OperationSetSeq, OperationSet)

ZOLTSM_VARIABLE_STRUCT(OperationSetAllInfo)
struct SMCOMMON_STUB_EXPORT OperationSetAllInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(OperationSetAllInfo)
  OperationSet basicInfo;
  longSeq accessIDs;
};

ZOLTSM_VALUE_SEQUENCE(OperationSetAllInfoSeq, OperationSetAllInfo)

ZOLTSM_VARIABLE_STRUCT(MOOprDevRelation)
struct SMCOMMON_STUB_EXPORT MOOprDevRelation {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(MOOprDevRelation)
  ::CORBA::Long devSetID;
  longSeq oprSetIDs;
};

ZOLTSM_VALUE_SEQUENCE(MOOprDevRelationSeq, MOOprDevRelation)

ZOLTSM_VARIABLE_STRUCT(DevOprAccStruct)
struct SMCOMMON_STUB_EXPORT DevOprAccStruct {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(DevOprAccStruct)
  longSeq devSetIDs;
  longSeq oprSetIDs;
  MOOprDevRelationSeq oprDevRelations;
};

ZOLTSM_VARIABLE_STRUCT(GroupDevOprAcc)
struct SMCOMMON_STUB_EXPORT GroupDevOprAcc {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(GroupDevOprAcc)
  ::CORBA::Long groupID;
  DevOprAccStruct devOprAcc;
};

ZOLTSM_VALUE_SEQUENCE(GroupDevOprAccSeq, GroupDevOprAcc)

// ---- Access bits, per segment and per object identifier.
ZOLTSM_VARIABLE_STRUCT(AccBitInfo)
struct SMCOMMON_STUB_EXPORT AccBitInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(AccBitInfo)
  ::CORBA::Long segment;
  longSeq accessBit;
};

ZOLTSM_VALUE_SEQUENCE(ExpandAccBitInfoSeq, AccBitInfo)

ZOLTSM_VARIABLE_STRUCT(AuthRec)
struct SMCOMMON_STUB_EXPORT AuthRec {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(AuthRec)
  ::TAO::String_Manager OID;
  ExpandAccBitInfoSeq accBits;
};

ZOLTSM_VALUE_SEQUENCE(AuthRecSeq, AuthRec)

ZOLTSM_FIXED_STRUCT(SingleDevSetMOOprSetRel)
struct SMCOMMON_STUB_EXPORT SingleDevSetMOOprSetRel {
  ZOLTSM_FIXED_STRUCT_MEMBERS(SingleDevSetMOOprSetRel)
  ::CORBA::Long devSetID;
  ::CORBA::Long oprSetID;
};

ZOLTSM_VALUE_SEQUENCE(SingleDevSetMOOprSetRelSeq, SingleDevSetMOOprSetRel)

ZOLTSM_STRING_SEQUENCE(SMWstringSeq, ::CORBA::WChar)

// ---- Access names of object classes and their upgrades.
ZOLTSM_VARIABLE_STRUCT(AccessesOfASOClass)
struct SMCOMMON_STUB_EXPORT AccessesOfASOClass {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(AccessesOfASOClass)
  SecurityObjectType soType;
  ::TAO::WString_Manager SOClassName;
  SMWstringSeq accessNames;
};

ZOLTSM_VALUE_SEQUENCE(AccessesOfASOClassSeq, AccessesOfASOClass)

ZOLTSM_VARIABLE_STRUCT(SOClassUpgradeAccessMap)
struct SMCOMMON_STUB_EXPORT SOClassUpgradeAccessMap {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(SOClassUpgradeAccessMap)
  ::TAO::WString_Manager oldAccessName;
  ::TAO::WString_Manager newAccessName;
};

ZOLTSM_VALUE_SEQUENCE(SOClassUpgradeAccessMapSeq, SOClassUpgradeAccessMap)

// ---- Event records; both end with the common module's parameter list.
ZOLTSM_VARIABLE_STRUCT(LogoutEventInfo)
struct SMCOMMON_STUB_EXPORT LogoutEventInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(LogoutEventInfo)
  UserName exeUser;
  UserName logoutUser;
  ::CORBA::Long sessionID;
  ::CORBA::Long logoutTime;
  ::zOLTcommon::ParamList params;
};

ZOLTSM_VARIABLE_STRUCT(ChangeUserEventInfo)
struct SMCOMMON_STUB_EXPORT ChangeUserEventInfo {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(ChangeUserEventInfo)
  UserNameSeq users;
  ::zOLTcommon::ParamList params;
};

}  // namespace zOLTsm

// The element templates of the sequences above that the broker does not
// provide: UserName's and wide strings' come from session.h.
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::ViewNode)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::SecurityObjectRel)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::NEUser)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::NEUserTypeInfo)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::PolicyPair)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::UserGroupName)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::UserGroupDesc)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::SecurityObject)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::SecuritySession)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AccessInfo)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::LoginRec)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AuthInfo)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AuthInfoSeq)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::longSeq)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::SecurityStaticType)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AccessPolicy)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::ACLRecord)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::DeviceSet)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::DeviceSetAllInfo)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::OperationSet)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::OperationSetAllInfo)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::MOOprDevRelation)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::GroupDevOprAcc)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AccBitInfo)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AuthRec)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::SingleDevSetMOOprSetRel)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::AccessesOfASOClass)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::SOClassUpgradeAccessMap)

ZOLTSM_VALUE_OPERATORS(::zOLTsm::SMIDSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SOIDSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SOGroup)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SOGObjList)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::OPGroup)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::OPList)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::SecurityObjectType)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::conditionType)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::usedPasswordType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::CheckingResults)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SecurityObject)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::StaticInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ViewNode)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ViewNodeSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::stringSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SecurityObjectRel)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SecurityOjbectRelSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::Date)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::Time)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::FullDate)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::NEUser)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::NEUserSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::NEUserTypeInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::NEUserTypeInfoSeq)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::GrantType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessInfo)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::UserState)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::UserType)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::SMPolicyType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::PolicyPair)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::PolicyPairSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::UserGroupName)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::UserGroupDesc)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::defUserandGroup)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::UserNameSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::UserGroupNameSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::UserGroupDescSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SOSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SecuritySession)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::LoginSessionsSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessInfoSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AuthInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::LoginRec)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::LoginRecSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AuthInfoSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AuthInfoSeqSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::longSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessBitSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::CommonNameSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SecurityStaticType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::StaticTypeSeq)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::AccessPolicyType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessPolicy)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ManagedSOUpdate)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessPolicySeq)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::ACLType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ACLRecord)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ACLRecordSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::DeviceSet)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::DeviceSetSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::DeviceSetAllInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::DeviceSetAllInfoSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::OperationSet)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::OperationSetSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::OperationSetAllInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::OperationSetAllInfoSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::MOOprDevRelation)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::MOOprDevRelationSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::DevOprAccStruct)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::GroupDevOprAcc)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::GroupDevOprAccSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccBitInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ExpandAccBitInfoSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AuthRec)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AuthRecSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SingleDevSetMOOprSetRel)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SingleDevSetMOOprSetRelSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SMWstringSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessesOfASOClass)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::AccessesOfASOClassSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SOClassUpgradeAccessMap)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SOClassUpgradeAccessMapSeq)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::LogoutEventInfo)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::ChangeUserEventInfo)
