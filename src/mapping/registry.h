// The TypeCode objects of the module, one line per named type, used (inside
// namespace zOLTsm) in the one source that defines them all in the module's
// definition order. Each object has static storage in that source, so it is
// built when the library loads, in the order of the lines, and destroyed in
// the reverse order when it unloads. The exported _tc_ constants are constant
// expressions: their values are fixed before any code runs, so a TypeCode may
// refer to one whose object is built later.
#pragma once

#include <type_traits>

#include "broker/typecode_classes.h"
#include "mapping/description.h"

namespace zOLTsm {
namespace detail {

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

}  // namespace detail
}  // namespace zOLTsm

#define ZOLTSM_TC_CONSTANT(NAME) constexpr ::CORBA::TypeCode_ptr _tc_##NAME = &tc_object_##NAME;

// An alias of a basic or named type.
#define ZOLTSM_TC_ALIAS(NAME, CONTENT)                                                          \
  static detail::Alias_TypeCode tc_object_##NAME(::CORBA::tk_alias, ZOLTSM_REPOSITORY_ID(NAME), \
                                                 #NAME, &CONTENT);                              \
  ZOLTSM_TC_CONSTANT(NAME)

// A sequence type: its own anonymous sequence TypeCode, then the alias naming it.
#define ZOLTSM_TC_SEQUENCE(NAME, ELEMENT)                                                 \
  static detail::Sequence_TypeCode tc_sequence_##NAME(::CORBA::tk_sequence, &ELEMENT, 0); \
  static ::CORBA::TypeCode_ptr const tc_anonymous_##NAME = &tc_sequence_##NAME;           \
  ZOLTSM_TC_ALIAS(NAME, tc_anonymous_##NAME)

// A structure or exception, with the member table of its description.
#define ZOLTSM_TC_STRUCT(NAME)                                                             \
  static detail::Struct_TypeCode tc_object_##NAME(                                         \
      detail::struct_kind<NAME>(), ZOLTSM_REPOSITORY_ID(NAME), #NAME,                      \
      detail::Description<NAME>::fields.data(), detail::Description<NAME>::fields.size()); \
  ZOLTSM_TC_CONSTANT(NAME)

// An enumeration, with the names of ZOLTSM_ENUMERATORS_<NAME>.
#define ZOLTSM_ENUMERATOR_NAME(E) #E,
#define ZOLTSM_TC_ENUM(NAME)                                             \
  static char const *const tc_enumerators_##NAME[] = {                   \
      ZOLTSM_ENUMERATORS_##NAME(ZOLTSM_ENUMERATOR_NAME)};                \
  static detail::Enum_TypeCode tc_object_##NAME(                         \
      ZOLTSM_REPOSITORY_ID(NAME), #NAME, tc_enumerators_##NAME,          \
      sizeof(tc_enumerators_##NAME) / sizeof(tc_enumerators_##NAME[0])); \
  ZOLTSM_TC_CONSTANT(NAME)

// An interface.
#define ZOLTSM_TC_INTERFACE(NAME)                                                                 \
  static detail::Objref_TypeCode tc_object_##NAME(::CORBA::tk_objref, ZOLTSM_REPOSITORY_ID(NAME), \
                                                  #NAME);                                         \
  ZOLTSM_TC_CONSTANT(NAME)
