// The TypeCode classes of static IDL types. A library defines one object per
// type, constant-initialised where its arguments allow, and exports a constant
// pointer to it. Every reference to another TypeCode is the address of that
// type's constant and is read only when used, so the objects may be built in
// any order.
#pragma once

#include "broker/typecode.h"

BROKER_NAMESPACE_BEGIN

namespace TAO {

// Reference counting of TypeCodes that live as long as their library:
// duplicating and releasing change nothing.
class Null_RefCount_Policy {
 public:
  void add_ref() {}
  void remove_ref() {}
};

}  // namespace TAO

namespace broker {
namespace detail {

// Hands the TypeCode's reference counting to its policy.
template <typename RefCountPolicy>
class Policy_TypeCode : public CORBA::TypeCode, private RefCountPolicy {
 public:
  void tao_duplicate() override { this->add_ref(); }
  void tao_release() override { this->remove_ref(); }

 protected:
  constexpr explicit Policy_TypeCode(CORBA::TCKind kind) : CORBA::TypeCode(kind) {}
};

// A TypeCode of a named type: its repository id and name.
template <typename StringType, typename RefCountPolicy>
class Named_TypeCode : public Policy_TypeCode<RefCountPolicy> {
 public:
  const char *id_i() const override { return id_; }
  const char *name_i() const override { return name_; }

 protected:
  constexpr Named_TypeCode(CORBA::TCKind kind, StringType id, StringType name)
      : Policy_TypeCode<RefCountPolicy>(kind), id_(id), name_(name) {}

 private:
  StringType id_;
  StringType name_;
};

}  // namespace detail
}  // namespace broker

namespace TAO {
namespace TypeCode {

// tk_alias (and the other kinds that carry an id, a name and one content type).
template <typename StringType, typename TypeCodeType, typename RefCountPolicy>
class Alias : public broker::detail::Named_TypeCode<StringType, RefCountPolicy> {
 public:
  constexpr Alias(CORBA::TCKind kind, StringType id, StringType name, TypeCodeType content)
      : broker::detail::Named_TypeCode<StringType, RefCountPolicy>(kind, id, name),
        content_(content) {}

  CORBA::TypeCode_ptr content_type_i() const override { return *content_; }

 private:
  TypeCodeType content_;
};

// An anonymous tk_sequence (bound 0: unbounded).
template <typename TypeCodeType, typename RefCountPolicy>
class Sequence : public broker::detail::Policy_TypeCode<RefCountPolicy> {
 public:
  constexpr Sequence(CORBA::TCKind kind, TypeCodeType element, CORBA::ULong bound)
      : broker::detail::Policy_TypeCode<RefCountPolicy>(kind), element_(element), bound_(bound) {}

  CORBA::TypeCode_ptr content_type_i() const override { return *element_; }
  CORBA::ULong length_i() const override { return bound_; }

 private:
  TypeCodeType element_;
  CORBA::ULong bound_;
};

// One member of a structure or exception.
template <typename StringType, typename TypeCodeType>
struct Struct_Field {
  StringType name;
  TypeCodeType type;
};

// tk_struct or tk_except, over a static member table.
template <typename StringType, typename TypeCodeType, typename FieldArrayType,
          typename RefCountPolicy>
class Struct : public broker::detail::Named_TypeCode<StringType, RefCountPolicy> {
 public:
  constexpr Struct(CORBA::TCKind kind, StringType id, StringType name, FieldArrayType fields,
                   CORBA::ULong nfields)
      : broker::detail::Named_TypeCode<StringType, RefCountPolicy>(kind, id, name),
        fields_(fields),
        nfields_(nfields) {}

  CORBA::ULong member_count_i() const override { return nfields_; }
  const char *member_name_i(CORBA::ULong i) const override { return fields_[i].name; }
  CORBA::TypeCode_ptr member_type_i(CORBA::ULong i) const override { return *fields_[i].type; }

 private:
  FieldArrayType fields_;
  CORBA::ULong nfields_;
};

// tk_enum, over a static table of enumerator names in the order of their values.
template <typename StringType, typename EnumeratorArrayType, typename RefCountPolicy>
class Enum : public broker::detail::Named_TypeCode<StringType, RefCountPolicy> {
 public:
  constexpr Enum(StringType id, StringType name, EnumeratorArrayType enumerators, CORBA::ULong n)
      : broker::detail::Named_TypeCode<StringType, RefCountPolicy>(CORBA::tk_enum, id, name),
        enumerators_(enumerators),
        n_(n) {}

  CORBA::ULong member_count_i() const override { return n_; }
  const char *member_name_i(CORBA::ULong i) const override { return enumerators_[i]; }

 private:
  EnumeratorArrayType enumerators_;
  CORBA::ULong n_;
};

// tk_objref (and the other interface kinds, which carry an id and a name only).
template <typename StringType, typename RefCountPolicy>
class Objref : public broker::detail::Named_TypeCode<StringType, RefCountPolicy> {
 public:
  constexpr Objref(CORBA::TCKind kind, StringType id, StringType name)
      : broker::detail::Named_TypeCode<StringType, RefCountPolicy>(kind, id, name) {}
};

}  // namespace TypeCode
}  // namespace TAO

BROKER_NAMESPACE_END
