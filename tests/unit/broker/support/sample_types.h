// Small IDL types for the TypeCode and Any tests, written the way the module
// library writes its own (static TypeCodes, CDR operators, disposal
// functions). tests/interop/typecode_any/sample.idl is their IDL.
//
//   module sample {
//     typedef long Count;
//     struct Item { Count n; string label; };
//     typedef sequence<Item> ItemSeq;
//     enum Colour { RED, GREEN, BLUE };
//     exception Failure { long code; string why; };
//     interface Echo { void ping(); };
//     struct Pair { Item first; Item second; };
//   };
#pragma once

#include <cstring>
#include <vector>

#include "broker/any.h"
#include "broker/typecode_classes.h"

namespace sample {

typedef CORBA::Long Count;

struct Item {
  Count n;
  TAO::String_Manager label;
  // An Any holds its value as a void pointer and calls this to dispose of it, so p must have come
  // from new Item.
  static void _tao_any_destructor(void *p) { delete static_cast<Item *>(p); }
};
inline bool operator==(const Item &a, const Item &b) {
  // label is compared by its characters; comparing the pointers would make equal strings differ.
  return a.n == b.n && std::strcmp(a.label, b.label) == 0;
}

// A struct of its own around the vector gives the sequence a distinct type to carry its disposal
// function and CDR operators.
struct ItemSeq {
  std::vector<Item> items;
  static void _tao_any_destructor(void *p) { delete static_cast<ItemSeq *>(p); }
};

struct Pair {
  Item first;
  Item second;
  static void _tao_any_destructor(void *p) { delete static_cast<Pair *>(p); }
};

// The values 0, 1 and 2 go on the wire and also index colour_names, so both must keep the same
// order.
enum Colour { RED, GREEN, BLUE };

class Failure : public CORBA::UserException {
 public:
  Failure() : CORBA::UserException("IDL:sample/Failure:1.0", "Failure"), code(0) {}
  Failure(CORBA::Long c, const char *w) : Failure() {
    code = c;
    why = w;
  }
  void _raise() const override { throw *this; }
  CORBA::TypeCode_ptr _tao_type() const override;
  // Writes the repository id before the members, whereas _tao_decode starts at the members:
  // whoever decodes must have read the id already, in order to choose this class.
  void _tao_encode(TAO_OutputCDR &cdr) const override {
    if (!cdr.write_string(_rep_id()) || !cdr.write_long(code) || !cdr.write_string(why))
      throw CORBA::MARSHAL();
  }
  void _tao_decode(TAO_InputCDR &cdr) override {
    // Both members are read into locals first, so a failed decode leaves the exception as it was.
    CORBA::Long c = 0;
    CORBA::String_var w;
    if (!cdr.read_long(c) || !cdr.read_string(w.out())) throw CORBA::MARSHAL();
    code = c;
    why = w._retn();
  }
  // Gives null instead of throwing when there is no memory for the object.
  CORBA::Exception *_tao_duplicate() const override { return new (std::nothrow) Failure(*this); }
  static void _tao_any_destructor(void *p) { delete static_cast<Failure *>(p); }

