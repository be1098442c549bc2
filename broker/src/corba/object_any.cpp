// Object references carried in an Any.
#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace {
typedef TAO::Any_Impl_T<CORBA::Object> Object_Holder;
}

void operator<<=(CORBA::Any &any, CORBA::Object_ptr obj) {
  CORBA::Object_ptr copy = CORBA::Object::_duplicate(obj);
  any <<= &copy;
  CORBA::release(copy);  // still set only when the holder could not be made
}

void operator<<=(CORBA::Any &any, CORBA::Object_ptr *obj) {
  if (obj == nullptr) return;
  Object_Holder::insert(any, &CORBA::Object::_tao_any_destructor, CORBA::_tc_Object, *obj);
  // Without memory for the holder the Any is unchanged and *obj still ours.
  const TAO::Any_Impl *held = any.impl();
  if (held != nullptr && held->value() == *obj) *obj = nullptr;
}

CORBA::Boolean operator>>=(const CORBA::Any &any, CORBA::Object_ptr &obj) {
  return Object_Holder::extract(any, &CORBA::Object::_tao_any_destructor, CORBA::_tc_Object, obj);
}

BROKER_NAMESPACE_END
