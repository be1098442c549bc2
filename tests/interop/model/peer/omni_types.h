// omniORB's side of every type of the module: one table, generated from
// types.def, that encodes, decodes, compares and moves through an Any the
// canonical value of a type named at run time. Used by the peer program, its
// self-test and the benchmark twin.

#ifndef SM_INTEROP_MODEL_PEER_OMNI_TYPES_H
#define SM_INTEROP_MODEL_PEER_OMNI_TYPES_H

#include <SMCommon.hh>

#include <cstring>
#include <string>
#include <type_traits>

// omniORB holds wide strings as UTF-16 units, one wchar_t each.
#define MODEL_VALUES_WIDE_UTF16_UNITS
#include "values.h"

#include "kinds.h"

namespace omni_types {

using model_kinds::Fill;
using model_kinds::Holder;
using model_kinds::Kind;
using model_kinds::Same;

// CDR, the way omniORB's own operators write it. An exception is preceded by
// its repository id, as a user exception's reply body is.
template <Kind K, class T, class H>
void Marshal(const H &v, cdrStream &s, const char *repository_id) {
  if constexpr (K == Kind::kInterface) {
    T::_marshalObjRef(v.in(), s);
  } else if constexpr (std::is_same<H, CORBA::String_var>::value) {
    s.marshalString(v.in());
  } else {
    if constexpr (K == Kind::kException) s.marshalString(repository_id);
    v >>= s;
  }
}

// Reads a value; a wrong repository id of an exception is reported in `why`.
template <Kind K, class T, class H>
bool Unmarshal(H &v, cdrStream &s, const char *repository_id, std::string *why) {
  if constexpr (K == Kind::kInterface) {
    v = T::_unmarshalObjRef(s);
  } else if constexpr (std::is_same<H, CORBA::String_var>::value) {
    v = s.unmarshalString();
  } else {
    if constexpr (K == Kind::kException) {
      CORBA::String_var id = s.unmarshalString();
      if (std::strcmp(id.in(), repository_id) != 0) {
        *why = "the exception's repository id differs";
        return false;
      }
    }
    v <<= s;
  }
  return true;
}

// The typed Any operators of the mapping: by value for enumerations and basic
// types, by constant pointer for the constructed types, as a plain reference
// for interfaces. Aliases of basic types get their own TypeCode.
template <Kind K, class T, class H>
void Insert(CORBA::Any &a, const H &v, CORBA::TypeCode_ptr tc) {
  if constexpr (K == Kind::kInterface) {
    a <<= v.in();
  } else if constexpr (std::is_same<H, CORBA::String_var>::value) {
    a <<= v.in();
  } else {
    a <<= v;
  }
  if constexpr (K == Kind::kAlias) a.type(tc);
}

template <Kind K, class T, class H>
bool Extract(const CORBA::Any &a, H &v) {
  if constexpr (K == Kind::kInterface) {
    typename T::_ptr_type p = nullptr;
    if (!(a >>= p)) return false;
    v = T::_duplicate(p);
  } else if constexpr (std::is_same<H, CORBA::String_var>::value) {
    const char *p = nullptr;
    if (!(a >>= p)) return false;
    v = p;
  } else if constexpr (K == Kind::kAlias || K == Kind::kEnum) {
    if (!(a >>= v)) return false;
  } else {
    const T *p = nullptr;
    if (!(a >>= p)) return false;
    v = *p;
  }
  return true;
}

// One type: its name, its TypeCode constant (by address: the constants of the
// generated code are set during static initialisation) and its operations.
struct Entry {
  const char *name;
  Kind kind;
  const CORBA::TypeCode_ptr *tc;
  // Writes the canonical value of `variant`.
  void (*encode)(unsigned variant, cdrStream &out);
  // Reads one value from `in` and compares it with the canonical value of
  // `variant`. Throws what omniORB throws for undecodable input.
  bool (*decode_equals)(unsigned variant, cdrStream &in, std::string *why);
  void (*value)(unsigned variant, CORBA::Any &out);
  // Extracts `in` with the typed operator and re-inserts it into `out`.
  bool (*echo)(const CORBA::Any &in, CORBA::Any &out);
  // Extracts `in` with the typed operator and compares with `variant`'s value.
  bool (*any_equals)(const CORBA::Any &in, unsigned variant, std::string *why);
};

template <Kind K, class T>
struct Ops {
  using H = typename Holder<K, T>::type;

  static const char *Id(const CORBA::TypeCode_ptr *tc) { return (*tc)->id(); }

  template <const CORBA::TypeCode_ptr *TC>
  static void Encode(unsigned variant, cdrStream &out) {
    H v;
    Fill<K>(v, variant);
    Marshal<K, T>(v, out, Id(TC));
  }
  template <const CORBA::TypeCode_ptr *TC>
  static bool DecodeEquals(unsigned variant, cdrStream &in, std::string *why) {
    H expected, got;
    Fill<K>(expected, variant);
    return Unmarshal<K, T>(got, in, Id(TC), why) && Same<K>(got, expected, why);
  }
  template <const CORBA::TypeCode_ptr *TC>
  static void Value(unsigned variant, CORBA::Any &out) {
    H v;
    Fill<K>(v, variant);
    Insert<K, T>(out, v, *TC);
  }
  template <const CORBA::TypeCode_ptr *TC>
  static bool Echo(const CORBA::Any &in, CORBA::Any &out) {
    H v;
    if (!Extract<K, T>(in, v)) return false;
    Insert<K, T>(out, v, *TC);
    return true;
  }
  static bool AnyEquals(const CORBA::Any &in, unsigned variant, std::string *why) {
    H expected, got;
    Fill<K>(expected, variant);
    if (!Extract<K, T>(in, got)) {
      *why = "the typed extraction failed";
      return false;
    }
    return Same<K>(got, expected, why);
  }

  template <const CORBA::TypeCode_ptr *TC>
  static constexpr Entry Row(const char *name) {
    return {name, K, TC, &Encode<TC>, &DecodeEquals<TC>, &Value<TC>, &Echo<TC>, &AnyEquals};
  }
};

#define SM_ROW(kind, name) Ops<Kind::kind, ::zOLTsm::name>::Row<&::zOLTsm::_tc_##name>(#name),
inline constexpr Entry kTypes[] = {
#include "type_rows.def"
};

inline constexpr std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// Moving encodings in and out of memory streams, which count alignment from
// their first byte (offset 0, as a fresh CDR stream of any ORB does).
inline void Load(cdrMemoryStream &stream, const CORBA::Octet *bytes, CORBA::ULong length) {
  stream.put_octet_array(bytes, static_cast<int>(length));
}

template <class OctetSequence>
OctetSequence *Contents(const cdrMemoryStream &stream) {
  const CORBA::ULong size = stream.bufSize();
  OctetSequence *bytes = new OctetSequence(size);
  bytes->length(size);
  if (size != 0) std::memcpy(bytes->get_buffer(), stream.bufPtr(), size);
  return bytes;
}

// The entry of a type, or null for a name that is not one of the module's.
inline const Entry *Find(const char *name) {
  for (const Entry &e : kTypes) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

}  // namespace omni_types

#endif
