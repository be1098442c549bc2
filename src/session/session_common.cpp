// The SessionCommon object reference.

// First, so that the token's Any operators (global, hence not found by
// argument-dependent lookup) are declared where the invocation's argument
// templates use them.
#include "zOLTsm/session.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "broker/invocation.h"
#include "mapping/descriptions.h"
#include "session/logout_table.h"

namespace zOLTsm {

namespace {

const char interface_id[] = ZOLTSM_REPOSITORY_ID(SessionCommon);

// Collocated calls only through the servant's POA: there is no direct
// collocation for this interface.
constexpr int collocation_through_poa = 1;

// Shared by every call and reference; the TypeCode is filled by the first
// logout, since it may not be read before the library has finished loading.
::TAO::Exception_Data logout_exceptions[] = {
    {ZOLTSM_REPOSITORY_ID(SM_INVALID_TOKEN), SM_INVALID_TOKEN::_alloc, nullptr}};

}  // namespace

namespace detail {
::CORBA::TypeCode_ptr logout_exception_typecode() { return logout_exceptions[0].tc_ptr; }
}  // namespace detail

SessionCommon::SessionCommon() : ::CORBA::Object(0) {}

SessionCommon::SessionCommon(TAO_Stub *objref, ::CORBA::Boolean collocated,
                             TAO_Abstract_ServantBase *servant, TAO_ORB_Core *orb_core)
    : ::CORBA::Object(objref, collocated, servant, orb_core) {}

SessionCommon::SessionCommon(IOP::IOR *ior, TAO_ORB_Core *orb_core)
    : ::CORBA::Object(ior, orb_core) {}

SessionCommon::~SessionCommon() {}

SessionCommon_ptr SessionCommon::_nil() { return nullptr; }

SessionCommon_ptr SessionCommon::_duplicate(SessionCommon_ptr obj) {
  if (obj != nullptr) obj->_add_ref();
  return obj;
}

void SessionCommon::_tao_release(SessionCommon_ptr obj) {
  if (obj != nullptr) obj->_decr_refcount();
}

void SessionCommon::_tao_any_destructor(void *p) {
  _tao_release(static_cast<SessionCommon_ptr>(p));
}

SessionCommon_ptr SessionCommon::_narrow(::CORBA::Object_ptr obj) {
  if (::CORBA::is_nil(obj) || !obj->_is_a(interface_id)) return _nil();
  return _unchecked_narrow(obj);
}

SessionCommon_ptr SessionCommon::_unchecked_narrow(::CORBA::Object_ptr obj) {
  if (::CORBA::is_nil(obj)) return _nil();
  if (obj->_is_local()) return _duplicate(dynamic_cast<SessionCommon_ptr>(obj));
  try {
    if (!obj->is_evaluated()) {
      // The new reference gets a copy of the IOR, still unevaluated (obj
      // stays usable), unless another thread has evaluated obj meanwhile.
      std::unique_ptr<IOP::IOR> ior(obj->copy_ior());
      if (ior) {
        SessionCommon_ptr narrowed = new (std::nothrow) SessionCommon(ior.get(), obj->orb_core());
        if (narrowed == nullptr)
          errno = ENOMEM;
        else
          ior.release();
        return narrowed;
      }
    }
    ::broker::Stub_Ref stub = ::broker::Stub_Ref::share(obj->_stubobj());
    if (!stub) return _nil();
    const bool collocated = stub->servant_orb_var() != nullptr &&
                            stub->optimize_collocation_objects() && obj->_is_collocated();
    SessionCommon_ptr narrowed =
        new (std::nothrow) SessionCommon(stub.get(), collocated, obj->_servant(), nullptr);
    if (narrowed == nullptr) {
      errno = ENOMEM;
      return narrowed;
    }
    stub.release();  // the new reference took the count over
    return narrowed;
  } catch (const ::CORBA::Exception &) {
    return _nil();
  }
}

// The base answers for this interface too, through _interface_repository_id,
// and refuses a null id.
::CORBA::Boolean SessionCommon::_is_a(const char *type_id) {
  return ::CORBA::Object::_is_a(type_id);
}

const char *SessionCommon::_interface_repository_id() const { return interface_id; }

::CORBA::Boolean SessionCommon::marshal(TAO_OutputCDR &cdr) { return cdr << this; }

void SessionCommon::logout(const SecurityToken &token) {
  if (!is_evaluated()) ::CORBA::Object::tao_object_initialize(this);

  ::TAO::RetArgument result;
  ::TAO::In_Var_Size_Argument_T<SecurityToken, ::TAO::Any_Insert_Policy_Stream> in_token(token);
  ::TAO::Argument *args[] = {&result, &in_token};

  // A static's guarded initialisation: after the first call, one load.
  static const bool filled = (logout_exceptions[0].tc_ptr = _tc_SM_INVALID_TOKEN, true);
  (void)filled;

  ::TAO::Invocation_Adapter adapter(this, args, 2, "logout", 6, collocation_through_poa,
                                    ::TAO::TAO_TWOWAY_INVOCATION,
                                    ::TAO::TAO_SYNCHRONOUS_INVOCATION);
  adapter.invoke(logout_exceptions, 1);
}

}  // namespace zOLTsm

