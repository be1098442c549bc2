// What both mappings' tables of the module's types share: the kinds of
// types.def, what holds a value of each kind, its canonical value and the
// comparison. Mapping-neutral like values.h (include that first); the tables
// themselves are peer/omni_types.h and ours_types.h, each built by including
// type_rows.def.

#ifndef SM_INTEROP_MODEL_KINDS_H
#define SM_INTEROP_MODEL_KINDS_H

#include <string>
#include <type_traits>

namespace model_kinds {

enum class Kind { kAlias, kSequence, kEnum, kStruct, kException, kInterface };

// What holds a value of a type: the type itself, except for strings (aliases
// of string) and object references.
template <Kind K, class T>
struct Holder {
  using type = std::conditional_t<std::is_same<T, char *>::value, CORBA::String_var, T>;
};
template <class T>
struct Holder<Kind::kInterface, T> {
  using type = typename T::_var_type;
};

// The canonical value of `variant`.
template <Kind K, class H>
void Fill(H &v, unsigned variant) {
  if constexpr (K != Kind::kInterface) model_values::fill(v, variant);  // references stay nil
}

template <Kind K, class H>
bool Same(const H &a, const H &b, std::string *why) {
  if constexpr (K == Kind::kInterface) {
    if (CORBA::is_nil(a.in()) == CORBA::is_nil(b.in())) return true;
    *why = "references differ in being nil";
    return false;
  } else {
    return model_values::equal(a, b, why);
  }
}

}  // namespace model_kinds

#endif
