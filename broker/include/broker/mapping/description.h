// The description of a structure or exception: its members in declaration
// order, each with its name, its pointer to member and the address of the
// TypeCode constant of its declared type. Descriptions are constant data; the
// CDR walk, the member-wise constructors and copies, and the TypeCode member
// tables are all derived from them.
//
// A module describes a type T with BROKER_DESCRIBE inside T's own namespace;
// the kit finds the description there by argument-dependent lookup, so the
// TypeCode constants of a description are named as they are in that
// namespace.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "broker/typecode_classes.h"

// The repository id of NAME in the module whose ids begin with PREFIX
// ("IDL:zOLTcommon/", "IDL:omg.org/CosNaming/").
#define BROKER_REPOSITORY_ID(PREFIX, NAME) PREFIX #NAME ":1.0"

namespace broker {
namespace mapping {

template <class S, class M>
struct Member {
  typedef M member_type;
  const char *name;
  M S::*ptr;
  ::CORBA::TypeCode_ptr const *type;
};

template <class S, class M>
constexpr Member<S, M> member(const char *name, M S::*ptr, ::CORBA::TypeCode_ptr const *type) {
  return {name, ptr, type};
}

typedef ::TAO::TypeCode::Struct_Field<char const *, ::CORBA::TypeCode_ptr const *> Field;

template <class Members, std::size_t... I>
constexpr std::array<Field, sizeof...(I)> fields_of(const Members &m, std::index_sequence<I...>) {
  return {{Field{std::get<I>(m).name, std::get<I>(m).type}...}};
}

// The members of T, from the _mapping_members overload that BROKER_DESCRIBE
// declares beside T, and the TypeCode member table made of them.
template <class T>
struct Description {
  static constexpr auto members = _mapping_members(static_cast<const T *>(nullptr));
  static constexpr auto fields = fields_of(
      members,
      std::make_index_sequence<std::tuple_size<std::remove_const_t<decltype(members)>>::value>());
};

template <class T>
using Members_of = std::remove_const_t<decltype(Description<T>::members)>;

}  // namespace mapping
}  // namespace broker

// One entry of a description: the member NAME and the TypeCode constant TC of
// its declared type (the alias's constant where it is declared with an alias).
#define BROKER_MEMBER(NAME, TC) ::broker::mapping::member(#NAME, &described::NAME, &TC)

// The description of structure or exception T, inside T's namespace.
#define BROKER_DESCRIBE(T, ...)                \
  constexpr auto _mapping_members(const T *) { \
    [[maybe_unused]] typedef T described;      \
    return std::make_tuple(__VA_ARGS__);       \
  }
