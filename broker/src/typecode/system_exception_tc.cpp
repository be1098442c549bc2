// TypeCodes of the standard system exceptions. Placeholders until the TypeCode
// classes exist.
#include "broker/exception.h"

namespace CORBA {
#define BROKER_SYSTEM_EXCEPTION(NAME) TypeCode_ptr const _tc_##NAME = nullptr;
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION
}  // namespace CORBA
