// The exported operations of one type, stamped at global scope in the type's
// source next to its description: each is a one-line forward to the generic
// code of cdr_codec.h and any_codec.h.
//
// A type of the module is three pieces, and no code of its own:
//  1. Its declaration, in session.h or model.h: ZOLTSM_TYPECODE(T); the form
//     of its kind (ZOLTSM_VALUE_SEQUENCE or ZOLTSM_STRING_SEQUENCE;
//     ZOLTSM_VARIABLE_STRUCT or ZOLTSM_FIXED_STRUCT before the struct and the
//     matching _MEMBERS line opening it; ZOLTSM_ENUMERATORS_T and ZOLTSM_ENUM;
//     ZOLTSM_EXCEPTION with ZOLTSM_EXCEPTION_MEMBERS and the member-wise
//     constructor); its global operators (ZOLTSM_VALUE_OPERATORS or
//     ZOLTSM_ENUM_OPERATORS); and, for a structure that sequences hold,
//     ZOLTSM_VALUE_SEQUENCE_TEMPLATE(extern, T) after it.
//  2. For a structure or exception, its description (ZOLTSM_DESCRIBE) in the
//     descriptions header of its part, which the registry and the sources of
//     its sequences include; then, in its part's source, one stamp below:
//     ZOLTSM_DEFINE_SEQUENCE, _VARIABLE_STRUCT, _FIXED_STRUCT, _ENUM or
//     _EXCEPTION (with ZOLTSM_VALUE_SEQUENCE_TEMPLATE(, T) for the element
//     template, and set_members in the member-wise constructor).
//  3. One line in the registry (src/session/registry.cpp), at its place in
//     the module's definition order.
// A member of a type from outside the module uses that type's CDR operators;
// if a sequence holds structures with such a member, give the type a
// Wire_Minimum (cdr_codec.h).
#pragma once

#include <cerrno>
#include <new>

#include "mapping/any_codec.h"
#include "mapping/cdr_codec.h"

namespace zOLTsm {
namespace detail {

// A new object by non-throwing allocation; null with errno = ENOMEM.
template <class T, class... A>
T *allocate(const A &...args) {
  T *p = new (std::nothrow) T(args...);
  if (p == nullptr) errno = ENOMEM;
  return p;
}

// Gives the number, boolean and enumeration members zero (the other members
// construct themselves), so that a default-constructed value can be copied.
template <class M>
void clear_number(M &m) {
  if constexpr (std::is_arithmetic<M>::value || std::is_enum<M>::value) m = M();
}

template <class S>
void clear_numbers(S &target) {
  std::apply([&](const auto &...m) { (clear_number(target.*(m.ptr)), ...); },
             Description<S>::members);
}

// Copies every member of the description from source to target, in order.
template <class S>
void copy_members(S &target, const S &source) {
  std::apply([&](const auto &...m) { ((target.*(m.ptr) = source.*(m.ptr)), ...); },
             Description<S>::members);
}

// Sets the members, in declaration order, from the given values.
template <class S, class... A>
void set_members(S &target, const A &...values) {
  static_assert(sizeof...(A) == std::tuple_size<Members_of<S>>::value, "one value per member");
  std::apply([&](const auto &...m) { ((target.*(m.ptr) = values), ...); }, Description<S>::members);
}

}  // namespace detail
}  // namespace zOLTsm

