// CORBA::TypeCode: the run-time description of an IDL type, its kinds, its
// reference handling and its CDR encoding.
#pragma once

#include <new>
#include <utility>

#include "broker/basic_types.h"
#include "broker/cdr.h"
#include "broker/exception.h"
#include "broker/ref_var.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {

enum TCKind {
  tk_null = 0,
  tk_void,
  tk_short,
  tk_long,
  tk_ushort,
  tk_ulong,
  tk_float,
  tk_double,
  tk_boolean,
  tk_char,
  tk_octet,
  tk_any,
  tk_TypeCode,
  tk_Principal,
  tk_objref,
  tk_struct,
  tk_union,
  tk_enum,
  tk_string,
  tk_sequence,
  tk_array,
  tk_alias,
  tk_except,
  tk_longlong,
  tk_ulonglong,
  tk_longdouble,
  tk_wchar,
  tk_wstring,
  tk_fixed,
  tk_value,
  tk_value_box,
  tk_native,
  tk_abstract_interface,
  tk_local_interface,
  tk_component,
  tk_home,
  tk_event
};

}  // namespace CORBA

namespace broker {
namespace detail {

// True when values of a and b are encoded alike: the same kinds, lengths,
// contents and members (enumerators aside), aliases looked through,
// whatever their ids and names. Equivalent TypeCodes with the same
// repository id may still differ here, when a peer describes the type
// otherwise.
BROKER_EXPORT bool same_encoding(CORBA::TypeCode_ptr a, CORBA::TypeCode_ptr b);

// A user exception without members whose repository id and name are fixed by
// its class E (E::_tao_repository_id(), E::_tao_local_name(), E::_tao_typecode()).
template <typename E>
class BROKER_EXPORT Memberless_User_Exception : public CORBA::UserException {
 public:
  Memberless_User_Exception()
      : CORBA::UserException(E::_tao_repository_id(), E::_tao_local_name()) {}

  void _raise() const override { throw static_cast<const E &>(*this); }
  CORBA::TypeCode_ptr _tao_type() const override { return E::_tao_typecode(); }
  // Writes the repository id; there is nothing else to read or write.
  void _tao_encode(TAO_OutputCDR &cdr) const override {
    if (!cdr.write_string(_rep_id())) throw CORBA::MARSHAL();
  }
  void _tao_decode(TAO_InputCDR &) override {}
  CORBA::Exception *_tao_duplicate() const override {
    return new (std::nothrow) E(static_cast<const E &>(*this));
  }

  static E *_downcast(CORBA::Exception *e) { return dynamic_cast<E *>(e); }
  static const E *_downcast(const CORBA::Exception *e) { return dynamic_cast<const E *>(e); }
};

// Pseudo objects (TypeCode, ...) are duplicated by T::_duplicate and given
// back with the release() of their namespace.
template <typename T>
void release_pseudo(T *p) {
  release(p);
}

template <typename T>
struct Pseudo_Traits {
  static T *duplicate(T *p) { return T::_duplicate(p); }
  static void release(T *p) { release_pseudo(p); }
  static T *nil() { return nullptr; }
};

// Owns one reference to a pseudo object.
template <typename T>
using Pseudo_Var = TAO::Objref_Var_T<T, Pseudo_Traits<T>>;

}  // namespace detail
}  // namespace broker

namespace CORBA {

// Every TypeCode answers the operations through a few accessors that its
// class provides; equality, equivalence and the CDR encoding are written once
// on top of them. Operations that return a TypeCode return a new reference.
class BROKER_EXPORT TypeCode {
 public:
  class BROKER_EXPORT BadKind : public broker::detail::Memberless_User_Exception<BadKind> {
   public:
    static const char *_tao_repository_id() { return "IDL:omg.org/CORBA/TypeCode/BadKind:1.0"; }
    static const char *_tao_local_name() { return "BadKind"; }
    static TypeCode_ptr _tao_typecode();
  };
  class BROKER_EXPORT Bounds : public broker::detail::Memberless_User_Exception<Bounds> {
   public:
    static const char *_tao_repository_id() { return "IDL:omg.org/CORBA/TypeCode/Bounds:1.0"; }
    static const char *_tao_local_name() { return "Bounds"; }
    static TypeCode_ptr _tao_typecode();
  };

