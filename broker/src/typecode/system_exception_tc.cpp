// TypeCodes of the standard system exceptions: each an exception with the
// members minor (unsigned long) and completed (CompletionStatus).
#include "broker/exception.h"
#include "broker/typecode_classes.h"

BROKER_NAMESPACE_BEGIN

namespace {

const char *const completion_names[] = {"COMPLETED_YES", "COMPLETED_NO", "COMPLETED_MAYBE"};
// The last argument has to match the number of names above, as the array is passed as a bare
// pointer.
TAO::TypeCode::Enum<const char *, const char *const *, TAO::Null_RefCount_Policy>
    completion_status_object("IDL:omg.org/CORBA/CompletionStatus:1.0", "CompletionStatus",
                             completion_names, 3);
CORBA::TypeCode_ptr const tc_CompletionStatus = &completion_status_object;

typedef TAO::TypeCode::Struct_Field<const char *, CORBA::TypeCode_ptr const *> Field;
// Each field holds the address of a TypeCode constant and not its value, so _tc_ulong, defined in
// another source file, need not be initialized before this table.
const Field system_exception_fields[] = {{"minor", &CORBA::_tc_ulong},
                                         {"completed", &tc_CompletionStatus}};

typedef TAO::TypeCode::Struct<const char *, CORBA::TypeCode_ptr const *, const Field *,
                              TAO::Null_RefCount_Policy>
    Exception_TypeCode;

// First pass over the list, one object per exception: BAD_PARAM gives BAD_PARAM_object with the id
// IDL:omg.org/CORBA/BAD_PARAM:1.0. The 2 is the length of the shared field table.
#define BROKER_SYSTEM_EXCEPTION(NAME)                                                          \
  Exception_TypeCode NAME##_object(CORBA::tk_except, "IDL:omg.org/CORBA/" #NAME ":1.0", #NAME, \
                                   system_exception_fields, 2);
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION

}  // namespace

namespace CORBA {
// Second pass: the same names publish the file-local objects as CORBA constants.
#define BROKER_SYSTEM_EXCEPTION(NAME) TypeCode_ptr const _tc_##NAME = &NAME##_object;
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION
}  // namespace CORBA

BROKER_NAMESPACE_END