#define ZOLTSM_DEFINE_ANY_OPERATORS(T)                             \
  void operator<<=(::CORBA::Any &a, const ::zOLTsm::T &v) {        \
    ::zOLTsm::detail::insert_copy(a, v, ::zOLTsm::_tc_##T);        \
  }                                                                \
  void operator<<=(::CORBA::Any &a, ::zOLTsm::T *v) {              \
    ::zOLTsm::detail::insert(a, v, ::zOLTsm::_tc_##T);             \
  }                                                                \
  bool operator>>=(const ::CORBA::Any &a, const ::zOLTsm::T *&v) { \
    return ::zOLTsm::detail::extract(a, v, ::zOLTsm::_tc_##T);     \
  }                                                                \
  bool operator>>=(const ::CORBA::Any &a, ::zOLTsm::T *&v) {       \
    return a >>= const_cast<const ::zOLTsm::T *&>(v);              \
  }

// The disposal function of a structure, sequence or exception, its CDR
// operators by the given generic functions, and its Any operators.
#define ZOLTSM_DEFINE_VALUE_OPERATORS(T, WRITE, READ)                                           \
  void ::zOLTsm::T::_tao_any_destructor(void *p) { delete static_cast<T *>(p); }                \
  BROKER_NAMESPACE_BEGIN                                                                        \
  bool operator<<(TAO_OutputCDR &cdr, const ::zOLTsm::T &v) {                                   \
    return ::zOLTsm::detail::WRITE(cdr, v);                                                     \
  }                                                                                             \
  bool operator>>(TAO_InputCDR &cdr, ::zOLTsm::T &v) { return ::zOLTsm::detail::READ(cdr, v); } \
  ZOLTSM_DEFINE_ANY_OPERATORS(T)                                                                \
  BROKER_NAMESPACE_END

// A sequence class and its operators.
#define ZOLTSM_DEFINE_SEQUENCE(T)                                              \
  ::zOLTsm::T::T() {}                                                          \
  ::zOLTsm::T::T(::CORBA::ULong max) : sequence_base(max) {}                   \
  ::zOLTsm::T::T(::CORBA::ULong max, ::CORBA::ULong length, slot_type *buffer, \
                 ::CORBA::Boolean release)                                     \
      : sequence_base(max, length, buffer, release) {}                         \
  ::zOLTsm::T::T(const T &rhs) : sequence_base(rhs) {}                         \
  ::zOLTsm::T::~T() {}                                                         \
  ::zOLTsm::T & ::zOLTsm::T::operator=(const T &rhs) {                         \
    sequence_base::operator=(rhs);                                             \
    return *this;                                                              \
  }                                                                            \
  ZOLTSM_DEFINE_VALUE_OPERATORS(T, write_sequence, read_sequence)

#define ZOLTSM_DEFINE_OCTET_SEQUENCE(T) \
  ZOLTSM_DEFINE_SEQUENCE(T)             \
  ::zOLTsm::T::T(::CORBA::ULong length, const ACE_Message_Block *mb) : sequence_base(length, mb) {}

// A structure's operators; a variable-length one also gets its special members.
#define ZOLTSM_DEFINE_STRUCT_OPERATORS(T) \
  ZOLTSM_DEFINE_VALUE_OPERATORS(T, write_members, read_members)

#define ZOLTSM_DEFINE_VARIABLE_STRUCT(T)                       \
  ::zOLTsm::T::T() { ::zOLTsm::detail::clear_numbers(*this); } \
  ::zOLTsm::T::T(const T &) = default;                         \
  ::zOLTsm::T::~T() = default;                                 \
  ::zOLTsm::T & ::zOLTsm::T::operator=(const T &) = default;   \
  ZOLTSM_DEFINE_STRUCT_OPERATORS(T)

#define ZOLTSM_DEFINE_FIXED_STRUCT(T)                        \
  ::zOLTsm::T & ::zOLTsm::T::operator=(const T &) = default; \
  ZOLTSM_DEFINE_STRUCT_OPERATORS(T)

// An enumeration's operators.
#define ZOLTSM_DEFINE_ENUM(E)                                       \
  BROKER_NAMESPACE_BEGIN                                            \
  bool operator<<(TAO_OutputCDR &cdr, ::zOLTsm::E v) {              \
    return ::zOLTsm::detail::Codec<::zOLTsm::E>::write(cdr, v);     \
  }                                                                 \
  bool operator>>(TAO_InputCDR &cdr, ::zOLTsm::E &v) {              \
    return ::zOLTsm::detail::Codec<::zOLTsm::E>::read(cdr, v);      \
  }                                                                 \
  void operator<<=(::CORBA::Any &a, ::zOLTsm::E v) {                \
    ::zOLTsm::detail::insert_enum(a, v, ::zOLTsm::_tc_##E);         \
  }                                                                 \
  bool operator>>=(const ::CORBA::Any &a, ::zOLTsm::E &v) {         \
    return ::zOLTsm::detail::extract_enum(a, v, ::zOLTsm::_tc_##E); \
  }                                                                 \
  BROKER_NAMESPACE_END

// An exception's operations and operators (its member-wise constructor is
// written beside it with set_members).
#define ZOLTSM_DEFINE_EXCEPTION(X)                                                             \
  ::zOLTsm::X::X() : ::CORBA::UserException(ZOLTSM_REPOSITORY_ID(X), #X) {                     \
    ::zOLTsm::detail::clear_numbers(*this);                                                    \
  }                                                                                            \
  ::zOLTsm::X::X(const X &source) : ::CORBA::UserException(source._rep_id(), source._name()) { \
    ::zOLTsm::detail::copy_members(*this, source);                                             \
  }                                                                                            \
  ::zOLTsm::X::~X() {}                                                                         \
  ::zOLTsm::X & ::zOLTsm::X::operator=(const X &source) {                                      \
    ::CORBA::UserException::operator=(source);                                                 \
    ::zOLTsm::detail::copy_members(*this, source);                                             \
    return *this;                                                                              \
  }                                                                                            \
  ::zOLTsm::X * ::zOLTsm::X::_downcast(::CORBA::Exception *e) { return dynamic_cast<X *>(e); } \
  const ::zOLTsm::X * ::zOLTsm::X::_downcast(const ::CORBA::Exception *e) {                    \
    return dynamic_cast<const X *>(e);                                                         \
  }                                                                                            \
  ::CORBA::Exception * ::zOLTsm::X::_alloc() { return ::zOLTsm::detail::allocate<X>(); }       \
  void ::zOLTsm::X::_raise() const { throw *this; }                                            \
  ::CORBA::Exception * ::zOLTsm::X::_tao_duplicate() const {                                   \
    return ::zOLTsm::detail::allocate<X>(*this);                                               \
  }                                                                                            \
  void ::zOLTsm::X::_tao_encode(TAO_OutputCDR &cdr) const {                                    \
    if (!(cdr << *this)) throw ::CORBA::MARSHAL();                                             \
  }                                                                                            \
  void ::zOLTsm::X::_tao_decode(TAO_InputCDR &cdr) {                                           \
    if (!(cdr >> *this)) throw ::CORBA::MARSHAL();                                             \
  }                                                                                            \
  ::CORBA::TypeCode_ptr zOLTsm::X::_tao_type() const { return ::zOLTsm::_tc_##X; }             \
  ZOLTSM_DEFINE_VALUE_OPERATORS(X, write_exception, read_members)
