// Strings of the C++ mapping: allocation, String_var / WString_var and their
// _out forms, and the managed string members of structures and exceptions.
#pragma once

#include <utility>

#include "broker/basic_types.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {

// Allocates room for len characters plus the terminator; null when out of memory.
BROKER_EXPORT char *string_alloc(ULong len);
BROKER_EXPORT char *string_dup(const char *s);  // null in, null out
BROKER_EXPORT void string_free(char *s);        // accepts null
BROKER_EXPORT WChar *wstring_alloc(ULong len);
BROKER_EXPORT WChar *wstring_dup(const WChar *s);
BROKER_EXPORT void wstring_free(WChar *s);

}  // namespace CORBA

namespace broker {
namespace detail {
// The one empty string that every default-constructed managed string member
// shares until it is given a value of its own. It is never freed: the string
// free functions and the managers recognise it.
extern BROKER_EXPORT char shared_empty_string[1];
extern BROKER_EXPORT CORBA::WChar shared_empty_wstring[1];
}  // namespace detail
}  // namespace broker

namespace TAO {

// Character traits that bind a character type to its allocation functions.
template <typename charT> struct String_Traits;

template <> struct String_Traits<char> {
  static char *dup(const char *s) { return CORBA::string_dup(s); }
  static void free(char *s) { CORBA::string_free(s); }
  static char *empty() { return CORBA::string_dup(""); }
  static char *shared_empty() { return broker::detail::shared_empty_string; }
};

template <> struct String_Traits<CORBA::WChar> {
  static CORBA::WChar *dup(const CORBA::WChar *s) { return CORBA::wstring_dup(s); }
  static void free(CORBA::WChar *s) { CORBA::wstring_free(s); }
  static CORBA::WChar *empty() {
    static const CORBA::WChar nul = 0;
    return CORBA::wstring_dup(&nul);
  }
  static CORBA::WChar *shared_empty() { return broker::detail::shared_empty_wstring; }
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
// An empty value is held as the shared empty string, so that the many empty
// members of default-constructed values cost no allocation; it is replaced by
// a string of the member's own before anybody may write through the pointer
// (inout) or take it over (_retn).
template <typename charT> class String_Manager_T {
 public:
  typedef String_Traits<charT> traits;

  String_Manager_T() : ptr_(traits::shared_empty()) {}
  String_Manager_T(const String_Manager_T &s) : ptr_(copy_of(s.ptr_)) {}
  explicit String_Manager_T(const charT *s) : ptr_(copy_of(s)) {}
  ~String_Manager_T() { release(ptr_); }

  String_Manager_T &operator=(const String_Manager_T &s) { return *this = s.in(); }
  // Copies the given string.
  String_Manager_T &operator=(const charT *s) {
    charT *copy = copy_of(s);
    release(ptr_);
    ptr_ = copy;
    return *this;
  }
  // Adopts the given string.
  String_Manager_T &operator=(charT *s) {
    if (s != ptr_) {
      release(ptr_);
      ptr_ = s;
    }
    return *this;
  }
  String_Manager_T &operator=(const String_var<charT> &v) { return *this = v.in(); }

  operator const charT *() const { return ptr_; }
  const charT *in() const { return ptr_; }
  charT *&inout() {
    if (ptr_ == traits::shared_empty()) ptr_ = traits::empty();
    return ptr_;
  }
  charT *&out() {
    release(ptr_);
    ptr_ = nullptr;
    return ptr_;
  }
  charT *_retn() {
    charT *p = ptr_ == traits::shared_empty() ? traits::empty() : ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  static charT *copy_of(const charT *s) {
    return s != nullptr && *s == 0 ? traits::shared_empty() : traits::dup(s);
  }
  static void release(charT *s) {
    if (s != traits::shared_empty()) traits::free(s);
  }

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

BROKER_NAMESPACE_END
