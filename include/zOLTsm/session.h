// The session part of module zOLTsm: session tokens and passwords, login
// names, the invalid-token and login-failure exceptions, and the SessionCommon
// object reference whose logout ends a session. The value types, with their
// members, are listed in zOLTsm/session.def.
#pragma once

#include "broker/object.h"
#include "zOLTsm/mapping.h"

// Wide-string sequences of this module and of the data model.
BROKER_STRING_SEQUENCE_TEMPLATE(extern, ::CORBA::WChar)

// The session part's value types (zOLTsm/session.def).
#define MAPPING_LIST "zOLTsm/session.def"
#include "broker/mapping/list/declare.inc"

namespace zOLTsm {

class SessionCommon;
typedef SessionCommon *SessionCommon_ptr;
typedef ::TAO::Objref_Var_T<SessionCommon> SessionCommon_var;
typedef ::TAO::Objref_Out_T<SessionCommon> SessionCommon_out;

// The session service. Obtain one with _narrow from an object reference;
// logout raises SM_INVALID_TOKEN for a token the server does not accept.
class SMCOMMON_STUB_EXPORT SessionCommon : public virtual ::CORBA::Object {
 public:
  typedef SessionCommon_ptr _ptr_type;
  typedef SessionCommon_var _var_type;
  typedef SessionCommon_out _out_type;

  static SessionCommon_ptr _duplicate(SessionCommon_ptr obj);
  static void _tao_release(SessionCommon_ptr obj);
  static SessionCommon_ptr _narrow(::CORBA::Object_ptr obj);
  static SessionCommon_ptr _unchecked_narrow(::CORBA::Object_ptr obj);
  static SessionCommon_ptr _nil();
  static void _tao_any_destructor(void *p);

  virtual void logout(const SecurityToken &token);

  ::CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  ::CORBA::Boolean marshal(TAO_OutputCDR &cdr) override;

 protected:
  SessionCommon();
  SessionCommon(TAO_Stub *objref, ::CORBA::Boolean collocated, TAO_Abstract_ServantBase *servant,
                TAO_ORB_Core *orb_core);
  SessionCommon(IOP::IOR *ior, TAO_ORB_Core *orb_core);
  ~SessionCommon() override;

 private:
  SessionCommon(const SessionCommon &) = delete;
  void operator=(const SessionCommon &) = delete;
};

}  // namespace zOLTsm

namespace TAO {
template <>
struct SMCOMMON_STUB_EXPORT Objref_Traits< ::zOLTsm::SessionCommon> {
  static ::zOLTsm::SessionCommon_ptr duplicate(::zOLTsm::SessionCommon_ptr p);
  static void release(::zOLTsm::SessionCommon_ptr p);
  static ::zOLTsm::SessionCommon_ptr nil();
  static ::CORBA::Boolean marshal(const ::zOLTsm::SessionCommon_ptr p, TAO_OutputCDR &cdr);
};
}  // namespace TAO

BROKER_NAMESPACE_BEGIN

SMCOMMON_STUB_EXPORT bool operator<<(TAO_OutputCDR &, const ::zOLTsm::SessionCommon_ptr);
SMCOMMON_STUB_EXPORT bool operator>>(TAO_InputCDR &, ::zOLTsm::SessionCommon_ptr &);
SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, ::zOLTsm::SessionCommon_ptr);
SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, ::zOLTsm::SessionCommon_ptr *);
SMCOMMON_STUB_EXPORT bool operator>>=(const ::CORBA::Any &, ::zOLTsm::SessionCommon_ptr &);

BROKER_NAMESPACE_END

#include "broker/mapping/undef.h"
