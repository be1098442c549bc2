// Object references: CORBA::Object, the stub under a remote reference, the
// IOR it is built from, and the generic _var / _out holders.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "broker/corba.h"
#include "broker/lock.h"
#include "broker/ref_var.h"

BROKER_NAMESPACE_BEGIN

class TAO_Abstract_ServantBase;

namespace CORBA {
class InterfaceDef;
typedef InterfaceDef *InterfaceDef_ptr;
class Context;
typedef Context *Context_ptr;
class NVList;
typedef NVList *NVList_ptr;
class NamedValue;
typedef NamedValue *NamedValue_ptr;
class Request;
typedef Request *Request_ptr;
class ExceptionList;
typedef ExceptionList *ExceptionList_ptr;
class ContextList;
typedef ContextList *ContextList_ptr;
typedef ULong Flags;
}  // namespace CORBA

namespace TAO {
class ObjectKey;
class Object_Proxy_Broker;
}  // namespace TAO

class TAO_Stub;

namespace broker {
namespace detail {
class Profile_Set;
}

// A counted reference to a stub: it holds one count of the stub and drops
// it when it lets go. Every place where a stub count moves holds one.
class Stub_Ref {
 public:
  Stub_Ref() = default;
  // Takes over a count the caller holds (a new stub's first one).
  static Stub_Ref adopt(TAO_Stub *stub) {
    Stub_Ref r;
    r.stub_ = stub;
    return r;
  }
  // Adds a count of its own.
  static Stub_Ref share(TAO_Stub *stub);

  Stub_Ref(const Stub_Ref &other) : Stub_Ref(share(other.stub_)) {}
  Stub_Ref(Stub_Ref &&other) noexcept : stub_(std::exchange(other.stub_, nullptr)) {}
  Stub_Ref &operator=(Stub_Ref other) noexcept {
    std::swap(stub_, other.stub_);
    return *this;
  }
  ~Stub_Ref();

  TAO_Stub *get() const { return stub_; }
  TAO_Stub &operator*() const { return *stub_; }
  TAO_Stub *operator->() const { return stub_; }
  explicit operator bool() const { return stub_ != nullptr; }
  // Hands the count to the caller.
  TAO_Stub *release() { return std::exchange(stub_, nullptr); }

 private:
  TAO_Stub *stub_ = nullptr;
};

}  // namespace broker

namespace IOP {

typedef CORBA::ULong ProfileId;
constexpr ProfileId TAG_INTERNET_IOP = 0;
constexpr ProfileId TAG_MULTIPLE_COMPONENTS = 1;

typedef CORBA::ULong ComponentId;
constexpr ComponentId TAG_ORB_TYPE = 0;
constexpr ComponentId TAG_CODE_SETS = 1;

// One profile of an IOR: its tag and its encapsulated body, as received.
struct TaggedProfile {
  ProfileId tag = 0;
  std::vector<CORBA::Octet> profile_data;
};

// An interoperable object reference: the most derived type id and the profiles.
// A nil reference has an empty type id and no profiles.
struct IOR {
  TAO::String_Manager type_id;
  std::vector<TaggedProfile> profiles;
};

}  // namespace IOP

// The client's view of a remote object: the IOR it was made from, the IIOP
// profiles decoded from it, and the ORB it belongs to (kept alive by the stub).
// Reference counted; created with a count of one.
class BROKER_EXPORT TAO_Stub {
 public:
  // Profiles that cannot be decoded stay in the IOR (and travel on) but are
  // not used for invocations. orb_core null: the default ORB (the one
  // initialised with the empty ORB id and not destroyed), if there is one;
  // otherwise the stub has no ORB and invocations on it raise BAD_INV_ORDER.
  TAO_Stub(const IOP::IOR &ior, TAO_ORB_Core *orb_core);

  TAO_Stub(const TAO_Stub &) = delete;
  TAO_Stub &operator=(const TAO_Stub &) = delete;