  TCKind kind() const { return kind_; }
  Boolean equal(TypeCode_ptr tc) const;
  Boolean equivalent(TypeCode_ptr tc) const;
  // The same type with every name and member name emptied; aliases stay.
  TypeCode_ptr get_compact_typecode() const;

  const char *id() const;                   // objref, struct, union, enum, alias, except, ...
  const char *name() const;                 // as id
  ULong member_count() const;               // struct, union, enum, except
  const char *member_name(ULong i) const;   // as member_count
  TypeCode_ptr member_type(ULong i) const;  // struct, union, except
  TypeCode_ptr content_type() const;        // sequence, array, alias, value box
  ULong length() const;                     // string, wstring, sequence, array (0: unbounded)

  static TypeCode_ptr _duplicate(TypeCode_ptr tc);
  static TypeCode_ptr _nil() { return nullptr; }
  static void _tao_any_destructor(void *p);

  // Reference counting; the static TypeCodes ignore both.
  virtual void tao_duplicate() = 0;
  virtual void tao_release() = 0;

  virtual ~TypeCode();

  // The accessors behind the operations above, called only for the kinds to
  // which they apply and, for members, with an index below member_count_i().
  // Returned TypeCodes are borrowed.
  virtual const char *id_i() const { return ""; }
  virtual const char *name_i() const { return ""; }
  virtual ULong member_count_i() const { return 0; }
  virtual const char *member_name_i(ULong) const { return ""; }
  virtual TypeCode_ptr member_type_i(ULong) const { return nullptr; }
  virtual TypeCode_ptr content_type_i() const { return nullptr; }
  virtual ULong length_i() const { return 0; }

 protected:
  constexpr explicit TypeCode(TCKind kind) : kind_(kind) {}
  TypeCode(const TypeCode &) = delete;
  TypeCode &operator=(const TypeCode &) = delete;

 private:
  TCKind kind_;
};

typedef broker::detail::Pseudo_Var<TypeCode> TypeCode_var;

inline Boolean is_nil(TypeCode_ptr tc) { return tc == nullptr; }
BROKER_EXPORT void release(TypeCode_ptr tc);

extern BROKER_EXPORT TypeCode_ptr const _tc_null;
extern BROKER_EXPORT TypeCode_ptr const _tc_void;
extern BROKER_EXPORT TypeCode_ptr const _tc_short;
extern BROKER_EXPORT TypeCode_ptr const _tc_long;
extern BROKER_EXPORT TypeCode_ptr const _tc_ushort;
extern BROKER_EXPORT TypeCode_ptr const _tc_ulong;
extern BROKER_EXPORT TypeCode_ptr const _tc_longlong;
extern BROKER_EXPORT TypeCode_ptr const _tc_ulonglong;
extern BROKER_EXPORT TypeCode_ptr const _tc_float;
extern BROKER_EXPORT TypeCode_ptr const _tc_double;
extern BROKER_EXPORT TypeCode_ptr const _tc_boolean;
extern BROKER_EXPORT TypeCode_ptr const _tc_char;
extern BROKER_EXPORT TypeCode_ptr const _tc_wchar;
extern BROKER_EXPORT TypeCode_ptr const _tc_octet;
extern BROKER_EXPORT TypeCode_ptr const _tc_any;
extern BROKER_EXPORT TypeCode_ptr const _tc_TypeCode;
extern BROKER_EXPORT TypeCode_ptr const _tc_string;
extern BROKER_EXPORT TypeCode_ptr const _tc_wstring;
extern BROKER_EXPORT TypeCode_ptr const _tc_Object;

}  // namespace CORBA

// The standard CDR encoding: a simple kind as the kind alone, string and
// wstring with their bound, every other kind with an encapsulation of its
// parameters. Decoding builds reference-counted TypeCodes (a basic kind gives
// the matching constant) and fails on anything malformed, recursive, nested
// too deeply or larger than the stream.
BROKER_EXPORT CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const CORBA::TypeCode_ptr tc);
BROKER_EXPORT CORBA::Boolean operator>>(TAO_InputCDR &cdr, CORBA::TypeCode_ptr &tc);

BROKER_NAMESPACE_END
