// The object references of the naming service: contexts, binding iterators
// and extended contexts. Every operation is one remote call.

// First, so that the types' operators are declared where the argument
// templates use them.
#include "broker/cosnaming.h"

#include <cstring>

#include "broker/any.h"
#include "broker/invocation.h"
#include "naming/repository_ids.h"

BROKER_NAMESPACE_BEGIN

namespace CosNaming {

namespace {

const char context_id[] = BROKER_REPOSITORY_ID(COSNAMING_PREFIX, NamingContext);
const char iterator_id[] = BROKER_REPOSITORY_ID(COSNAMING_PREFIX, BindingIterator);
const char context_ext_id[] = BROKER_REPOSITORY_ID(COSNAMING_PREFIX, NamingContextExt);
const char object_id[] = "IDL:omg.org/CORBA/Object:1.0";

// Each list starts with the interface's own id, goes on to its bases and ends with a null pointer.
// The extended list also holds context_id, because a NamingContextExt is a NamingContext too.
const char *const context_ids[] = {context_id, object_id, nullptr};
const char *const iterator_ids[] = {iterator_id, object_id, nullptr};
const char *const context_ext_ids[] = {context_ext_id, context_id, object_id, nullptr};

// The user exceptions of the operations, ordered so that each operation's
// set is one run of the table.
enum Raises { already_bound, not_found, cannot_proceed, invalid_name, invalid_address, not_empty };
// A slice of the exceptions() table: the index of its first row and the number of rows. Slices may
// overlap, so operations with similar sets share rows instead of repeating them.
struct Raised {
  Raises first;
  unsigned long count;
};
constexpr Raised resolving = {not_found, 3};  // NotFound, CannotProceed, InvalidName
// Rows 0 to 3: AlreadyBound followed by the three rows of resolving, which start at index 1.
constexpr Raised binding = {already_bound, 4};
constexpr Raised destroying = {not_empty, 1};
constexpr Raised converting = {invalid_name, 1};
constexpr Raised addressing = {invalid_name, 2};  // InvalidName, InvalidAddress
// With a count of 0 no row is read, so first only has to be a valid enumerator.
constexpr Raised none = {already_bound, 0};

// Filled on first use: the TypeCodes may not be read before the library has
// finished loading.
TAO::Exception_Data *exceptions() {
  // Rows must stay in the order of Raises, since its enumerators are used as indexes here. Moving
  // one alone would make operations declare the wrong exceptions. InvalidAddress sits right after
  // InvalidName so that addressing can cover both as one run.
  static TAO::Exception_Data table[] = {
      {BROKER_REPOSITORY_ID(NAMING_CONTEXT_PREFIX, AlreadyBound),
       NamingContext::AlreadyBound::_alloc, NamingContext::_tc_AlreadyBound},
      {BROKER_REPOSITORY_ID(NAMING_CONTEXT_PREFIX, NotFound), NamingContext::NotFound::_alloc,
       NamingContext::_tc_NotFound},
      {BROKER_REPOSITORY_ID(NAMING_CONTEXT_PREFIX, CannotProceed),
       NamingContext::CannotProceed::_alloc, NamingContext::_tc_CannotProceed},
      {BROKER_REPOSITORY_ID(NAMING_CONTEXT_PREFIX, InvalidName), NamingContext::InvalidName::_alloc,
       NamingContext::_tc_InvalidName},
      {BROKER_REPOSITORY_ID(NAMING_CONTEXT_EXT_PREFIX, InvalidAddress),
       NamingContextExt::InvalidAddress::_alloc, NamingContextExt::_tc_InvalidAddress},
      {BROKER_REPOSITORY_ID(NAMING_CONTEXT_PREFIX, NotEmpty), NamingContext::NotEmpty::_alloc,
       NamingContext::_tc_NotEmpty},
  };
  return table;
}

// Collocated calls only through a servant's POA.
constexpr int collocation_through_poa = 1;

// One synchronous two-way call of operation on target: result is slot 0,
// arguments the rest, in order.
template <class... A>
void call(::CORBA::Object *target, const char *operation, Raised raised, TAO::Argument &result,
          A &...arguments) {
  // A reference can be created without its profiles being decoded yet; that has to happen before
  // the adapter can use the target.
  if (!target->is_evaluated()) ::CORBA::Object::tao_object_initialize(target);
  // The array holds pointers to the caller's local argument objects. This works because the call
  // is synchronous: they outlive invoke, which fills in the result and any out arguments. For bind
  // the array has three entries: result, name, object.
  TAO::Argument *args[] = {&result, &arguments...};
  TAO::Invocation_Adapter adapter(target, args, 1 + sizeof...(A), operation, std::strlen(operation),
                                  collocation_through_poa);
  // Only exceptions in this slice are declared to the adapter as the operation's user exceptions.
  // For resolving, the pointer moves to row 1 and the count is 3.
  adapter.invoke(exceptions() + raised.first, raised.count);
}

// Shorthand for the in arguments that several operations share. The type chosen decides how a
// value is marshaled, so it must match the parameter type of the operation.
typedef TAO::In_Var_Size_Argument_T<Name> In_Name;
typedef TAO::In_Object_Argument_T<::CORBA::Object> In_Object;
typedef TAO::In_Object_Argument_T<NamingContext> In_Context;

}  // namespace

BROKER_DEFINE_OBJREF(NamingContext, context_ids)
BROKER_DEFINE_OBJREF(BindingIterator, iterator_ids)
BROKER_DEFINE_OBJREF(NamingContextExt, context_ext_ids)

void NamingContext::bind(const Name &n, ::CORBA::Object_ptr obj) {
  TAO::RetArgument result;
  In_Name name(n);
  In_Object object(obj);
  // Binding a name already in use is an error here, hence the set that includes AlreadyBound.
  call(this, "bind", binding, result, name, object);
}

void NamingContext::rebind(const Name &n, ::CORBA::Object_ptr obj) {
  TAO::RetArgument result;
  In_Name name(n);
  In_Object object(obj);
  // Replaces an existing binding, so AlreadyBound is left out of the set.
  call(this, "rebind", resolving, result, name, object);
}

void NamingContext::bind_context(const Name &n, NamingContext_ptr nc) {
  TAO::RetArgument result;
  In_Name name(n);
  In_Context context(nc);
  // Same exception set as bind; the object argument is typed as a NamingContext rather than a
  // plain Object.
  call(this, "bind_context", binding, result, name, context);
}

void NamingContext::rebind_context(const Name &n, NamingContext_ptr nc) {
  TAO::RetArgument result;
  In_Name name(n);
  In_Context context(nc);
  call(this, "rebind_context", resolving, result, name, context);
}

::CORBA::Object_ptr NamingContext::resolve(const Name &n) {
  TAO::Ret_Object_Argument_T<::CORBA::Object> result;
  In_Name name(n);
  call(this, "resolve", resolving, result, name);
  // retn hands the reference over from the result holder to the caller, who must release it. The
  // other operations that return a reference do the same.
  return result.retn();
}

void NamingContext::unbind(const Name &n) {
  TAO::RetArgument result;
  In_Name name(n);
  call(this, "unbind", resolving, result, name);
}

NamingContext_ptr NamingContext::new_context() {
  TAO::Ret_Object_Argument_T<NamingContext> result;
  // Takes no name, so it has no user exceptions and the argument array holds the result slot
  // alone.
  call(this, "new_context", none, result);
  return result.retn();
}

NamingContext_ptr NamingContext::bind_new_context(const Name &n) {
  TAO::Ret_Object_Argument_T<NamingContext> result;
  In_Name name(n);
  // Creates and binds in one request, so it can fail as bind does, AlreadyBound included.
  call(this, "bind_new_context", binding, result, name);
  return result.retn();
}

void NamingContext::destroy() {
  TAO::RetArgument result;
  // The only operation that declares NotEmpty.
  call(this, "destroy", destroying, result);
}

void NamingContext::list(::CORBA::ULong how_many, BindingList_out bl, BindingIterator_out bi) {
  TAO::RetArgument result;
  TAO::In_Basic_Argument_T<::CORBA::ULong> count(how_many);
  // ptr() gives access to the caller's own pointer, so the out arguments deliver the list and the
  // iterator straight to the caller, who then owns both.
  TAO::Out_Var_Size_Argument_T<BindingList> bindings(bl.ptr());
  TAO::Out_Object_Argument_T<BindingIterator> iterator(bi.ptr());
  // The slots after the result follow the operation's parameter order: count, list, iterator. The
  // order is the wire order, so it cannot be changed here alone.
  call(this, "list", none, result, count, bindings, iterator);
}

::CORBA::Boolean BindingIterator::next_one(Binding_out b) {
  TAO::Ret_Basic_Argument_T<::CORBA::Boolean> result;
  TAO::Out_Var_Size_Argument_T<Binding> binding(b.ptr());
  // The boolean travels in the result slot and the binding in an out slot, so one reply carries
  // both.
  call(this, "next_one", none, result, binding);
  return result.retn();
}

::CORBA::Boolean BindingIterator::next_n(::CORBA::ULong how_many, BindingList_out bl) {
  TAO::Ret_Basic_Argument_T<::CORBA::Boolean> result;
  TAO::In_Basic_Argument_T<::CORBA::ULong> count(how_many);
  TAO::Out_Var_Size_Argument_T<BindingList> bindings(bl.ptr());
  // Works like next_one, with the in count ahead of the out list.
  call(this, "next_n", none, result, count, bindings);
  return result.retn();
}

void BindingIterator::destroy() {
  TAO::RetArgument result;
  // Unlike the context's destroy, which has the same operation name, this one declares no user
  // exceptions.
  call(this, "destroy", none, result);
}

char *NamingContextExt::to_string(const Name &n) {
  TAO::Ret_String_Argument result;
  In_Name name(n);
  call(this, "to_string", converting, result, name);
  // The caller owns the returned string and frees it with CORBA::string_free.
  return result.retn();
}

Name *NamingContextExt::to_name(const char *sn) {
  TAO::Ret_Var_Size_Argument_T<Name> result;
  TAO::In_String_Argument name(sn);
  call(this, "to_name", converting, result, name);
  // The caller owns the returned sequence and must delete it, or hold it in a Name_var.
  return result.retn();
}

char *NamingContextExt::to_url(const char *addr, const char *sn) {
  TAO::Ret_String_Argument result;
  TAO::In_String_Argument address(addr);
  TAO::In_String_Argument name(sn);
  // Both arguments have the same type, so swapping them would still compile; the address must come
  // first.
  call(this, "to_url", addressing, result, address, name);
  return result.retn();
}

::CORBA::Object_ptr NamingContextExt::resolve_str(const char *sn) {
  TAO::Ret_Object_Argument_T<::CORBA::Object> result;
  TAO::In_String_Argument name(sn);
  // Declares the same exceptions as resolve, but sends the name in its stringified form, leaving
  // the parsing to the target.
  call(this, "resolve_str", resolving, result, name);
  return result.retn();
}

}  // namespace CosNaming

BROKER_DEFINE_OBJREF_OPERATORS(CosNaming, NamingContext)
BROKER_DEFINE_OBJREF_OPERATORS(CosNaming, BindingIterator)
BROKER_DEFINE_OBJREF_OPERATORS(CosNaming, NamingContextExt)

BROKER_NAMESPACE_END
