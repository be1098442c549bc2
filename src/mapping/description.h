// The description of a structure or exception: its members in declaration
// order, each with its name, its pointer to member and the address of the
// TypeCode constant of its declared type. Descriptions are constant data; the
// CDR walk, the member-wise constructors and copies, and the TypeCode member
// tables are all derived from them.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "broker/typecode_classes.h"
#include "zOLTsm/mapping.h"

#define ZOLTSM_REPOSITORY_ID(NAME) "IDL:zOLTsm/" #NAME ":1.0"

namespace zOLTsm {
namespace detail {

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

// Specialised, for each structure and exception, by ZOLTSM_DESCRIBE.
template <class T>
struct Description;

typedef ::TAO::TypeCode::Struct_Field<char const *, ::CORBA::TypeCode_ptr const *> Field;

template <class Members, std::size_t... I>
constexpr std::array<Field, sizeof...(I)> fields_of(const Members &m, std::index_sequence<I...>) {
  return {{Field{std::get<I>(m).name, std::get<I>(m).type}...}};
}

template <class T>
using Members_of = std::remove_const_t<decltype(Description<T>::members)>;

}  // namespace detail
}  // namespace zOLTsm

// One entry of a description: the member NAME and the TypeCode constant TC of
// its declared type (the alias's constant where it is declared with an alias).
#define ZOLTSM_MEMBER(NAME, TC) ::zOLTsm::detail::member(#NAME, &described::NAME, &TC)

// The description of structure or exception zOLTsm::T (at global scope).
#define ZOLTSM_DESCRIBE(T, ...)                                                                    \
  namespace zOLTsm {                                                                               \
  namespace detail {                                                                               \
  template <>                                                                                      \
  struct Description<T> {                                                                          \
    typedef T described;                                                                           \
    static constexpr auto members = std::make_tuple(__VA_ARGS__);                                  \
    static constexpr auto fields =                                                                 \
        fields_of(members, std::make_index_sequence<std::tuple_size<decltype(members)>::value>()); \
  };                                                                                               \
  }                                                                                                \
  }
