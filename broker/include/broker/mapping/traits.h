// How a module's member-wise constructors take each member: numbers,
// booleans and enumerations by value, strings as their characters, every
// other type by constant reference.
#pragma once

#include <type_traits>

#include "broker/string.h"

namespace broker {
namespace mapping {

template <class M, class = void>
struct In_arg_of {
  typedef const M &type;
};
template <class M>
struct In_arg_of<M, std::enable_if_t<std::is_arithmetic<M>::value || std::is_enum<M>::value>> {
  typedef M type;
};
template <class charT>
struct In_arg_of<::TAO::String_Manager_T<charT>> {
  typedef const charT *type;
};

template <class M>
using In_arg = typename In_arg_of<M>::type;

}  // namespace mapping
}  // namespace broker
