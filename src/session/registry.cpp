// Every TypeCode of the module, in the module's definition order: the data
// model's types first, then the session types. Keep to that order when adding
// a type; objects are built in the order of these lines and destroyed in the
// reverse order.
#include "mapping/registry.h"
#include "session/descriptions.h"

namespace zOLTsm {

// ---- Data model (definition positions 1 to 87) go here, ahead of the session types.

// ---- Session types (positions 88 to 98).
ZOLTSM_TC_SEQUENCE(SecurityToken, ::CORBA::_tc_octet)
ZOLTSM_TC_SEQUENCE(DomainName, ::CORBA::_tc_wstring)
ZOLTSM_TC_SEQUENCE(PasswordString, ::CORBA::_tc_octet)
ZOLTSM_TC_STRUCT(UserName)
ZOLTSM_TC_ENUM(InvalidType)
ZOLTSM_TC_STRUCT(SM_INVALID_TOKEN)
ZOLTSM_TC_ENUM(FailureType)
ZOLTSM_TC_STRUCT(SM_LOGIN_FAILURE)
ZOLTSM_TC_STRUCT(NBUserName)
ZOLTSM_TC_STRUCT(NB_SM_LOGIN_FAILURE)
ZOLTSM_TC_INTERFACE(SessionCommon)

}  // namespace zOLTsm
