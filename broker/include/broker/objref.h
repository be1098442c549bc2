// What every object reference class of an interface shares: counting,
// narrowing (checked and unchecked, also of references not yet evaluated),
// the local _is_a answer and reading from CDR. A class T derives virtually
// from CORBA::Object, has the constructors T(TAO_Stub *, Boolean,
// TAO_Abstract_ServantBase *, TAO_ORB_Core *) and T(IOP::IOR *, TAO_ORB_Core *),
// and befriends Objref_Ops<T>; its own static members forward here.
// BROKER_OBJREF_MEMBERS declares all of that, BROKER_DEFINE_OBJREF defines it.
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "broker/any.h"
#include "broker/object.h"

namespace broker {
namespace mapping {

template <class T>
struct Objref_Ops {
  static T *duplicate(T *p) {
    if (p != nullptr) p->_add_ref();
    return p;
  }
  static void release(T *p) {
    if (p != nullptr) p->_decr_refcount();
  }

  // A new reference of T to the object obj refers to, without asking the
  // object; nil for nil, and nil with errno = ENOMEM when memory runs out.
  // obj stays as it was.
  static T *unchecked_narrow(::CORBA::Object_ptr obj) { return narrow_over(obj, false); }

  // As unchecked_narrow; with take_ior, an unevaluated obj that nobody uses
  // afterwards hands its IOR over instead of a copy.
  static T *narrow_over(::CORBA::Object_ptr obj, bool take_ior) {
    if (::CORBA::is_nil(obj)) return nullptr;
    if (obj->_is_local()) return duplicate(dynamic_cast<T *>(obj));
    try {
      if (!obj->is_evaluated()) {
        // The new reference gets the IOR, still unevaluated, unless another
        // thread has evaluated the reference meanwhile: then it shares the
        // stub below.
        std::unique_ptr<IOP::IOR> ior(take_ior ? obj->steal_ior() : obj->copy_ior());
        if (ior) {
          T *narrowed = new (std::nothrow) T(ior.get(), obj->orb_core());
          if (narrowed == nullptr)
            errno = ENOMEM;
          else
            ior.release();
          return narrowed;
        }
      }
      TAO_Stub *stub = obj->_stubobj();
      if (stub == nullptr) return nullptr;
      stub->_incr_refcnt();
      T *narrowed = new (std::nothrow) T(stub, false, obj->_servant(), nullptr);
      if (narrowed == nullptr) {
        stub->_decr_refcnt();
        errno = ENOMEM;
      }
      return narrowed;
    } catch (const ::CORBA::Exception &) {
      return nullptr;
    }
  }

  // Nil unless obj is an object of type id (asked of the object when the
  // reference does not tell).
  static T *narrow(::CORBA::Object_ptr obj, const char *id) {
    if (::CORBA::is_nil(obj) || !obj->_is_a(id)) return nullptr;
    return unchecked_narrow(obj);
  }

  // ids: the repository ids T is, null-terminated; other ids are asked of
  // the object.
  static ::CORBA::Boolean is_a(T *self, const char *const *ids, const char *type_id) {
    if (type_id == nullptr) return false;
    for (; *ids != nullptr; ++ids)
      if (std::strcmp(*ids, type_id) == 0) return true;
    return self->::CORBA::Object::_is_a(type_id);
  }

  // Reads a reference into p (nil for a nil one); p is untouched on failure.
  static bool read(TAO_InputCDR &cdr, T *&p) {
    ::CORBA::Object_ptr obj = nullptr;
    if (!(cdr >> obj)) return false;
    p = narrow_over(obj, true);
    if (obj != nullptr) obj->_decr_refcount();
    return true;
  }
};

}  // namespace mapping
}  // namespace broker

