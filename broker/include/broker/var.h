// The _var and _out companions of structures, sequences and exceptions.
//
//  - TAO_Fixed_Var_T<T>: fixed-length structures; out parameters are T&.
//  - TAO_Var_Var_T<T>: variable-length structures and exceptions; out
//    parameters are T*& (TAO_Out_T<T>).
//  - TAO_VarSeq_Var_T<T>: sequences, with indexing (TAO_Seq_Out_T<T>).
//
// A _var owns at most one heap value: assigning a T* adopts it, assigning a
// const T& or another _var copies it deeply. in() / inout() / out() / _retn()
// give the value in the form a parameter or result of that direction takes.
#pragma once

#include <utility>

#include "broker/basic_types.h"

BROKER_NAMESPACE_BEGIN

// The parts every _var shares: ownership of one heap value. Var is the
// derived _var type, which the assignments return.
template <typename T, typename Var>
class TAO_Var_Base_T {
 public:
  TAO_Var_Base_T() : ptr_(nullptr) {}
  TAO_Var_Base_T(T *p) : ptr_(p) {}
  TAO_Var_Base_T(const T &v) : ptr_(new T(v)) {}
  TAO_Var_Base_T(const TAO_Var_Base_T &rhs) : ptr_(rhs.ptr_ ? new T(*rhs.ptr_) : nullptr) {}
  ~TAO_Var_Base_T() { delete ptr_; }

  TAO_Var_Base_T &operator=(const TAO_Var_Base_T &rhs) {
    copy(rhs.ptr_);
    return *this;
  }
  // Adopts p.
  Var &operator=(T *p) {
    adopt(p);
    return static_cast<Var &>(*this);
  }
  // Copies v.
  Var &operator=(const T &v) {
    copy(&v);
    return static_cast<Var &>(*this);
  }

  T *operator->() { return ptr_; }
  const T *operator->() const { return ptr_; }
  operator const T &() const { return *ptr_; }
  operator T &() { return *ptr_; }

  const T &in() const { return *ptr_; }
  T &inout() { return *ptr_; }
  // Gives up the value; the caller owns it.
  T *_retn() { return std::exchange(ptr_, nullptr); }
  T *ptr() const { return ptr_; }

 protected:
  void adopt(T *p) {
    if (p != ptr_) {
      delete ptr_;
      ptr_ = p;
    }
  }
  // Copies first, so that self-assignment and failures keep the old value.
  void copy(const T *p) { adopt(p ? new T(*p) : nullptr); }

  T *ptr_;
};

template <typename T>
class TAO_Fixed_Var_T : public TAO_Var_Base_T<T, TAO_Fixed_Var_T<T>> {
  typedef TAO_Var_Base_T<T, TAO_Fixed_Var_T<T>> base;

 public:
  using base::base;
  using base::operator=;

  // A fixed-length out parameter is a reference; the value is made if need be.
  T &out() {
    if (this->ptr_ == nullptr) this->ptr_ = new T;
    return *this->ptr_;
  }
};

template <typename T>
class TAO_Var_Var_T : public TAO_Var_Base_T<T, TAO_Var_Var_T<T>> {
  typedef TAO_Var_Base_T<T, TAO_Var_Var_T<T>> base;

 public:
  using base::base;
  using base::operator=;

  // For passing as an out parameter.
  operator T *&() { return this->ptr_; }

  // Releases the current value and hands out the empty pointer to be filled.
  T *&out() {
    this->adopt(nullptr);
    return this->ptr_;
  }
};

template <typename T>
class TAO_VarSeq_Var_T : public TAO_Var_Var_T<T> {
 public:
  using TAO_Var_Var_T<T>::TAO_Var_Var_T;
  using TAO_Var_Var_T<T>::operator=;

  // Whatever the sequence's own operator[] yields (an element reference, or a
  // string element proxy).
  decltype(auto) operator[](CORBA::ULong i) { return (*this->ptr_)[i]; }
  decltype(auto) operator[](CORBA::ULong i) const {
    return (*static_cast<const T *>(this->ptr_))[i];
  }
};

// The out parameter of a variable-length type: a reference to the caller's
// pointer, emptied on construction and filled by the callee.
template <typename T>
class TAO_Out_T {
 public:
  TAO_Out_T(T *&p) : ptr_(p) { ptr_ = nullptr; }
  TAO_Out_T(TAO_Var_Var_T<T> &v) : ptr_(v.out()) {}
  TAO_Out_T(const TAO_Out_T &rhs) : ptr_(rhs.ptr_) {}

  TAO_Out_T &operator=(const TAO_Out_T &rhs) {
    ptr_ = rhs.ptr_;
    return *this;
  }
  // Adopts p into the caller's pointer.
  TAO_Out_T &operator=(T *p) {
    ptr_ = p;
    return *this;
  }
  // A _var keeps its value: assigning one would share it.
  TAO_Out_T &operator=(const TAO_Var_Var_T<T> &) = delete;

  operator T *&() { return ptr_; }
  T *&ptr() { return ptr_; }
  T *operator->() { return ptr_; }

 private:
  T *&ptr_;
};

template <typename T>
class TAO_Seq_Out_T : public TAO_Out_T<T> {
 public:
  using TAO_Out_T<T>::TAO_Out_T;
  using TAO_Out_T<T>::operator=;

  decltype(auto) operator[](CORBA::ULong i) { return (*this->ptr())[i]; }
};

BROKER_NAMESPACE_END
