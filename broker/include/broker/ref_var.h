// The holders of counted references: _var (owns one reference or nil) and
// _out (an out parameter), over traits that say how to duplicate, release and
// make nil. Object references use TAO::Objref_Traits<T>, specialised per
// interface; pseudo objects (TypeCode, ORB) have their own traits.
#pragma once

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace TAO {

// How the generic holders duplicate, release, make nil and marshal references
// of one interface type. Specialised per interface.
template <typename T>
struct Objref_Traits;

template <typename T, typename Traits = Objref_Traits<T>>
class Objref_Out_T;

// Owns one reference (or nil) of interface T.
template <typename T, typename Traits = Objref_Traits<T>>
class Objref_Var_T {
 public:
  typedef Traits traits;

  Objref_Var_T() : ptr_(traits::nil()) {}
  Objref_Var_T(T *p) : ptr_(p) {}
  Objref_Var_T(const Objref_Var_T &v) : ptr_(traits::duplicate(v.ptr_)) {}
  Objref_Var_T(Objref_Var_T &&v) noexcept : ptr_(v.ptr_) { v.ptr_ = traits::nil(); }
  ~Objref_Var_T() { traits::release(ptr_); }

  // Adopts p and releases the reference held before, also when p is another
  // count of the same object.
  Objref_Var_T &operator=(T *p) {
    T *previous = ptr_;
    ptr_ = p;
    traits::release(previous);
    return *this;
  }
  Objref_Var_T &operator=(const Objref_Var_T &v) {
    if (this != &v) {
      T *copy = traits::duplicate(v.ptr_);
      traits::release(ptr_);
      ptr_ = copy;
    }
    return *this;
  }
  Objref_Var_T &operator=(Objref_Var_T &&v) noexcept {
    T *p = v.ptr_;
    v.ptr_ = ptr_;
    ptr_ = p;
    return *this;
  }

  T *operator->() const { return ptr_; }
  operator T * const &() const { return ptr_; }
  operator T *&() { return ptr_; }

  T *in() const { return ptr_; }
  T *&inout() { return ptr_; }
  T *&out() {
    traits::release(ptr_);
    ptr_ = traits::nil();
    return ptr_;
  }
  T *_retn() {
    T *p = ptr_;
    ptr_ = traits::nil();
    return p;
  }
  T *ptr() const { return ptr_; }

 private:
  T *ptr_;
};

// An out parameter of interface T: clears the target on construction.
template <typename T, typename Traits>
class Objref_Out_T {
 public:
  typedef Traits traits;

  Objref_Out_T(T *&p) : ptr_(p) { ptr_ = traits::nil(); }
  Objref_Out_T(Objref_Var_T<T, Traits> &v) : ptr_(v.out()) {}
  Objref_Out_T(const Objref_Out_T &o) : ptr_(o.ptr_) {}

  Objref_Out_T &operator=(const Objref_Out_T &o) {
    ptr_ = o.ptr_;
    return *this;
  }
  Objref_Out_T &operator=(const Objref_Var_T<T, Traits> &v) {
    ptr_ = traits::duplicate(v.ptr());
    return *this;
  }
  Objref_Out_T &operator=(T *p) {
    ptr_ = p;
    return *this;
  }

  operator T *&() { return ptr_; }
  T *&ptr() { return ptr_; }
  T *operator->() { return ptr_; }

 private:
  T *&ptr_;
};

}  // namespace TAO

BROKER_NAMESPACE_END