// The members every reference class T of an interface declares, first in its
// body (which it leaves public): the companion types, counting and narrowing,
// the overrides of CORBA::Object and the constructors Objref_Ops<T> uses.
#define BROKER_OBJREF_MEMBERS(T)                                                      \
 public:                                                                              \
  typedef T##_ptr _ptr_type;                                                          \
  typedef T##_var _var_type;                                                          \
  typedef T##_out _out_type;                                                          \
  static T##_ptr _duplicate(T##_ptr obj);                                             \
  static void _tao_release(T##_ptr obj);                                              \
  static T##_ptr _narrow(::CORBA::Object_ptr obj);                                    \
  static T##_ptr _unchecked_narrow(::CORBA::Object_ptr obj);                          \
  static T##_ptr _nil() { return nullptr; }                                           \
  static void _tao_any_destructor(void *p);                                           \
  ::CORBA::Boolean _is_a(const char *type_id) override;                               \
  const char *_interface_repository_id() const override;                              \
  ::CORBA::Boolean marshal(TAO_OutputCDR &cdr) override;                              \
                                                                                      \
 protected:                                                                           \
  friend struct ::broker::mapping::Objref_Ops<T>;                                     \
  T();                                                                                \
  T(TAO_Stub *objref, ::CORBA::Boolean collocated, TAO_Abstract_ServantBase *servant, \
    TAO_ORB_Core *orb_core);                                                          \
  T(IOP::IOR *ior, TAO_ORB_Core *orb_core);                                           \
  ~T() override;                                                                      \
                                                                                      \
 private:                                                                             \
  T(const T &) = delete;                                                              \
  void operator=(const T &) = delete;                                                 \
                                                                                      \
 public:

// Their definitions, in T's namespace; IDS is T's null-terminated list of the
// repository ids it is, its own first (a virtual base's constructor runs from
// the most derived class, so every constructor names CORBA::Object's).
#define BROKER_DEFINE_OBJREF(T, IDS)                                                              \
  T::T() : ::CORBA::Object(0) {}                                                                  \
  T::T(TAO_Stub *objref, ::CORBA::Boolean collocated, TAO_Abstract_ServantBase *servant,          \
       TAO_ORB_Core *orb_core)                                                                    \
      : ::CORBA::Object(objref, collocated, servant, orb_core) {}                                 \
  T::T(IOP::IOR *ior, TAO_ORB_Core *orb_core) : ::CORBA::Object(ior, orb_core) {}                 \
  T::~T() {}                                                                                      \
  T##_ptr T::_duplicate(T##_ptr obj) { return ::broker::mapping::Objref_Ops<T>::duplicate(obj); } \
  void T::_tao_release(T##_ptr obj) { ::broker::mapping::Objref_Ops<T>::release(obj); }           \
  void T::_tao_any_destructor(void *p) { _tao_release(static_cast<T##_ptr>(p)); }                 \
  T##_ptr T::_narrow(::CORBA::Object_ptr obj) {                                                   \
    return ::broker::mapping::Objref_Ops<T>::narrow(obj, IDS[0]);                                 \
  }                                                                                               \
  T##_ptr T::_unchecked_narrow(::CORBA::Object_ptr obj) {                                         \
    return ::broker::mapping::Objref_Ops<T>::unchecked_narrow(obj);                               \
  }                                                                                               \
  ::CORBA::Boolean T::_is_a(const char *type_id) {                                                \
    return ::broker::mapping::Objref_Ops<T>::is_a(this, IDS, type_id);                            \
  }                                                                                               \
  const char *T::_interface_repository_id() const { return IDS[0]; }                              \
  ::CORBA::Boolean T::marshal(TAO_OutputCDR &cdr) { return cdr << this; }

// Inside namespace TAO: the holders' traits of interface NS::T, by Objref_Ops.
#define BROKER_OBJREF_TRAITS(EXPORT, NS, T)                                       \
  template <>                                                                     \
  struct EXPORT Objref_Traits<::NS::T> : ::broker::mapping::Objref_Ops<::NS::T> { \
    static ::NS::T *nil() { return nullptr; }                                     \
    static ::CORBA::Boolean marshal(::NS::T *const p, TAO_OutputCDR &cdr) {       \
      return ::CORBA::Object::marshal(p, cdr);                                    \
    }                                                                             \
  };

// Inside the broker's ABI namespace: the CDR operators of references of
// interface NS::T, and its Any operators (the first form duplicates, the
// second adopts; what is extracted stays owned by the Any). NS::_tc_T is its
// TypeCode.
#define BROKER_OBJREF_OPERATORS(EXPORT, NS, T)             \
  EXPORT bool operator<<(TAO_OutputCDR &, ::NS::T *const); \
  EXPORT bool operator>>(TAO_InputCDR &, ::NS::T *&);      \
  EXPORT void operator<<=(::CORBA::Any &, ::NS::T *);      \
  EXPORT void operator<<=(::CORBA::Any &, ::NS::T **);     \
  EXPORT bool operator>>=(const ::CORBA::Any &, ::NS::T *&);

#define BROKER_DEFINE_OBJREF_OPERATORS(NS, T)                                                    \
  bool operator<<(TAO_OutputCDR &cdr, ::NS::T *const p) {                                        \
    return cdr << static_cast<const ::CORBA::Object *>(p);                                       \
  }                                                                                              \
  bool operator>>(TAO_InputCDR &cdr, ::NS::T *&p) {                                              \
    return ::broker::mapping::Objref_Ops<::NS::T>::read(cdr, p);                                 \
  }                                                                                              \
  void operator<<=(::CORBA::Any &any, ::NS::T *p) {                                              \
    ::NS::T *copy = ::NS::T::_duplicate(p);                                                      \
    any <<= &copy;                                                                               \
  }                                                                                              \
  void operator<<=(::CORBA::Any &any, ::NS::T **p) {                                             \
    ::TAO::Any_Impl_T<::NS::T>::insert(any, ::NS::T::_tao_any_destructor, ::NS::_tc_##T, *p);    \
  }                                                                                              \
  bool operator>>=(const ::CORBA::Any &any, ::NS::T *&p) {                                       \
    return ::TAO::Any_Impl_T<::NS::T>::extract(any, ::NS::T::_tao_any_destructor, ::NS::_tc_##T, \
                                               p);                                               \
  }
