// The TypeCodes of the module's named types, for tools that take a type by
// its name.
#pragma once

#include "broker/typecode.h"
#include "zOLTsm/export.h"

namespace zOLTsm {

// The TypeCode of every named type of the module, in the module's definition
// order; count gets their number. The array and the TypeCodes are static.
SMCOMMON_STUB_EXPORT const ::CORBA::TypeCode_ptr *_tao_typecodes(::CORBA::ULong &count);

// The TypeCode of the type called name, as in the IDL ("SecurityToken"), with
// or without "zOLTsm::" ahead; null when the module has no such type.
SMCOMMON_STUB_EXPORT ::CORBA::TypeCode_ptr _tao_find_typecode(const char *name);

}  // namespace zOLTsm
