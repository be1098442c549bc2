// The session part of module zOLTsm: session tokens and passwords, login
// names, the invalid-token and login-failure exceptions, and the SessionCommon
// object reference whose logout ends a session.
#pragma once

#include "broker/object.h"
#include "zOLTsm/mapping.h"

ZOLTSM_STRING_SEQUENCE_TEMPLATE(extern, ::CORBA::WChar)

namespace zOLTsm {

ZOLTSM_TYPECODE(SecurityToken)
ZOLTSM_TYPECODE(DomainName)
ZOLTSM_TYPECODE(PasswordString)
ZOLTSM_TYPECODE(UserName)
ZOLTSM_TYPECODE(InvalidType)
ZOLTSM_TYPECODE(SM_INVALID_TOKEN)
ZOLTSM_TYPECODE(FailureType)
ZOLTSM_TYPECODE(SM_LOGIN_FAILURE)
ZOLTSM_TYPECODE(NBUserName)
ZOLTSM_TYPECODE(NB_SM_LOGIN_FAILURE)
ZOLTSM_TYPECODE(SessionCommon)

// Opaque octets identifying a login session. Never print one.
ZOLTSM_OCTET_SEQUENCE(SecurityToken)

ZOLTSM_STRING_SEQUENCE(DomainName, ::CORBA::WChar)

// A password: the same form as a token, and just as secret.
ZOLTSM_OCTET_SEQUENCE(PasswordString)

ZOLTSM_VARIABLE_STRUCT(UserName)
struct SMCOMMON_STUB_EXPORT UserName {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(UserName)
  ::CORBA::Long userid;
  ::TAO::WString_Manager user;
};

// clang-format off
#define ZOLTSM_ENUMERATORS_InvalidType(X) \
  X(BE_KICKOUT) \
  X(BE_SINGLEMODE) \
  X(BE_CALLBACK) \
  X(BE_UNKNOWN) \
  X(BE_DISABLE) \
  X(BE_DELETED) \
  X(BE_SIGNLESESSION) \
  X(BE_OVER_MAXSESSION) \
  X(BE_OVER_MAXLINK) \
  X(BE_NOT_IN_DURATION) \
  X(BE_OVER_CLIENTTYPE_LINK)
// clang-format on
ZOLTSM_ENUM(InvalidType)

// Raised by SessionCommon::logout when the server rejects the token.
ZOLTSM_EXCEPTION(SM_INVALID_TOKEN)
class SMCOMMON_STUB_EXPORT SM_INVALID_TOKEN : public ::CORBA::UserException {
 public:
  ZOLTSM_EXCEPTION_MEMBERS(SM_INVALID_TOKEN)
  explicit SM_INVALID_TOKEN(InvalidType InType);

  InvalidType InType;
};

// clang-format off
#define ZOLTSM_ENUMERATORS_FailureType(X) \
  X(UNKNOWN_USER) \
  X(INVALID_PASSWORD) \
  X(INVALID_LOGINDURATION) \
  X(INVALID_TERMINAL) \
  X(INVALID_USER_ACCOUNT) \
  X(PASSWORD_EXPIRED) \
  X(OVER_MAX_FAILLOGIN) \
  X(LOGIN_AGAIN) \
  X(OVER_MAXSESSION) \
  X(OVER_MAXLINK) \
  X(UNUSED_FAILURE_TYPE) \
  X(SINGLE_USER_MODE) \
  X(ILLEGAL_NORTHBOUND_LOGIN) \
  X(ILLEGAL_INTERNAL_LOGIN) \
  X(USER_LOCKED) \
  X(REMOTE_TERMINAL_LOGIN_AGAIN) \
  X(MIT_ERROR) \
  X(INIT_SYSTEM) \
  X(AGENT_SERVER_CONNECT_FAIL) \
  X(LOGIN_REACH_GRP_SESSION) \
  X(WRONG_CLIENT_TYPE) \
  X(USER_BEEN_DELETED) \
  X(OVER_MAX_CLIENTTYPE_LINK)
// clang-format on
// Ordinal 10 is a reserved place of its own, so the ordinals after it stay.
ZOLTSM_ENUM(FailureType)

ZOLTSM_EXCEPTION(SM_LOGIN_FAILURE)
class SMCOMMON_STUB_EXPORT SM_LOGIN_FAILURE : public ::CORBA::UserException {
 public:
  ZOLTSM_EXCEPTION_MEMBERS(SM_LOGIN_FAILURE)
  SM_LOGIN_FAILURE(FailureType type, const ::CORBA::WChar *reason, const UserName &uname,
                   const ::CORBA::WChar *userIP, ::CORBA::Boolean flag, ::CORBA::Short authMode);

