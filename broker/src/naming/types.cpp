// The naming service's value types and exceptions: their descriptions, their
// TypeCodes and their operators, stamped from the mapping kit. The module-scope
// types come from broker/cosnaming.def; the types declared inside the
// interfaces are described here by hand, as the list's passes work at
// namespace scope.
#include "broker/cosnaming.h"
#include "broker/mapping/description.h"
#include "broker/mapping/registry.h"
#include "broker/mapping/stamp.h"
#include "naming/repository_ids.h"

// clang-format off
#include "broker/mapping/declare.h"
#define MAPPING_NS CosNaming
#define MAPPING_PREFIX COSNAMING_PREFIX
// clang-format on

BROKER_NAMESPACE_BEGIN
namespace CosNaming {

// clang-format off
#include "broker/mapping/list/descriptions.inc"
#include "broker/cosnaming.def"
// clang-format on

BROKER_DESCRIBE(NamingContext::NotFound, BROKER_MEMBER(why, NamingContext::_tc_NotFoundReason),
                BROKER_MEMBER(rest_of_name, _tc_Name))
BROKER_DESCRIBE(NamingContext::CannotProceed, BROKER_MEMBER(cxt, _tc_NamingContext),
                BROKER_MEMBER(rest_of_name, _tc_Name))
BROKER_DESCRIBE(NamingContext::InvalidName)
BROKER_DESCRIBE(NamingContext::AlreadyBound)
BROKER_DESCRIBE(NamingContext::NotEmpty)
BROKER_DESCRIBE(NamingContextExt::InvalidAddress)

// ---- TypeCodes: the module-scope types in definition order, then those
// declared inside the interfaces, under the names the registry forms use (the
// classes' constants point at them).
// clang-format off
#include "broker/mapping/list/registry.inc"
#include "broker/cosnaming.def"
// clang-format on

namespace nested {
typedef NamingContext::NotFound NotFound;
typedef NamingContext::CannotProceed CannotProceed;
typedef NamingContext::InvalidName InvalidName;
typedef NamingContext::AlreadyBound AlreadyBound;
typedef NamingContext::NotEmpty NotEmpty;
typedef NamingContextExt::InvalidAddress InvalidAddress;

BROKER_TC_ENUM(NAMING_CONTEXT_PREFIX, NotFoundReason, (missing_node)(not_context)(not_object))
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, NotFound)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, CannotProceed)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, InvalidName)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, AlreadyBound)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, NotEmpty)
BROKER_TC_STRUCT(NAMING_CONTEXT_EXT_PREFIX, InvalidAddress)
}  // namespace nested

::CORBA::TypeCode_ptr const NamingContext::_tc_NotFoundReason = nested::_tc_NotFoundReason;
::CORBA::TypeCode_ptr const NamingContext::_tc_NotFound = nested::_tc_NotFound;
::CORBA::TypeCode_ptr const NamingContext::_tc_CannotProceed = nested::_tc_CannotProceed;
::CORBA::TypeCode_ptr const NamingContext::_tc_InvalidName = nested::_tc_InvalidName;
::CORBA::TypeCode_ptr const NamingContext::_tc_AlreadyBound = nested::_tc_AlreadyBound;
::CORBA::TypeCode_ptr const NamingContext::_tc_NotEmpty = nested::_tc_NotEmpty;
::CORBA::TypeCode_ptr const NamingContextExt::_tc_InvalidAddress = nested::_tc_InvalidAddress;

NamingContext::NotFound::NotFound(NotFoundReason why, const Name &rest_of_name) : NotFound() {
  ::broker::mapping::set_members(*this, why, rest_of_name);
}

NamingContext::CannotProceed::CannotProceed(NamingContext_ptr cxt, const Name &rest_of_name)
    : CannotProceed() {
  ::broker::mapping::set_members(*this, NamingContext_var(NamingContext::_duplicate(cxt)),
                                 rest_of_name);
}

}  // namespace CosNaming
BROKER_NAMESPACE_END

// clang-format off
#include "broker/mapping/list/stamps.inc"
#include "broker/cosnaming.def"
// clang-format on

BROKER_DEFINE_ENUM(CosNaming::NamingContext, NotFoundReason)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, NotFound)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, CannotProceed)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, InvalidName)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, AlreadyBound)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, NotEmpty)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContextExt, NAMING_CONTEXT_EXT_PREFIX, InvalidAddress)