namespace TAO {

::zOLTsm::SessionCommon_ptr Objref_Traits< ::zOLTsm::SessionCommon>::duplicate(
    ::zOLTsm::SessionCommon_ptr p) {
  return ::zOLTsm::SessionCommon::_duplicate(p);
}

void Objref_Traits< ::zOLTsm::SessionCommon>::release(::zOLTsm::SessionCommon_ptr p) {
  ::zOLTsm::SessionCommon::_tao_release(p);
}

::zOLTsm::SessionCommon_ptr Objref_Traits< ::zOLTsm::SessionCommon>::nil() {
  return ::zOLTsm::SessionCommon::_nil();
}

::CORBA::Boolean Objref_Traits< ::zOLTsm::SessionCommon>::marshal(
    const ::zOLTsm::SessionCommon_ptr p, TAO_OutputCDR &cdr) {
  return ::CORBA::Object::marshal(p, cdr);
}

}  // namespace TAO

BROKER_NAMESPACE_BEGIN

bool operator<<(TAO_OutputCDR &cdr, const ::zOLTsm::SessionCommon_ptr p) {
  return cdr << static_cast<const ::CORBA::Object *>(p);
}

bool operator>>(TAO_InputCDR &cdr, ::zOLTsm::SessionCommon_ptr &p) {
  ::CORBA::Object_ptr obj = ::CORBA::Object::_nil();
  const bool read = cdr >> obj;
  if (read) p = ::zOLTsm::SessionCommon::_unchecked_narrow(obj);
  if (obj != nullptr) obj->_decr_refcount();
  return read;
}

void operator<<=(::CORBA::Any &any, ::zOLTsm::SessionCommon_ptr p) {
  ::zOLTsm::SessionCommon_ptr copy = ::zOLTsm::SessionCommon::_duplicate(p);
  any <<= &copy;
}

void operator<<=(::CORBA::Any &any, ::zOLTsm::SessionCommon_ptr *p) {
  ::TAO::Any_Impl_T< ::zOLTsm::SessionCommon>::insert(
      any, ::zOLTsm::SessionCommon::_tao_any_destructor, ::zOLTsm::_tc_SessionCommon, *p);
}

bool operator>>=(const ::CORBA::Any &any, ::zOLTsm::SessionCommon_ptr &p) {
  return ::TAO::Any_Impl_T< ::zOLTsm::SessionCommon>::extract(
      any, ::zOLTsm::SessionCommon::_tao_any_destructor, ::zOLTsm::_tc_SessionCommon, p);
}

BROKER_NAMESPACE_END
