// Our mapping's side of every type of the module: one table, generated from
// types.def, that encodes, decodes, compares and moves through an Any the
// canonical value of each type, the twin of peer/omni_types.h. Used by the
// interop test against the model peer and by the decoders' fault test.
// Include the library's headers and tests/unit/module/support/wire.h first.

#ifndef SM_INTEROP_MODEL_OURS_TYPES_H
#define SM_INTEROP_MODEL_OURS_TYPES_H

#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>

#include "values.h"

#include "kinds.h"

namespace ours_types {

using wire::Bytes;

using model_kinds::Fill;
using model_kinds::Holder;
using model_kinds::Kind;
using model_kinds::Same;

// Whether a value holds a wide string anywhere. Canonical sequences have
// elements, so the first element stands for all.
template <class T>
bool HasWide(const T &v) {
  using P = model_values::detail::Plain<T>;
  if constexpr (model_values::detail::kIsSequence<P>) {
    return v.length() != 0 && HasWide(v[0]);
  } else if constexpr (model_values::detail::kIsWideString<P>) {
    return true;
  } else if constexpr (model_values::Description<P>::described) {
    bool wide = false;
    model_values::Description<P>::each(
        v, v, [&](const char *, const auto &member, const auto &) { wide |= HasWide(member); });
    return wide;
  } else {
    return false;
  }
}

struct Row {
  const char *name;
  Kind kind;
  CORBA::TypeCode_ptr const *tc;
  // Our little-endian encoding of the canonical value of `variant`, as our
  // operators write it (an exception: its repository id, then the members);
  // empty if the encoder failed.
  Bytes (*encode)(unsigned variant);
  // Decodes one value from the rest of `cdr` (all of it) into a fresh value.
  bool (*decodes)(TAO_InputCDR &cdr);
  // Decodes one value from all of `cdr` and encodes it again into `out`.
  bool (*reencode)(TAO_InputCDR &cdr, Bytes &out);
  // Decodes exactly `bytes` and compares with the value of `variant`.
  bool (*decode_equals)(const Bytes &bytes, unsigned variant, std::string *why);
  void (*insert)(unsigned variant, CORBA::Any &any);
  // Our typed extraction, compared with the value of `variant`.
  bool (*extract_equals)(const CORBA::Any &any, unsigned variant, std::string *why);
  bool (*has_wide)();
};

// Test names are enough; the default would dump the row's bytes.
inline void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

template <Kind K, class T>
struct Ops {
  using H = typename Holder<K, T>::type;
  static constexpr bool kString = std::is_same<H, CORBA::String_var>::value;

  static Bytes Encode(unsigned variant) {
    H v;
    Fill<K>(v, variant);
    return Write(v);
  }

  static Bytes Write(const H &v) {
    wire::Output out;
    bool written;
    if constexpr (K == Kind::kInterface) {
      written = out.cdr() << v.in();
    } else if constexpr (kString) {
      written = out.cdr().write_string(v.in());
    } else {
      written = broker::detail::write_value(out.cdr(), v);
    }
    return written ? out.bytes() : Bytes();
  }

  // Reads one value, the way a stub of ours reads it; the exception's
  // repository id must be the type's.
  template <CORBA::TypeCode_ptr const *TC>
  static bool Read(TAO_InputCDR &cdr, H &v) {
    if constexpr (K == Kind::kInterface) {
      return cdr >> v.out();
    } else if constexpr (kString) {
      return cdr.read_string(v.out());
    } else if constexpr (K == Kind::kException) {
      CORBA::String_var id;
      return cdr.read_string(id.out()) && std::strcmp(id.in(), (*TC)->id()) == 0 && cdr >> v;
    } else {
      return broker::detail::read_value(cdr, v);
    }
  }

  template <CORBA::TypeCode_ptr const *TC>
  static bool Decodes(TAO_InputCDR &cdr) {
    H v;
    return Read<TC>(cdr, v) && cdr.length() == 0;
  }

  // Decodes one value from all of cdr and encodes it again into out.
  template <CORBA::TypeCode_ptr const *TC>
  static bool Reencode(TAO_InputCDR &cdr, Bytes &out) {
    H v;
    if (!Read<TC>(cdr, v) || cdr.length() != 0) return false;
    out = Write(v);
    return true;
  }

  template <CORBA::TypeCode_ptr const *TC>
  static bool DecodeEquals(const Bytes &bytes, unsigned variant, std::string *why) {
    wire::Input in(bytes);
    H got, expected;
    if (!Read<TC>(in.cdr(), got)) {
      *why = "cannot decode";
      return false;
    }
    if (in.cdr().length() != 0) {
      *why = std::to_string(in.cdr().length()) + " bytes left";
      return false;
    }
    Fill<K>(expected, variant);
    return Same<K>(got, expected, why);
  }

  template <CORBA::TypeCode_ptr const *TC>
  static void Insert(unsigned variant, CORBA::Any &any) {
    H v;
    Fill<K>(v, variant);
    if constexpr (K == Kind::kInterface || kString) {
      any <<= v.in();
    } else {
      any <<= v;
    }
    // An alias travels with the basic type's operators and its own TypeCode.
    if constexpr (K == Kind::kAlias) any.type(*TC);
  }

  static bool ExtractEquals(const CORBA::Any &any, unsigned variant, std::string *why) {
    H got, expected;
    Fill<K>(expected, variant);
    bool extracted;
    if constexpr (K == Kind::kInterface) {
      typename T::_ptr_type p = nullptr;  // still the Any's
      extracted = any >>= p;
      got = T::_duplicate(p);
    } else if constexpr (kString) {
      const char *p = nullptr;
      extracted = any >>= p;
      if (extracted) got = p;
    } else if constexpr (K == Kind::kAlias || K == Kind::kEnum) {
      extracted = any >>= got;
    } else {
      const T *p = nullptr;
      extracted = any >>= p;
      if (extracted) return Same<K>(*p, expected, why);
    }
    if (!extracted) {
      *why = "the typed extraction failed";
      return false;
    }
    return Same<K>(got, expected, why);
  }

  static bool Wide() {
    H v;
    Fill<K>(v, 1);
    return HasWide(v);
  }

  template <CORBA::TypeCode_ptr const *TC>
  static constexpr Row Make(const char *name) {
    return {name,
            K,
            TC,
            &Encode,
            &Decodes<TC>,
            &Reencode<TC>,
            &DecodeEquals<TC>,
            &Insert<TC>,
            &ExtractEquals,
            &Wide};
  }
};

#define SM_ROW(kind, name) Ops<Kind::kind, ::zOLTsm::name>::Make<&::zOLTsm::_tc_##name>(#name),
inline const Row kRows[] = {
#include "type_rows.def"
};

}  // namespace ours_types

#endif
