// The table of user exceptions that SessionCommon::logout hands to the
// invocation, seen from the inside (the interop tests check when it fills).
#pragma once

#include "broker/typecode.h"
#include "zOLTsm/export.h"

namespace zOLTsm {
namespace detail {

#ifdef ZOLTSM_TEST_HOOKS
// The TypeCode slot of the table's one entry: null until the first logout.
// Exported only by builds made for the test suites.
SMCOMMON_STUB_EXPORT ::CORBA::TypeCode_ptr logout_exception_typecode();
#endif

}  // namespace detail
}  // namespace zOLTsm
