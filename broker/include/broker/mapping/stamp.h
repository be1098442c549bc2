// The exported operations of one type, stamped at global scope in the type's
// source next to its description: each is a one-line forward to the generic
// code of cdr_codec.h and any_codec.h. NS is the module's namespace (its
// types and _tc_ constants live there), PREFIX begins its repository ids.
//
// A type is three pieces, and no code of its own:
//  1. Its declaration (declare.h): its TypeCode constant; the form of its
//     kind; its global operators; and, for a structure that sequences hold,
//     BROKER_VALUE_SEQUENCE_TEMPLATE(extern, T) after it.
//  2. For a structure or exception, its description (BROKER_DESCRIBE), which
//     the registry and the sources of its sequences include; then one stamp
//     below: BROKER_DEFINE_SEQUENCE, _VARIABLE_STRUCT, _FIXED_STRUCT, _ENUM or
//     _EXCEPTION (with BROKER_VALUE_SEQUENCE_TEMPLATE(, T) for the element
//     template, and set_members in an exception's member-wise constructor).
//  3. One line in the module's registry (registry.h), at its place in the
//     module's definition order.
// A member of a type from outside the kit's forms uses that type's CDR
// operators; if a sequence holds structures with such a member, give the type
// a Wire_Minimum (cdr_codec.h).
#pragma once

#include <cerrno>
#include <new>

#include "broker/mapping/any_codec.h"
#include "broker/mapping/cdr_codec.h"
#include "broker/mapping/declare.h"

namespace broker {
namespace mapping {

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

}  // namespace mapping
}  // namespace broker