  CORBA::ULong _incr_refcnt();
  CORBA::ULong _decr_refcnt();  // deletes the stub at zero

  const char *type_id() const { return ior_.type_id.in(); }
  const IOP::IOR &ior() const { return ior_; }
  TAO_ORB_Core *orb_core() const;

  // The IIOP profiles as decoded, in IOR order.
  const broker::detail::Profile_Set &profiles() const { return *profiles_; }
  // The object key of the first usable profile (empty without one).
  const std::vector<CORBA::Octet> &object_key() const;

  // Where a location forward sent invocations: the stub to use instead of this
  // one; empty when not forwarded.
  broker::Stub_Ref forward_target() const;
  // Records a forward. Permanent or not, it is a hint that a failure at the
  // new location drops again.
  void forward(broker::Stub_Ref target, bool permanent);
  // Drops the forward to target, permanent or not, after target turned out
  // unusable; true also when another call dropped it first.
  bool reset_forward(TAO_Stub *target);

  // The ORB of a collocated servant: always nil, this ORB has no servants.
  CORBA::ORB_ptr servant_orb_var() const { return nullptr; }
  CORBA::Boolean optimize_collocation_objects() const { return false; }

 private:
  ~TAO_Stub();

  IOP::IOR ior_;
  std::unique_ptr<broker::detail::Profile_Set> profiles_;
  TAO::Objref_Var_T<CORBA::ORB> orb_;  // nil without an ORB
  std::atomic<CORBA::ULong> refcount_;
  mutable broker::detail::Lock lock_;
  std::atomic<bool> forwarded_{false};
  broker::Stub_Ref forward_;
};

namespace broker {
inline Stub_Ref Stub_Ref::share(TAO_Stub *stub) {
  if (stub != nullptr) stub->_incr_refcnt();
  return adopt(stub);
}
inline Stub_Ref::~Stub_Ref() {
  if (stub_ != nullptr) stub_->_decr_refcnt();
}
}  // namespace broker

namespace CORBA {

class BROKER_EXPORT Object {
 public:
  // A remote reference over a stub whose count it takes over.
  Object(TAO_Stub *p, Boolean collocated = false, TAO_Abstract_ServantBase *servant = nullptr,
         TAO_ORB_Core *orb_core = nullptr);
  // A remote reference that is not yet evaluated: it keeps the IOR and builds
  // its stub on first use. Takes over the IOR.
  Object(IOP::IOR *ior, TAO_ORB_Core *orb_core);

  virtual ~Object();

  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  static Object_ptr _duplicate(Object_ptr obj);
  static Object_ptr _nil() { return nullptr; }
  static void _tao_any_destructor(void *p);

  // Writes obj as an object reference (a nil one for null); false when obj
  // cannot travel (a local object) or the stream fails.
  static Boolean marshal(const Object_ptr obj, TAO_OutputCDR &cdr);
  // Builds the stub of a reference that is not yet evaluated.
  static void tao_object_initialize(Object *obj);

  virtual Boolean _is_a(const char *logical_type_id);
  virtual const char *_interface_repository_id() const;
  virtual Boolean marshal(TAO_OutputCDR &cdr);
  virtual ULong _hash(ULong maximum);
  virtual Boolean _is_equivalent(Object_ptr other_obj);
  virtual Boolean _non_existent();
  virtual InterfaceDef_ptr _get_interface();
  virtual Object_ptr _get_component();
  virtual char *_repository_id();
  virtual void _create_request(Context_ptr ctx, const char *operation, NVList_ptr arg_list,
                               NamedValue_ptr result, Request_ptr &request, Flags req_flags);
  virtual void _create_request(Context_ptr ctx, const char *operation, NVList_ptr arg_list,
                               NamedValue_ptr result, ExceptionList_ptr exclist,
                               ContextList_ptr ctxtlist, Request_ptr &request, Flags req_flags);
  virtual Request_ptr _request(const char *operation);
  virtual ORB_ptr _get_orb();
  virtual void _add_ref();
  virtual void _remove_ref();
  virtual ULong _refcount_value() const;
  virtual TAO_Abstract_ServantBase *_servant() const;
  virtual Boolean _is_collocated() const;
  virtual Boolean _is_local() const;
  virtual TAO::ObjectKey *_key();
  virtual TAO_Stub *_stubobj() const;
  virtual TAO_Stub *_stubobj();
  virtual TAO::Object_Proxy_Broker *_proxy_broker();
  virtual Boolean can_convert_to_ior() const;
  virtual char *convert_to_ior(bool use_omg_ior_format, const char *ior_prefix) const;