  FailureType type;
  ::TAO::WString_Manager reason;
  UserName uname;
  ::TAO::WString_Manager userIP;
  ::CORBA::Boolean flag;
  ::CORBA::Short authMode;
};

ZOLTSM_VARIABLE_STRUCT(NBUserName)
struct SMCOMMON_STUB_EXPORT NBUserName {
  ZOLTSM_VARIABLE_STRUCT_MEMBERS(NBUserName)
  ::TAO::String_Manager user;
};

ZOLTSM_EXCEPTION(NB_SM_LOGIN_FAILURE)
class SMCOMMON_STUB_EXPORT NB_SM_LOGIN_FAILURE : public ::CORBA::UserException {
 public:
  ZOLTSM_EXCEPTION_MEMBERS(NB_SM_LOGIN_FAILURE)
  NB_SM_LOGIN_FAILURE(FailureType type, const char *reason);

  FailureType type;
  ::TAO::String_Manager reason;
};

class SessionCommon;
typedef SessionCommon *SessionCommon_ptr;
typedef ::TAO::Objref_Var_T<SessionCommon> SessionCommon_var;
typedef ::TAO::Objref_Out_T<SessionCommon> SessionCommon_out;

// The session service. Obtain one with _narrow from an object reference;
// logout raises SM_INVALID_TOKEN for a token the server does not accept.
class SMCOMMON_STUB_EXPORT SessionCommon : public virtual ::CORBA::Object {
 public:
  typedef SessionCommon_ptr _ptr_type;
  typedef SessionCommon_var _var_type;
  typedef SessionCommon_out _out_type;

  static SessionCommon_ptr _duplicate(SessionCommon_ptr obj);
  static void _tao_release(SessionCommon_ptr obj);
  static SessionCommon_ptr _narrow(::CORBA::Object_ptr obj);
  static SessionCommon_ptr _unchecked_narrow(::CORBA::Object_ptr obj);
  static SessionCommon_ptr _nil();
  static void _tao_any_destructor(void *p);

  virtual void logout(const SecurityToken &token);

  ::CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  ::CORBA::Boolean marshal(TAO_OutputCDR &cdr) override;

 protected:
  SessionCommon();
  SessionCommon(TAO_Stub *objref, ::CORBA::Boolean collocated, TAO_Abstract_ServantBase *servant,
                TAO_ORB_Core *orb_core);
  SessionCommon(IOP::IOR *ior, TAO_ORB_Core *orb_core);
  ~SessionCommon() override;

 private:
  SessionCommon(const SessionCommon &) = delete;
  void operator=(const SessionCommon &) = delete;
};

}  // namespace zOLTsm

ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, ::zOLTsm::UserName)

namespace TAO {
template <>
struct SMCOMMON_STUB_EXPORT Objref_Traits< ::zOLTsm::SessionCommon> {
  static ::zOLTsm::SessionCommon_ptr duplicate(::zOLTsm::SessionCommon_ptr p);
  static void release(::zOLTsm::SessionCommon_ptr p);
  static ::zOLTsm::SessionCommon_ptr nil();
  static ::CORBA::Boolean marshal(const ::zOLTsm::SessionCommon_ptr p, TAO_OutputCDR &cdr);
};
}  // namespace TAO

ZOLTSM_VALUE_OPERATORS(::zOLTsm::SecurityToken)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::DomainName)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::PasswordString)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::UserName)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::InvalidType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SM_INVALID_TOKEN)
ZOLTSM_ENUM_OPERATORS(::zOLTsm::FailureType)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::SM_LOGIN_FAILURE)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::NBUserName)
ZOLTSM_VALUE_OPERATORS(::zOLTsm::NB_SM_LOGIN_FAILURE)

BROKER_NAMESPACE_BEGIN

SMCOMMON_STUB_EXPORT bool operator<<(TAO_OutputCDR &, const ::zOLTsm::SessionCommon_ptr);
SMCOMMON_STUB_EXPORT bool operator>>(TAO_InputCDR &, ::zOLTsm::SessionCommon_ptr &);
SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, ::zOLTsm::SessionCommon_ptr);
SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, ::zOLTsm::SessionCommon_ptr *);
SMCOMMON_STUB_EXPORT bool operator>>=(const ::CORBA::Any &, ::zOLTsm::SessionCommon_ptr &);

BROKER_NAMESPACE_END
