// Strings of the C++ mapping: allocation, String_var / WString_var and their
// _out forms, and the managed string members of structures and exceptions.
#pragma once

#include <utility>

#include "broker/basic_types.h"

namespace CORBA {

// Allocates room for len characters plus the terminator; null when out of memory.
BROKER_EXPORT char *string_alloc(ULong len);
BROKER_EXPORT char *string_dup(const char *s);  // null in, null out
BROKER_EXPORT void string_free(char *s);        // accepts null
BROKER_EXPORT WChar *wstring_alloc(ULong len);
BROKER_EXPORT WChar *wstring_dup(const WChar *s);
BROKER_EXPORT void wstring_free(WChar *s);

}  // namespace CORBA

namespace TAO {

// Character traits that bind a character type to its allocation functions.
template <typename charT> struct String_Traits;

template <> struct String_Traits<char> {
  static char *dup(const char *s) { return CORBA::string_dup(s); }
  static void free(char *s) { CORBA::string_free(s); }
  static char *empty() { return CORBA::string_dup(""); }
};

template <> struct String_Traits<CORBA::WChar> {
  static CORBA::WChar *dup(const CORBA::WChar *s) { return CORBA::wstring_dup(s); }
  static void free(CORBA::WChar *s) { CORBA::wstring_free(s); }
  static CORBA::WChar *empty() {
    static const CORBA::WChar nul = 0;
    return CORBA::wstring_dup(&nul);
  }
};

template <typename charT> class String_out;

// Owns one heap string (or none).
template <typename charT> class String_var {
 public:
  typedef String_Traits<charT> traits;

  String_var() : ptr_(nullptr) {}
  String_var(charT *p) : ptr_(p) {}
  String_var(const charT *p) : ptr_(traits::dup(p)) {}
  String_var(const String_var &s) : ptr_(traits::dup(s.ptr_)) {}
  String_var(String_var &&s) noexcept : ptr_(s.ptr_) { s.ptr_ = nullptr; }
  ~String_var() { traits::free(ptr_); }

  String_var &operator=(charT *p) {
    if (p != ptr_) {
      traits::free(ptr_);
      ptr_ = p;
    }
    return *this;
  }
  String_var &operator=(const charT *p) {
    charT *copy = traits::dup(p);
    traits::free(ptr_);
    ptr_ = copy;
    return *this;
  }
  String_var &operator=(const String_var &s) {
    if (this != &s) *this = static_cast<const charT *>(s.ptr_);
    return *this;
  }
  String_var &operator=(String_var &&s) noexcept {
    std::swap(ptr_, s.ptr_);
    return *this;
  }

  operator charT *&() { return ptr_; }
  operator const charT *() const { return ptr_; }
  charT &operator[](CORBA::ULong i) { return ptr_[i]; }
  charT operator[](CORBA::ULong i) const { return ptr_[i]; }

  const charT *in() const { return ptr_; }
  charT *&inout() { return ptr_; }
  charT *&out() {
    traits::free(ptr_);
    ptr_ = nullptr;
    return ptr_;
  }
  charT *_retn() {
    charT *p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  charT *ptr_;
};

template <typename charT> class String_out {
 public:
  typedef String_Traits<charT> traits;
  String_out(charT *&p) : ptr_(p) { ptr_ = nullptr; }
  String_out(String_var<charT> &v) : ptr_(v.out()) {}
  String_out(const String_out &o) : ptr_(o.ptr_) {}
  String_out &operator=(charT *p) {
    ptr_ = p;
    return *this;
  }
  String_out &operator=(const charT *p) {
    ptr_ = traits::dup(p);
    return *this;
  }
  operator charT *&() { return ptr_; }
  charT *&ptr() { return ptr_; }

 private:
  charT *&ptr_;
};

// A managed string member: owns exactly one string, empty after default
// construction, deep-copied, and assigned by duplicating before freeing.
template <typename charT> class String_Manager_T {
 public:
  typedef String_Traits<charT> traits;

  String_Manager_T() : ptr_(traits::empty()) {}
  String_Manager_T(const String_Manager_T &s) : ptr_(traits::dup(s.ptr_)) {}
  explicit String_Manager_T(const charT *s) : ptr_(traits::dup(s)) {}
  ~String_Manager_T() { traits::free(ptr_); }

  String_Manager_T &operator=(const String_Manager_T &s) {
    charT *copy = traits::dup(s.ptr_);
    traits::free(ptr_);
    ptr_ = copy;
    return *this;
  }
  // Copies the given string.
  String_Manager_T &operator=(const charT *s) {
    charT *copy = traits::dup(s);
    traits::free(ptr_);
    ptr_ = copy;
    return *this;
  }
  // Adopts the given string.
  String_Manager_T &operator=(charT *s) {
    if (s != ptr_) {
      traits::free(ptr_);
      ptr_ = s;
    }
    return *this;
  }
  String_Manager_T &operator=(const String_var<charT> &v) { return *this = v.in(); }

  operator const charT *() const { return ptr_; }
  const charT *in() const { return ptr_; }
  charT *&inout() { return ptr_; }
  charT *&out() {
    traits::free(ptr_);
    ptr_ = nullptr;
    return ptr_;
  }
  charT *_retn() {
    charT *p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  charT *ptr_;
};

typedef String_Manager_T<char> String_Manager;
typedef String_Manager_T<CORBA::WChar> WString_Manager;

}  // namespace TAO

namespace CORBA {
typedef TAO::String_var<char> String_var;
typedef TAO::String_out<char> String_out;
typedef TAO::String_var<WChar> WString_var;
typedef TAO::String_out<WChar> WString_out;
}  // namespace CORBA
