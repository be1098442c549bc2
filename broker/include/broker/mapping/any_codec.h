// The Any operators of a module's types, as calls of the broker's holder
// templates with the type's disposal function and TypeCode: structures,
// sequences and exceptions are held by pointer (TAO::Any_Dual_Impl_T),
// enumerations by value (TAO::Any_Basic_Impl_T).
#pragma once

#include "broker/any.h"

namespace broker {
namespace mapping {

template <class T>
void insert_copy(::CORBA::Any &any, const T &value, ::CORBA::TypeCode_ptr tc) {
  ::TAO::Any_Dual_Impl_T<T>::insert_copy(any, T::_tao_any_destructor, tc, value);
}

template <class T>
void insert(::CORBA::Any &any, T *value, ::CORBA::TypeCode_ptr tc) {
  ::TAO::Any_Dual_Impl_T<T>::insert(any, T::_tao_any_destructor, tc, value);
}

template <class T>
bool extract(const ::CORBA::Any &any, const T *&value, ::CORBA::TypeCode_ptr tc) {
  return ::TAO::Any_Dual_Impl_T<T>::extract(any, T::_tao_any_destructor, tc, value);
}

template <class E>
void insert_enum(::CORBA::Any &any, E value, ::CORBA::TypeCode_ptr tc) {
  ::TAO::Any_Basic_Impl_T<E>::insert(any, tc, value);
}

template <class E>
bool extract_enum(const ::CORBA::Any &any, E &value, ::CORBA::TypeCode_ptr tc) {
  return ::TAO::Any_Basic_Impl_T<E>::extract(any, tc, value);
}

}  // namespace mapping
}  // namespace broker