  CORBA::Long code;
  TAO::String_Manager why;
};

// A field refers to its TypeCode through the address of a _tc_ constant, which is followed only on
// use. The TypeCodes are static objects, hence the policy without reference counting.
typedef TAO::TypeCode::Struct_Field<const char *, CORBA::TypeCode_ptr const *> Field;
typedef TAO::TypeCode::Struct<const char *, CORBA::TypeCode_ptr const *, const Field *,
                              TAO::Null_RefCount_Policy>
    Struct_TC;
typedef TAO::TypeCode::Alias<const char *, CORBA::TypeCode_ptr const *, TAO::Null_RefCount_Policy>
    Alias_TC;
typedef TAO::TypeCode::Sequence<CORBA::TypeCode_ptr const *, TAO::Null_RefCount_Policy> Sequence_TC;
typedef TAO::TypeCode::Enum<const char *, const char *const *, TAO::Null_RefCount_Policy> Enum_TC;
typedef TAO::TypeCode::Objref<const char *, TAO::Null_RefCount_Policy> Objref_TC;

extern CORBA::TypeCode_ptr const _tc_Count;
extern CORBA::TypeCode_ptr const _tc_Item;
extern CORBA::TypeCode_ptr const _tc_ItemSeq;
extern CORBA::TypeCode_ptr const _tc_Colour;
extern CORBA::TypeCode_ptr const _tc_Failure;
extern CORBA::TypeCode_ptr const _tc_Echo;
extern CORBA::TypeCode_ptr const _tc_Pair;

// Item is declared before the constants it refers to are defined: the
// TypeCodes hold their addresses only.
inline const Field item_fields[] = {{"n", &_tc_Count}, {"label", &CORBA::_tc_string}};
// The last argument is the number of entries in item_fields and has to change along with the
// table.
inline Struct_TC item_tc(CORBA::tk_struct, "IDL:sample/Item:1.0", "Item", item_fields, 2);
inline Alias_TC count_tc(CORBA::tk_alias, "IDL:sample/Count:1.0", "Count", &CORBA::_tc_long);
// The bound of 0 makes the sequence unbounded.
inline Sequence_TC item_seq_element_tc(CORBA::tk_sequence, &_tc_Item, 0);
// An alias takes the address of a TypeCode pointer, so the unnamed sequence needs a pointer
// constant of its own to be aliased.
inline CORBA::TypeCode_ptr const tc_item_seq_element = &item_seq_element_tc;
inline Alias_TC item_seq_tc(CORBA::tk_alias, "IDL:sample/ItemSeq:1.0", "ItemSeq",
                            &tc_item_seq_element);
inline const char *const colour_names[] = {"RED", "GREEN", "BLUE"};
inline Enum_TC colour_tc("IDL:sample/Colour:1.0", "Colour", colour_names, 3);
inline const Field failure_fields[] = {{"code", &CORBA::_tc_long}, {"why", &CORBA::_tc_string}};
// An exception is described like a struct; only the kind tk_except sets it apart.
inline Struct_TC failure_tc(CORBA::tk_except, "IDL:sample/Failure:1.0", "Failure", failure_fields,
                            2);
inline Objref_TC echo_tc(CORBA::tk_objref, "IDL:sample/Echo:1.0", "Echo");
// Both fields share one Item TypeCode, so the same nested type occurs twice inside Pair.
inline const Field pair_fields[] = {{"first", &_tc_Item}, {"second", &_tc_Item}};
inline Struct_TC pair_tc(CORBA::tk_struct, "IDL:sample/Pair:1.0", "Pair", pair_fields, 2);

inline CORBA::TypeCode_ptr const _tc_Count = &count_tc;
inline CORBA::TypeCode_ptr const _tc_Item = &item_tc;
inline CORBA::TypeCode_ptr const _tc_ItemSeq = &item_seq_tc;
inline CORBA::TypeCode_ptr const _tc_Colour = &colour_tc;
inline CORBA::TypeCode_ptr const _tc_Failure = &failure_tc;
inline CORBA::TypeCode_ptr const _tc_Echo = &echo_tc;
inline CORBA::TypeCode_ptr const _tc_Pair = &pair_tc;

// Defined down here because _tc_Failure is not yet declared where the class stands.
inline CORBA::TypeCode_ptr Failure::_tao_type() const { return _tc_Failure; }

}  // namespace sample

// The members go out in the order of item_fields, so that the encoded value matches its TypeCode.
inline CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const sample::Item &v) {
  return cdr.write_long(v.n) && cdr.write_string(v.label);
}
inline CORBA::Boolean operator>>(TAO_InputCDR &cdr, sample::Item &v) {
  // The String_var frees a string that is not handed over, and _retn passes ownership to label
  // without another copy.
  CORBA::String_var label;
  if (!cdr.read_long(v.n) || !cdr.read_string(label.out())) return false;
  v.label = label._retn();
  return true;
}
inline CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const sample::ItemSeq &v) {
  if (!cdr.write_ulong(static_cast<CORBA::ULong>(v.items.size()))) return false;
  for (const sample::Item &i : v.items)
    if (!(cdr << i)) return false;
  return true;
}
inline CORBA::Boolean operator>>(TAO_InputCDR &cdr, sample::ItemSeq &v) {
  CORBA::ULong n = 0;
  // An Item takes more than one byte, so a count above the bytes left is impossible and is refused
  // before memory is allocated: with 12 bytes left, 13 fails here.
  if (!cdr.read_ulong(n) || n > cdr.length()) return false;
  std::vector<sample::Item> items(n);
  for (sample::Item &i : items)
    if (!(cdr >> i)) return false;
  // Swapped in only after the whole sequence was read, so v is unchanged on failure.
  v.items.swap(items);
  return true;
}
inline CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const sample::Pair &v) {
  return (cdr << v.first) && (cdr << v.second);
}
inline CORBA::Boolean operator>>(TAO_InputCDR &cdr, sample::Pair &v) {
  return (cdr >> v.first) && (cdr >> v.second);
}
// An enum travels as a ulong: BLUE is written as 2.
inline CORBA::Boolean operator<<(TAO_OutputCDR &cdr, sample::Colour v) {
  return cdr.write_ulong(static_cast<CORBA::ULong>(v));
}
inline CORBA::Boolean operator>>(TAO_InputCDR &cdr, sample::Colour &v) {
  CORBA::ULong u = 0;
  if (!cdr.read_ulong(u)) return false;
  v = static_cast<sample::Colour>(u);
  return true;
}
inline CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const sample::Failure &v) {
  // _tao_encode reports failure by throwing, while a CDR operator has to return false.
  try {
    v._tao_encode(cdr);
    return true;
  } catch (const CORBA::Exception &) {
    return false;
  }
}
