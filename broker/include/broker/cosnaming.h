// The client side of the naming service: names, bindings, naming contexts
// with their exceptions, binding iterators, and the extended context that
// works with stringified names and URLs. Obtain the root context with
// resolve_initial_references("NameService") and NamingContextExt::_narrow.
#pragma once

#include "broker/export.h"
#include "broker/mapping/declare.h"
#include "broker/objref.h"

BROKER_NAMESPACE_BEGIN

namespace CosNaming {

class NamingContext;
typedef NamingContext *NamingContext_ptr;
typedef ::TAO::Objref_Var_T<NamingContext> NamingContext_var;
typedef ::TAO::Objref_Out_T<NamingContext> NamingContext_out;

class BindingIterator;
typedef BindingIterator *BindingIterator_ptr;
typedef ::TAO::Objref_Var_T<BindingIterator> BindingIterator_var;
typedef ::TAO::Objref_Out_T<BindingIterator> BindingIterator_out;

class NamingContextExt;
typedef NamingContextExt *NamingContextExt_ptr;
typedef ::TAO::Objref_Var_T<NamingContextExt> NamingContextExt_var;
typedef ::TAO::Objref_Out_T<NamingContextExt> NamingContextExt_out;

}  // namespace CosNaming

namespace TAO {
template <>
struct Objref_Traits<::CosNaming::NamingContext>;
template <>
struct Objref_Traits<::CosNaming::BindingIterator>;
template <>
struct Objref_Traits<::CosNaming::NamingContextExt>;
}  // namespace TAO

// The module-scope types (broker/cosnaming.def), in the broker's ABI
// namespace like every declaration of the broker.
// clang-format off
#define MAPPING_EXPORT BROKER_EXPORT
#define MAPPING_NS CosNaming
namespace CosNaming {
#include "broker/mapping/list/typecodes.inc"
#include "broker/cosnaming.def"
#include "broker/mapping/list/declarations.inc"
#include "broker/cosnaming.def"
}  // namespace CosNaming

BROKER_NAMESPACE_END
#include "broker/mapping/list/templates.inc"
#include "broker/cosnaming.def"
BROKER_NAMESPACE_BEGIN
// clang-format on

namespace CosNaming {

// A context: bindings of names to objects and to further contexts. Every
// operation may also raise the CORBA system exceptions of a call.
class BROKER_EXPORT NamingContext : public virtual ::CORBA::Object {
 public:
  BROKER_OBJREF_MEMBERS(NamingContext)

  BROKER_DECLARE_ENUM(NotFoundReason, (missing_node)(not_context)(not_object))
  static ::CORBA::TypeCode_ptr const _tc_NotFoundReason;

  // No binding for the name: why, and the part of the name left unresolved.
  BROKER_EXCEPTION(NotFound)
  class BROKER_EXPORT NotFound : public ::CORBA::UserException {
   public:
    BROKER_EXCEPTION_MEMBERS(NotFound)
    NotFound(NotFoundReason why, const Name &rest_of_name);
    NotFoundReason why;
    Name rest_of_name;
  };
  static ::CORBA::TypeCode_ptr const _tc_NotFound;

  // The context cxt could not go on with the rest of the name.
  BROKER_EXCEPTION(CannotProceed)
  class BROKER_EXPORT CannotProceed : public ::CORBA::UserException {
   public:
    BROKER_EXCEPTION_MEMBERS(CannotProceed)
    // Duplicates cxt.
    CannotProceed(NamingContext_ptr cxt, const Name &rest_of_name);
    NamingContext_var cxt;
    Name rest_of_name;
  };
  static ::CORBA::TypeCode_ptr const _tc_CannotProceed;

#define BROKER_COSNAMING_EMPTY_EXCEPTION(NAME)               \
  BROKER_EXCEPTION(NAME)                                     \
  class BROKER_EXPORT NAME : public ::CORBA::UserException { \
   public:                                                   \
    BROKER_EXCEPTION_MEMBERS(NAME)                           \
  };                                                         \
  static ::CORBA::TypeCode_ptr const _tc_##NAME;
  // An empty name, or a component with an empty id.
  BROKER_COSNAMING_EMPTY_EXCEPTION(InvalidName)
  // bind and bind_context: the name is bound already.
  BROKER_COSNAMING_EMPTY_EXCEPTION(AlreadyBound)
  // destroy: the context still holds bindings.
  BROKER_COSNAMING_EMPTY_EXCEPTION(NotEmpty)