#define BROKER_DEFINE_ANY_OPERATORS(NS, T)                           \
  void operator<<=(::CORBA::Any &a, const ::NS::T &v) {              \
    ::broker::mapping::insert_copy(a, v, ::NS::_tc_##T);             \
  }                                                                  \
  void operator<<=(::CORBA::Any &a, ::NS::T *v) {                    \
    ::broker::mapping::insert(a, v, ::NS::_tc_##T);                  \
  }                                                                  \
  bool operator>>=(const ::CORBA::Any &a, const ::NS::T *&v) {       \
    return ::broker::mapping::extract(a, v, ::NS::_tc_##T);          \
  }                                                                  \
  bool operator>>=(const ::CORBA::Any &a, ::NS::T *&v) {             \
    return ::broker::mapping::extract_writable(a, v, ::NS::_tc_##T); \
  }

// The disposal function of a structure, sequence or exception, its CDR
// operators by the given generic functions, and its Any operators.
#define BROKER_DEFINE_VALUE_OPERATORS(NS, T, WRITE, READ)                                    \
  void ::NS::T::_tao_any_destructor(void *p) { delete static_cast<T *>(p); }                 \
  BROKER_NAMESPACE_BEGIN                                                                     \
  bool operator<<(TAO_OutputCDR &cdr, const ::NS::T &v) {                                    \
    return ::broker::mapping::WRITE(cdr, v);                                                 \
  }                                                                                          \
  bool operator>>(TAO_InputCDR &cdr, ::NS::T &v) { return ::broker::mapping::READ(cdr, v); } \
  BROKER_DEFINE_ANY_OPERATORS(NS, T)                                                         \
  BROKER_NAMESPACE_END

// A sequence class and its operators.
#define BROKER_DEFINE_SEQUENCE(NS, T)                                      \
  ::NS::T::T() {}                                                          \
  ::NS::T::T(::CORBA::ULong max) : sequence_base(max) {}                   \
  ::NS::T::T(::CORBA::ULong max, ::CORBA::ULong length, slot_type *buffer, \
             ::CORBA::Boolean release)                                     \
      : sequence_base(max, length, buffer, release) {}                     \
  ::NS::T::T(const T &rhs) : sequence_base(rhs) {}                         \
  ::NS::T::~T() {}                                                         \
  ::NS::T & ::NS::T::operator=(const T &rhs) {                             \
    sequence_base::operator=(rhs);                                         \
    return *this;                                                          \
  }                                                                        \
  BROKER_DEFINE_VALUE_OPERATORS(NS, T, write_sequence, read_sequence)

#define BROKER_DEFINE_OCTET_SEQUENCE(NS, T) \
  BROKER_DEFINE_SEQUENCE(NS, T)             \
  ::NS::T::T(::CORBA::ULong length, const ACE_Message_Block *mb) : sequence_base(length, mb) {}

// A structure's operators; a variable-length one also gets its special members.
#define BROKER_DEFINE_STRUCT_OPERATORS(NS, T) \
  BROKER_DEFINE_VALUE_OPERATORS(NS, T, write_members, read_members)

#define BROKER_DEFINE_VARIABLE_STRUCT(NS, T)                \
  ::NS::T::T() { ::broker::mapping::clear_numbers(*this); } \
  ::NS::T::T(const T &) = default;                          \
  ::NS::T::~T() = default;                                  \
  ::NS::T & ::NS::T::operator=(const T &) = default;        \
  BROKER_DEFINE_STRUCT_OPERATORS(NS, T)

#define BROKER_DEFINE_FIXED_STRUCT(NS, T)            \
  ::NS::T & ::NS::T::operator=(const T &) = default; \
  BROKER_DEFINE_STRUCT_OPERATORS(NS, T)

// An enumeration's operators.
#define BROKER_DEFINE_ENUM(NS, E)                                \
  BROKER_NAMESPACE_BEGIN                                         \
  bool operator<<(TAO_OutputCDR &cdr, ::NS::E v) {               \
    return ::broker::mapping::Codec<::NS::E>::write(cdr, v);     \
  }                                                              \
  bool operator>>(TAO_InputCDR &cdr, ::NS::E &v) {               \
    return ::broker::mapping::Codec<::NS::E>::read(cdr, v);      \
  }                                                              \
  void operator<<=(::CORBA::Any &a, ::NS::E v) {                 \
    ::broker::mapping::insert_enum(a, v, ::NS::_tc_##E);         \
  }                                                              \
  bool operator>>=(const ::CORBA::Any &a, ::NS::E &v) {          \
    return ::broker::mapping::extract_enum(a, v, ::NS::_tc_##E); \
  }                                                              \
  BROKER_NAMESPACE_END

// An exception's operations and operators (its member-wise constructor is
// written beside it with set_members).
#define BROKER_DEFINE_EXCEPTION(NS, PREFIX, X)                                             \
  ::NS::X::X() : ::CORBA::UserException(BROKER_REPOSITORY_ID(PREFIX, X), #X) {             \
    ::broker::mapping::clear_numbers(*this);                                               \
  }                                                                                        \
  ::NS::X::X(const X &source) : ::CORBA::UserException(source._rep_id(), source._name()) { \
    ::broker::mapping::copy_members(*this, source);                                        \
  }                                                                                        \
  ::NS::X::~X() {}                                                                         \
  ::NS::X & ::NS::X::operator=(const X &source) {                                          \
    ::CORBA::UserException::operator=(source);                                             \
    ::broker::mapping::copy_members(*this, source);                                        \
    return *this;                                                                          \
  }                                                                                        \
  ::NS::X * ::NS::X::_downcast(::CORBA::Exception *e) { return dynamic_cast<X *>(e); }     \
  const ::NS::X * ::NS::X::_downcast(const ::CORBA::Exception *e) {                        \
    return dynamic_cast<const X *>(e);                                                     \
  }                                                                                        \
  ::CORBA::Exception * ::NS::X::_alloc() { return ::broker::mapping::allocate<X>(); }      \
  void ::NS::X::_raise() const { throw *this; }                                            \
  ::CORBA::Exception * ::NS::X::_tao_duplicate() const {                                   \
    return ::broker::mapping::allocate<X>(*this);                                          \
  }                                                                                        \
  void ::NS::X::_tao_encode(TAO_OutputCDR &cdr) const {                                    \
    if (!(cdr << *this)) throw ::CORBA::MARSHAL();                                         \
  }                                                                                        \
  void ::NS::X::_tao_decode(TAO_InputCDR &cdr) {                                           \
    if (!(cdr >> *this)) throw ::CORBA::MARSHAL();                                         \
  }                                                                                        \
  auto ::NS::X::_tao_type() const -> ::CORBA::TypeCode_ptr { return ::NS::_tc_##X; }       \
  BROKER_DEFINE_VALUE_OPERATORS(NS, X, write_exception, read_members)

// An exception's member-wise constructor, from its run of members.
#define BROKER_DEFINE_EXCEPTION_CONSTRUCTOR(NS, X, MEMBERS)                \
  ::NS::X::X(BROKER_LIST(PARAMETER, MEMBERS)) : X() {                      \
    ::broker::mapping::set_members(*this, BROKER_LIST(ARGUMENT, MEMBERS)); \
  }
