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

// The extraction to a non-constant pointer. The caller may change the value
// through it, so an Any that shares its holder with its copies first gets a
// copy of the value of its own (false, errno ENOMEM, without memory for it).
template <class T>
bool extract_writable(const ::CORBA::Any &any, T *&value, ::CORBA::TypeCode_ptr tc) {
  const T *held = nullptr;
  bool found = extract(any, held, tc);
  if (found && held != nullptr && any.impl()->shared()) {
    ::CORBA::Any &own = const_cast<::CORBA::Any &>(any);
    const ::TAO::Any_Impl *shared = own.impl();
    ::TAO::Any_Dual_Impl_T<T>::insert_copy(own, T::_tao_any_destructor, own._tao_get_typecode(),
                                           *held);
    found = own.impl() != shared && extract(any, held, tc);
    if (!found) held = nullptr;
  }
  value = const_cast<T *>(held);
  return found;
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