  // The caller keeps obj, n and nc.
  virtual void bind(const Name &n, ::CORBA::Object_ptr obj);
  virtual void rebind(const Name &n, ::CORBA::Object_ptr obj);
  virtual void bind_context(const Name &n, NamingContext_ptr nc);
  virtual void rebind_context(const Name &n, NamingContext_ptr nc);
  // The caller owns the result.
  virtual ::CORBA::Object_ptr resolve(const Name &n);
  virtual void unbind(const Name &n);
  virtual NamingContext_ptr new_context();
  virtual NamingContext_ptr bind_new_context(const Name &n);
  virtual void destroy();
  // At most how_many bindings in bl; the rest, if any, through bi (nil when
  // there is none). The caller owns both.
  virtual void list(::CORBA::ULong how_many, BindingList_out bl, BindingIterator_out bi);
};

// The bindings of a list that did not fit its first answer.
class BROKER_EXPORT BindingIterator : public virtual ::CORBA::Object {
 public:
  BROKER_OBJREF_MEMBERS(BindingIterator)

  // False (and b empty) when no binding is left.
  virtual ::CORBA::Boolean next_one(Binding_out b);
  // At most how_many bindings; false (and bl empty) when none is left.
  virtual ::CORBA::Boolean next_n(::CORBA::ULong how_many, BindingList_out bl);
  virtual void destroy();
};

// A context that also takes names in their stringified form ("a.kind/b").
class BROKER_EXPORT NamingContextExt : public virtual NamingContext {
 public:
  BROKER_OBJREF_MEMBERS(NamingContextExt)

  typedef char *StringName;
  typedef ::CORBA::String_var StringName_var;
  typedef char *Address;
  typedef ::CORBA::String_var Address_var;
  typedef char *URLString;
  typedef ::CORBA::String_var URLString_var;

  // to_url: the address is not one of a corbaloc: URL.
  BROKER_COSNAMING_EMPTY_EXCEPTION(InvalidAddress)

  // Performed by the naming service; the caller owns what they return.
  virtual char *to_string(const Name &n);
  virtual Name *to_name(const char *sn);
  virtual char *to_url(const char *addr, const char *sn);
  virtual ::CORBA::Object_ptr resolve_str(const char *sn);
};

#undef BROKER_COSNAMING_EMPTY_EXCEPTION

}  // namespace CosNaming

namespace TAO {
BROKER_OBJREF_TRAITS(BROKER_EXPORT, CosNaming, NamingContext)
BROKER_OBJREF_TRAITS(BROKER_EXPORT, CosNaming, BindingIterator)
BROKER_OBJREF_TRAITS(BROKER_EXPORT, CosNaming, NamingContextExt)
}  // namespace TAO

BROKER_NAMESPACE_END

// clang-format off
#include "broker/mapping/list/operators.inc"
#include "broker/cosnaming.def"
// clang-format on
BROKER_ENUM_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContext::NotFoundReason)
BROKER_VALUE_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContext::NotFound)
BROKER_VALUE_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContext::CannotProceed)
BROKER_VALUE_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContext::InvalidName)
BROKER_VALUE_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContext::AlreadyBound)
BROKER_VALUE_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContext::NotEmpty)
BROKER_VALUE_OPERATORS(BROKER_EXPORT, ::CosNaming::NamingContextExt::InvalidAddress)

// References of the three interfaces: CDR as an object reference, and Anys
// (the first form duplicates, the second adopts).
BROKER_NAMESPACE_BEGIN
BROKER_OBJREF_OPERATORS(BROKER_EXPORT, CosNaming, NamingContext)
BROKER_OBJREF_OPERATORS(BROKER_EXPORT, CosNaming, BindingIterator)
BROKER_OBJREF_OPERATORS(BROKER_EXPORT, CosNaming, NamingContextExt)
BROKER_NAMESPACE_END
// clang-format off
#include "broker/mapping/undef.h"
// clang-format on
