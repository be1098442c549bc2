// The session part's value types: tokens and passwords, login names, and the
// three exceptions.
#include "mapping/stamp.h"
#include "session/descriptions.h"

ZOLTSM_DEFINE_OCTET_SEQUENCE(SecurityToken)
ZOLTSM_DEFINE_SEQUENCE(DomainName)
ZOLTSM_DEFINE_OCTET_SEQUENCE(PasswordString)
ZOLTSM_DEFINE_VARIABLE_STRUCT(UserName)
ZOLTSM_DEFINE_ENUM(InvalidType)
ZOLTSM_DEFINE_EXCEPTION(SM_INVALID_TOKEN)
ZOLTSM_DEFINE_ENUM(FailureType)
ZOLTSM_DEFINE_EXCEPTION(SM_LOGIN_FAILURE)
ZOLTSM_DEFINE_VARIABLE_STRUCT(NBUserName)
ZOLTSM_DEFINE_EXCEPTION(NB_SM_LOGIN_FAILURE)

ZOLTSM_STRING_SEQUENCE_TEMPLATE(, ::CORBA::WChar)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(, ::zOLTsm::UserName)

namespace zOLTsm {

SM_INVALID_TOKEN::SM_INVALID_TOKEN(InvalidType InType) : SM_INVALID_TOKEN() {
  ::broker::mapping::set_members(*this, InType);
}

SM_LOGIN_FAILURE::SM_LOGIN_FAILURE(FailureType type, const ::CORBA::WChar *reason,
                                   const UserName &uname, const ::CORBA::WChar *userIP,
                                   ::CORBA::Boolean flag, ::CORBA::Short authMode)
    : SM_LOGIN_FAILURE() {
  ::broker::mapping::set_members(*this, type, reason, uname, userIP, flag, authMode);
}

NB_SM_LOGIN_FAILURE::NB_SM_LOGIN_FAILURE(FailureType type, const char *reason)
    : NB_SM_LOGIN_FAILURE() {
  ::broker::mapping::set_members(*this, type, reason);
}

}  // namespace zOLTsm
