// The naming service's value types and exceptions: their descriptions, their
// operators stamped from the mapping kit, and their TypeCodes in definition
// order.
#include "broker/cosnaming.h"
#include "broker/mapping/registry.h"
#include "broker/mapping/stamp.h"
#include "naming/repository_ids.h"

BROKER_NAMESPACE_BEGIN
namespace CosNaming {

BROKER_DESCRIBE(NameComponent, BROKER_MEMBER(id, _tc_Istring), BROKER_MEMBER(kind, _tc_Istring))
BROKER_DESCRIBE(Binding, BROKER_MEMBER(binding_name, _tc_Name),
                BROKER_MEMBER(binding_type, _tc_BindingType))
BROKER_DESCRIBE(NamingContext::NotFound, BROKER_MEMBER(why, NamingContext::_tc_NotFoundReason),
                BROKER_MEMBER(rest_of_name, _tc_Name))
BROKER_DESCRIBE(NamingContext::CannotProceed, BROKER_MEMBER(cxt, _tc_NamingContext),
                BROKER_MEMBER(rest_of_name, _tc_Name))
BROKER_DESCRIBE(NamingContext::InvalidName)
BROKER_DESCRIBE(NamingContext::AlreadyBound)
BROKER_DESCRIBE(NamingContext::NotEmpty)
BROKER_DESCRIBE(NamingContextExt::InvalidAddress)

}  // namespace CosNaming
BROKER_NAMESPACE_END

BROKER_DEFINE_VARIABLE_STRUCT(CosNaming, NameComponent)
BROKER_DEFINE_SEQUENCE(CosNaming, Name)
BROKER_DEFINE_ENUM(CosNaming, BindingType)
BROKER_DEFINE_VARIABLE_STRUCT(CosNaming, Binding)
BROKER_DEFINE_SEQUENCE(CosNaming, BindingList)
BROKER_DEFINE_ENUM(CosNaming::NamingContext, NotFoundReason)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, NotFound)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, CannotProceed)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, InvalidName)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, AlreadyBound)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContext, NAMING_CONTEXT_PREFIX, NotEmpty)
BROKER_DEFINE_EXCEPTION(CosNaming::NamingContextExt, NAMING_CONTEXT_EXT_PREFIX, InvalidAddress)

BROKER_VALUE_SEQUENCE_TEMPLATE(, ::CosNaming::NameComponent)
BROKER_VALUE_SEQUENCE_TEMPLATE(, ::CosNaming::Binding)

BROKER_NAMESPACE_BEGIN
namespace CosNaming {

NamingContext::NotFound::NotFound(NotFoundReason why, const Name &rest_of_name) : NotFound() {
  ::broker::mapping::set_members(*this, why, rest_of_name);
}

NamingContext::CannotProceed::CannotProceed(NamingContext_ptr cxt, const Name &rest_of_name)
    : CannotProceed() {
  ::broker::mapping::set_members(*this, NamingContext_var(NamingContext::_duplicate(cxt)),
                                 rest_of_name);
}

// ---- TypeCodes, in definition order.
BROKER_TC_ALIAS(COSNAMING_PREFIX, Istring, ::CORBA::_tc_string)
BROKER_TC_STRUCT(COSNAMING_PREFIX, NameComponent)
BROKER_TC_SEQUENCE(COSNAMING_PREFIX, Name, _tc_NameComponent)
BROKER_TC_ENUM(COSNAMING_PREFIX, BindingType, BROKER_ENUMERATORS_BindingType)
BROKER_TC_STRUCT(COSNAMING_PREFIX, Binding)
BROKER_TC_SEQUENCE(COSNAMING_PREFIX, BindingList, _tc_Binding)
BROKER_TC_INTERFACE(COSNAMING_PREFIX, NamingContext)

// The types declared inside the interfaces, under the names the registry
// forms use; the classes' constants point at them.
namespace nested {
typedef NamingContext::NotFound NotFound;
typedef NamingContext::CannotProceed CannotProceed;
typedef NamingContext::InvalidName InvalidName;
typedef NamingContext::AlreadyBound AlreadyBound;
typedef NamingContext::NotEmpty NotEmpty;
typedef NamingContextExt::InvalidAddress InvalidAddress;

BROKER_TC_ENUM(NAMING_CONTEXT_PREFIX, NotFoundReason, BROKER_ENUMERATORS_NotFoundReason)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, NotFound)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, CannotProceed)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, InvalidName)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, AlreadyBound)
BROKER_TC_STRUCT(NAMING_CONTEXT_PREFIX, NotEmpty)
}  // namespace nested

BROKER_TC_INTERFACE(COSNAMING_PREFIX, BindingIterator)
BROKER_TC_INTERFACE(COSNAMING_PREFIX, NamingContextExt)

namespace nested {
BROKER_TC_STRUCT(NAMING_CONTEXT_EXT_PREFIX, InvalidAddress)
}

::CORBA::TypeCode_ptr const NamingContext::_tc_NotFoundReason = nested::_tc_NotFoundReason;
::CORBA::TypeCode_ptr const NamingContext::_tc_NotFound = nested::_tc_NotFound;
::CORBA::TypeCode_ptr const NamingContext::_tc_CannotProceed = nested::_tc_CannotProceed;
::CORBA::TypeCode_ptr const NamingContext::_tc_InvalidName = nested::_tc_InvalidName;
::CORBA::TypeCode_ptr const NamingContext::_tc_AlreadyBound = nested::_tc_AlreadyBound;
::CORBA::TypeCode_ptr const NamingContext::_tc_NotEmpty = nested::_tc_NotEmpty;
::CORBA::TypeCode_ptr const NamingContextExt::_tc_InvalidAddress = nested::_tc_InvalidAddress;

}  // namespace CosNaming
BROKER_NAMESPACE_END
