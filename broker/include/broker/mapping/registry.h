// The TypeCode objects of a module, one line per named type, used inside the
// module's namespace in the one source that defines them all in the module's
// definition order. Each object has static storage in that source, so it is
// built when the library loads, in the order of the lines, and destroyed in
// the reverse order when it unloads. The exported _tc_ constants are constant
// expressions: their values are fixed before any code runs, so a TypeCode may
// refer to one whose object is built later. PREFIX begins the module's
// repository ids (BROKER_REPOSITORY_ID).
#pragma once

#include <type_traits>

#include "broker/mapping/description.h"
#include "broker/mapping/each.h"
#include "broker/typecode_classes.h"

namespace broker {
namespace mapping {

typedef ::TAO::TypeCode::Alias<char const *, ::CORBA::TypeCode_ptr const *,
                               ::TAO::Null_RefCount_Policy>
    Alias_TypeCode;
typedef ::TAO::TypeCode::Sequence< ::CORBA::TypeCode_ptr const *, ::TAO::Null_RefCount_Policy>
    Sequence_TypeCode;
typedef ::TAO::TypeCode::Struct<char const *, ::CORBA::TypeCode_ptr const *, Field const *,
                                ::TAO::Null_RefCount_Policy>
    Struct_TypeCode;
typedef ::TAO::TypeCode::Enum<char const *, char const *const *, ::TAO::Null_RefCount_Policy>
    Enum_TypeCode;
typedef ::TAO::TypeCode::Objref<char const *, ::TAO::Null_RefCount_Policy> Objref_TypeCode;

// Structures and exceptions share one TypeCode class; the kind tells them apart.
template <class T>
constexpr ::CORBA::TCKind struct_kind() {
  return std::is_base_of< ::CORBA::Exception, T>::value ? ::CORBA::tk_except : ::CORBA::tk_struct;
}

}  // namespace mapping
}  // namespace broker

#define BROKER_TC_CONSTANT(NAME) constexpr ::CORBA::TypeCode_ptr _tc_##NAME = &tc_object_##NAME;

// An alias of a basic or named type.
#define BROKER_TC_ALIAS(PREFIX, NAME, CONTENT)                                 \
  static ::broker::mapping::Alias_TypeCode tc_object_##NAME(                   \
      ::CORBA::tk_alias, BROKER_REPOSITORY_ID(PREFIX, NAME), #NAME, &CONTENT); \
  BROKER_TC_CONSTANT(NAME)

// A sequence type: its own anonymous sequence TypeCode, then the alias naming it.
#define BROKER_TC_SEQUENCE(PREFIX, NAME, ELEMENT)                                                \
  static ::broker::mapping::Sequence_TypeCode tc_sequence_##NAME(::CORBA::tk_sequence, &ELEMENT, \
                                                                 0);                             \
  static ::CORBA::TypeCode_ptr const tc_anonymous_##NAME = &tc_sequence_##NAME;                  \
  BROKER_TC_ALIAS(PREFIX, NAME, tc_anonymous_##NAME)

// A structure or exception, with the member table of its description.
#define BROKER_TC_STRUCT(PREFIX, NAME)                                                   \
  static ::broker::mapping::Struct_TypeCode tc_object_##NAME(                            \
      ::broker::mapping::struct_kind<NAME>(), BROKER_REPOSITORY_ID(PREFIX, NAME), #NAME, \
      ::broker::mapping::Description<NAME>::fields.data(),                               \
      ::broker::mapping::Description<NAME>::fields.size());                              \
  BROKER_TC_CONSTANT(NAME)

// An enumeration, with the names of its run of enumerators.
#define BROKER_TC_ENUM(PREFIX, NAME, ENUMERATORS)                                                 \
  static char const *const tc_enumerators_##NAME[] = {BROKER_EACH(ENUMERATOR_NAME, ENUMERATORS)}; \
  static ::broker::mapping::Enum_TypeCode tc_object_##NAME(                                       \
      BROKER_REPOSITORY_ID(PREFIX, NAME), #NAME, tc_enumerators_##NAME,                           \
      sizeof(tc_enumerators_##NAME) / sizeof(tc_enumerators_##NAME[0]));                          \
  BROKER_TC_CONSTANT(NAME)

// An interface.
#define BROKER_TC_INTERFACE(PREFIX, NAME)                             \
  static ::broker::mapping::Objref_TypeCode tc_object_##NAME(         \
      ::CORBA::tk_objref, BROKER_REPOSITORY_ID(PREFIX, NAME), #NAME); \
  BROKER_TC_CONSTANT(NAME)