  // Lowers the count and deletes the reference at zero.
  void _decr_refcount();

  Boolean is_evaluated() const;
  // Hands over the IOR of a reference that is not yet evaluated (null otherwise).
  IOP::IOR *steal_ior();
  // A copy of that IOR, which the reference keeps (null once evaluated).
  IOP::IOR *copy_ior() const;
  TAO_ORB_Core *orb_core() const;

 protected:
  // A local object: no stub, no IOR.
  explicit Object(int dummy = 0);

 private:
  // Builds the stub from the stored IOR under the lock; throws INV_OBJREF.
  TAO_Stub *evaluate() const;

  std::atomic<ULong> refcount_;
  const bool is_local_;
  const bool is_collocated_;
  TAO_Abstract_ServantBase *const servant_;
  mutable std::atomic<bool> is_evaluated_;
  mutable broker::Stub_Ref protocol_proxy_;
  mutable std::unique_ptr<IOP::IOR> ior_;  // until evaluated
  // A count of the ORB the reference was made in, so that an unevaluated
  // reference outlives it; nil: the stub's ORB. Never changes.
  const TAO::Objref_Var_T<CORBA::ORB> orb_;
  mutable broker::detail::Lock lock_;
};

BROKER_EXPORT Boolean is_nil(Object_ptr obj);
BROKER_EXPORT void release(Object_ptr obj);

}  // namespace CORBA

namespace TAO {

// Counting through T::_duplicate and T::_remove_ref, for the specialisations.
template <typename T>
struct Objref_Counting {
  static T *duplicate(T *p) { return T::_duplicate(p); }
  static void release(T *p) {
    if (p != nullptr) p->_remove_ref();
  }
  static T *nil() { return nullptr; }
};

template <>
struct BROKER_EXPORT Objref_Traits<CORBA::Object> : Objref_Counting<CORBA::Object> {
  static CORBA::Boolean marshal(const CORBA::Object_ptr p, TAO_OutputCDR &cdr);
};

}  // namespace TAO

namespace CORBA {
typedef TAO::Objref_Var_T<Object> Object_var;
typedef TAO::Objref_Out_T<Object> Object_out;
}  // namespace CORBA

// An object reference travels as its IOR; nil as an empty type id and no profiles.
BROKER_EXPORT CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const CORBA::Object *x);
// Reads an IOR into a new reference that is evaluated on first use; an IOR
// without profiles gives nil. The previous value of x is not released.
BROKER_EXPORT CORBA::Boolean operator>>(TAO_InputCDR &cdr, CORBA::Object *&x);

// Object references in an Any (TypeCode CORBA::_tc_Object). The first form
// duplicates obj, the second adopts *obj; the extracted reference stays owned
// by the Any.
BROKER_EXPORT void operator<<=(CORBA::Any &any, CORBA::Object_ptr obj);
BROKER_EXPORT void operator<<=(CORBA::Any &any, CORBA::Object_ptr *obj);
BROKER_EXPORT CORBA::Boolean operator>>=(const CORBA::Any &any, CORBA::Object_ptr &obj);

BROKER_NAMESPACE_END
