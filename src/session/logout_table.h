// The table of user exceptions that SessionCommon::logout hands to the
// invocation, seen from the inside (the interop tests check when it fills).
#pragma once

#include "broker/typecode.h"
#include "zOLTsm/export.h"

namespace zOLTsm {
namespace detail {

// The TypeCode slot of the table's one entry: null until the first logout.
// Not exported: tests reach it through the library's static archive.
::CORBA::TypeCode_ptr logout_exception_typecode();

}  // namespace detail
}  // namespace zOLTsm
