// CORBA::Any, its holders and the insertion and extraction operators of the
// basic types, TypeCodes and nested Anys.
#pragma once

#include <atomic>
#include <cerrno>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "broker/cdr.h"
#include "broker/exception.h"
#include "broker/string.h"
#include "broker/typecode.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {
class Object;
class ORB;
class ValueBase;
class AbstractBase;
typedef AbstractBase *AbstractBase_ptr;
}  // namespace CORBA

namespace TAO {

// The base of everything a CORBA::Any holds: the value's TypeCode (one
// reference, given back by free_value), how to dispose of the value, and
// whether the value is still in its encoded form. Reference counted: the
// holder frees its value and itself when the last reference goes.
class BROKER_EXPORT Any_Impl {
 public:
  typedef void (*_tao_destructor)(void *);

  // Takes a new reference to tc.
  Any_Impl(_tao_destructor destructor, CORBA::TypeCode_ptr tc, bool encoded = false);

  // Writes the value alone; false when it cannot.
  virtual CORBA::Boolean marshal_value(TAO_OutputCDR &cdr) = 0;
  // Disposes of the value (when a disposal function is set) and gives back
  // the TypeCode.
  virtual void free_value();
  virtual int _tao_byte_order() const;
  virtual void _add_ref();
  virtual void _remove_ref();
  // Replaces the value with one read from cdr; CORBA::MARSHAL when it cannot.
  virtual void _tao_decode(TAO_InputCDR &cdr);
  virtual CORBA::Boolean to_object(CORBA::Object_ptr &obj) const;
  virtual CORBA::Boolean to_value(CORBA::ValueBase *&val) const;
  virtual CORBA::Boolean to_abstract_base(CORBA::AbstractBase_ptr &obj) const;
  // Leaves the value and the TypeCode alone: free_value is their end.
  virtual ~Any_Impl();
  virtual const void *value() const;

  CORBA::Boolean encoded() const { return encoded_; }
  // True while more than one Any holds this holder.
  bool shared() const { return refcount_.load(std::memory_order_acquire) > 1; }
  CORBA::TypeCode_ptr _tao_get_typecode() const { return type_; }
  // Replaces the TypeCode with a new reference to tc.
  void type(CORBA::TypeCode_ptr tc);
  // Writes the TypeCode, then the value.
  CORBA::Boolean marshal(TAO_OutputCDR &cdr);

 protected:
  _tao_destructor value_destructor_;
  CORBA::TypeCode_ptr type_;
  bool encoded_;

 private:
  Any_Impl(const Any_Impl &) = delete;
  Any_Impl &operator=(const Any_Impl &) = delete;
  std::atomic<unsigned long> refcount_;
};

// A value still in CDR, as it came from the wire: its own stream over a copy
// of the value's bytes, decoded only when the value is extracted.
class BROKER_EXPORT Unknown_IDL_Type : public Any_Impl {
 public:
  // Takes the value of type tc from cdr (see _tao_decode).
  Unknown_IDL_Type(CORBA::TypeCode_ptr tc, TAO_InputCDR &cdr);
  // An empty value; _tao_decode fills it.
  explicit Unknown_IDL_Type(CORBA::TypeCode_ptr tc);
  ~Unknown_IDL_Type() override;

  CORBA::Boolean marshal_value(TAO_OutputCDR &cdr) override;
  int _tao_byte_order() const override;
  // Checks one value of the TypeCode's type in cdr, moves past it and keeps
  // a copy of its bytes; CORBA::MARSHAL if the bytes are no such value.
  void _tao_decode(TAO_InputCDR &cdr) override;
  const void *value() const override;

  // The stream over the value; copy it to read, so the value stays readable.
  TAO_InputCDR &_tao_get_cdr() { return cdr_; }

 private:
  TAO_InputCDR cdr_;
  // Counted: the ORB whose core cdr_ names, alive as long as the value.
  CORBA::ORB *orb_ = nullptr;
};

}  // namespace TAO

namespace broker {
namespace detail {

// How a holder writes and reads its value: the basic types by their CDR
// primitives, everything else by its own operators.
#define BROKER_ANY_NUMBERS(X)                                              \
  X(CORBA::Short, short)                                                   \
  X(CORBA::UShort, ushort)                                                 \
  X(CORBA::Long, long) X(CORBA::ULong, ulong) X(CORBA::LongLong, longlong) \
      X(CORBA::ULongLong, ulonglong) X(CORBA::Float, float) X(CORBA::Double, double)
#define BROKER_ANY_PRIMITIVES(X) \
  BROKER_ANY_NUMBERS(X)          \
  X(CORBA::Boolean, boolean) X(CORBA::Char, char) X(CORBA::WChar, wchar) X(CORBA::Octet, octet)
#define BROKER_ANY_PRIMITIVE_IO(TYPE, NAME)                                                  \
  inline bool write_value(TAO_OutputCDR &cdr, const TYPE &v) { return cdr.write_##NAME(v); } \
  inline bool read_value(TAO_InputCDR &cdr, TYPE &v) { return cdr.read_##NAME(v); }
BROKER_ANY_PRIMITIVES(BROKER_ANY_PRIMITIVE_IO)
#undef BROKER_ANY_PRIMITIVE_IO

template <typename T>
bool write_value(TAO_OutputCDR &cdr, const T &v) {
  return static_cast<bool>(cdr << v);
}

// Exceptions travel with their repository id first; the id is read and
// dropped, the members are read by the exception itself.
template <typename T>
bool read_value(TAO_InputCDR &cdr, T &v) {
  if constexpr (std::is_base_of<CORBA::UserException, T>::value) {
    CORBA::String_var id;
    if (!cdr.read_string(id.out()) || !cdr.good_bit()) return false;
    try {
      v._tao_decode(cdr);
    } catch (const CORBA::Exception &) {
      return false;
    }
    return true;
  } else {
    return static_cast<bool>(cdr >> v);
  }
}

// The steps every extraction shares. Returns the holder of class Holder that
// has the Any's value, decoding an encoded value into a new holder (made by
// Holder::make_empty with the Any's TypeCode) and keeping it in the Any; null
// when the Any holds no value of type tc, the value cannot be decoded, or
// memory runs out (errno is then ENOMEM). A CORBA exception counts as failure.
template <typename Holder>
Holder *extract_holder(const CORBA::Any &any, TAO::Any_Impl::_tao_destructor destructor,
                       CORBA::TypeCode_ptr tc);

}  // namespace detail
}  // namespace broker

namespace broker {
namespace detail {

// The helpers of CORBA::Any that tell apart types which some mappings give
// one C++ type (boolean, octet, char) and carry a string's bound.
enum Value_Tag { tag_boolean, tag_octet, tag_char, tag_wchar };
template <typename T, Value_Tag>
struct From_Value {
  explicit From_Value(T v) : val_(v) {}
  T val_;
};
template <typename T, Value_Tag>
struct To_Value {
  explicit To_Value(T &r) : ref_(r) {}
  T &ref_;
};
// A string of at most bound characters (0: unbounded); with nocopy the Any
// takes over the string.
template <typename charT>
struct From_String {
  From_String(charT *s, CORBA::ULong b, CORBA::Boolean nocopy = false)
      : val_(s), bound_(b), nocopy_(nocopy) {}
  From_String(const charT *s, CORBA::ULong b)
      : val_(const_cast<charT *>(s)), bound_(b), nocopy_(false) {}
  charT *val_;
  CORBA::ULong bound_;
  CORBA::Boolean nocopy_;
};
// The string stays owned by the Any.
template <typename charT>
struct To_String {
  To_String(const charT *&s, CORBA::ULong b) : val_(s), bound_(b) {}
  const charT *&val_;
  CORBA::ULong bound_;
};

}  // namespace detail
}  // namespace broker

namespace CORBA {

class BROKER_EXPORT Any {
 public:
  Any();
  Any(const Any &rhs);  // shares the holder
  Any &operator=(const Any &rhs);
  ~Any();

  // The TypeCode of the contents (tk_null when empty), a new reference.
  TypeCode_ptr type() const;
  // Replaces the TypeCode with an equivalent one that encodes the value alike;
  // CORBA::BAD_TYPECODE otherwise. Copies of the Any keep their TypeCode.
  void type(TypeCode_ptr tc);

  // Takes over the holder (one reference) in place of the contents.
  void replace(TAO::Any_Impl *impl);
  TAO::Any_Impl *impl() const { return impl_; }
  // The TypeCode of the contents, no new reference.
  TypeCode_ptr _tao_get_typecode() const;
  int _tao_byte_order() const;

  static void _tao_any_destructor(void *p);

  typedef broker::detail::From_Value<Boolean, broker::detail::tag_boolean> from_boolean;
  typedef broker::detail::From_Value<Octet, broker::detail::tag_octet> from_octet;
  typedef broker::detail::From_Value<Char, broker::detail::tag_char> from_char;
  typedef broker::detail::From_Value<WChar, broker::detail::tag_wchar> from_wchar;
  typedef broker::detail::From_String<char> from_string;
  typedef broker::detail::From_String<WChar> from_wstring;
  typedef broker::detail::To_Value<Boolean, broker::detail::tag_boolean> to_boolean;
  typedef broker::detail::To_Value<Octet, broker::detail::tag_octet> to_octet;
  typedef broker::detail::To_Value<Char, broker::detail::tag_char> to_char;
  typedef broker::detail::To_Value<WChar, broker::detail::tag_wchar> to_wchar;
  typedef broker::detail::To_String<char> to_string;
  typedef broker::detail::To_String<WChar> to_wstring;

  void operator<<=(from_boolean b);
  void operator<<=(from_octet o);
  void operator<<=(from_char c);
  void operator<<=(from_wchar wc);
  void operator<<=(from_string s);
  void operator<<=(from_wstring s);

  Boolean operator>>=(to_boolean b) const;
  Boolean operator>>=(to_octet o) const;
  Boolean operator>>=(to_char c) const;
  Boolean operator>>=(to_wchar wc) const;
  Boolean operator>>=(to_string s) const;
  Boolean operator>>=(to_wstring s) const;

 private:
  TAO::Any_Impl *impl_;
};

}  // namespace CORBA

namespace broker {
namespace detail {

// Hands a new holder to the Any; without one sets errno to ENOMEM and leaves
// the Any as it was.
inline void install(CORBA::Any &any, TAO::Any_Impl *holder) {
  if (holder == nullptr)
    errno = ENOMEM;
  else
    any.replace(holder);
}

// A holder whose value is a pointer, disposed of by the disposal function.
template <typename T>
class Any_Pointer_Impl : public TAO::Any_Impl {
 public:
  Any_Pointer_Impl(_tao_destructor destructor, CORBA::TypeCode_ptr tc, T *val)
      : Any_Impl(destructor, tc), value_(val) {}

  void free_value() override {
    if (value_destructor_ != nullptr && value_ != nullptr) value_destructor_(value_);
    value_destructor_ = nullptr;
    value_ = nullptr;
    Any_Impl::free_value();
  }
  const void *value() const override { return value_; }

 protected:
  // The extraction of a pointer: null unless the Any holds a value of type tc.
  template <typename Holder, typename P>
  static CORBA::Boolean extract_pointer(const CORBA::Any &any, _tao_destructor destructor,
                                        CORBA::TypeCode_ptr tc, P *&val) {
    val = nullptr;
    Holder *h = extract_holder<Holder>(any, destructor, tc);
    if (h == nullptr) return false;
    val = h->value_;
    return true;
  }

  T *value_;
};

}  // namespace detail
}  // namespace broker

namespace TAO {

// Structures, sequences, exceptions and nested Anys: the value on the heap.
template <typename T>
class BROKER_EXPORT Any_Dual_Impl_T : public broker::detail::Any_Pointer_Impl<T> {
  typedef broker::detail::Any_Pointer_Impl<T> base;

 public:
  typedef Any_Impl::_tao_destructor _tao_destructor;

  // Adopts val (null: no value).
  Any_Dual_Impl_T(_tao_destructor destructor, CORBA::TypeCode_ptr tc, T *val)
      : base(destructor, tc, val) {}
  // Copies val; without memory sets errno to ENOMEM and holds no value.
  Any_Dual_Impl_T(_tao_destructor destructor, CORBA::TypeCode_ptr tc, const T &val)
      : base(destructor, tc, nullptr) {
    try {
      this->value_ = new (std::nothrow) T(val);
    } catch (...) {
      CORBA::release(this->type_);
      throw;
    }
    if (this->value_ == nullptr) errno = ENOMEM;
  }

  static void insert(CORBA::Any &any, _tao_destructor destructor, CORBA::TypeCode_ptr tc, T *val) {
    broker::detail::install(any, new (std::nothrow) Any_Dual_Impl_T(destructor, tc, val));
  }
  // Leaves the Any as it was when the copy cannot be made.
  static void insert_copy(CORBA::Any &any, _tao_destructor destructor, CORBA::TypeCode_ptr tc,
                          const T &val) {
    Any_Dual_Impl_T *h = new (std::nothrow) Any_Dual_Impl_T(destructor, tc, val);
    if (h != nullptr && h->value_ == nullptr) {
      h->_remove_ref();
      h = nullptr;
    }
    broker::detail::install(any, h);
  }
  static CORBA::Boolean extract(const CORBA::Any &any, _tao_destructor destructor,
                                CORBA::TypeCode_ptr tc, const T *&val) {
    return base::template extract_pointer<Any_Dual_Impl_T>(any, destructor, tc, val);
  }

  CORBA::Boolean marshal_value(TAO_OutputCDR &cdr) override {
    return this->value_ != nullptr && broker::detail::write_value(cdr, *this->value_);
  }
  void _tao_decode(TAO_InputCDR &cdr) override {
    if (this->value_ == nullptr || !demarshal_value(cdr)) throw CORBA::MARSHAL();
  }

  // For extract_holder: an empty value of T in a new holder; null without memory.
  static Any_Dual_Impl_T *make_empty(_tao_destructor destructor, CORBA::TypeCode_ptr tc) {
    T *empty = new (std::nothrow) T;
    if (empty == nullptr) return nullptr;
    Any_Dual_Impl_T *h = new (std::nothrow) Any_Dual_Impl_T(destructor, tc, empty);
    if (h == nullptr) {
      if (destructor != nullptr)
        destructor(empty);
      else
        delete empty;
    }
    return h;
  }
  bool demarshal_value(TAO_InputCDR &cdr) { return broker::detail::read_value(cdr, *this->value_); }

 private:
  friend base;
};

// Enumerations and the basic types: the value inside the holder.
template <typename T>
class BROKER_EXPORT Any_Basic_Impl_T : public Any_Impl {
 public:
  Any_Basic_Impl_T(CORBA::TypeCode_ptr tc, const T val) : Any_Impl(nullptr, tc), value_(val) {}

  static void insert(CORBA::Any &any, CORBA::TypeCode_ptr tc, const T val) {
    broker::detail::install(any, new (std::nothrow) Any_Basic_Impl_T(tc, val));
  }
  // Writes val only on success.
  static CORBA::Boolean extract(const CORBA::Any &any, CORBA::TypeCode_ptr tc, T &val) {
    Any_Basic_Impl_T *h = broker::detail::extract_holder<Any_Basic_Impl_T>(any, nullptr, tc);
    if (h == nullptr) return false;
    val = h->value_;
    return true;
  }

  CORBA::Boolean marshal_value(TAO_OutputCDR &cdr) override {
    return broker::detail::write_value(cdr, value_);
  }
  void _tao_decode(TAO_InputCDR &cdr) override {
    if (!demarshal_value(cdr)) throw CORBA::MARSHAL();
  }
  const void *value() const override { return &value_; }

  static Any_Basic_Impl_T *make_empty(_tao_destructor, CORBA::TypeCode_ptr tc) {
    return new (std::nothrow) Any_Basic_Impl_T(tc, static_cast<T>(0));
  }
  bool demarshal_value(TAO_InputCDR &cdr) { return broker::detail::read_value(cdr, value_); }

 private:
  T value_;
};

// Object references, TypeCodes and strings: the value is a pointer that the
// disposal function releases. Only an object reference converts to_object.
template <typename T>
class BROKER_EXPORT Any_Impl_T : public broker::detail::Any_Pointer_Impl<T> {
  typedef broker::detail::Any_Pointer_Impl<T> base;

 public:
  typedef Any_Impl::_tao_destructor _tao_destructor;

  Any_Impl_T(_tao_destructor destructor, CORBA::TypeCode_ptr tc, T *val)
      : base(destructor, tc, val) {}

  static void insert(CORBA::Any &any, _tao_destructor destructor, CORBA::TypeCode_ptr tc, T *val) {
    broker::detail::install(any, new (std::nothrow) Any_Impl_T(destructor, tc, val));
  }
  // The value stays owned by the Any.
  static CORBA::Boolean extract(const CORBA::Any &any, _tao_destructor destructor,
                                CORBA::TypeCode_ptr tc, T *&val) {
    return base::template extract_pointer<Any_Impl_T>(any, destructor, tc, val);
  }

  CORBA::Boolean marshal_value(TAO_OutputCDR &cdr) override {
    return static_cast<bool>(cdr << this->value_);
  }
  void _tao_decode(TAO_InputCDR &cdr) override {
    if (!demarshal_value(cdr)) throw CORBA::MARSHAL();
  }
  CORBA::Boolean to_object(CORBA::Object_ptr &obj) const override {
    if constexpr (std::is_class<T>::value && std::is_base_of<CORBA::Object, T>::value) {
      obj = T::_duplicate(this->value_);
      return true;
    } else {
      return false;
    }
  }

  static Any_Impl_T *make_empty(_tao_destructor destructor, CORBA::TypeCode_ptr tc) {
    return new (std::nothrow) Any_Impl_T(destructor, tc, nullptr);
  }
  // Replaces the held value only when the read succeeds.
  bool demarshal_value(TAO_InputCDR &cdr) {
    T *read = nullptr;
    if (!(cdr >> read)) return false;
    if (this->value_destructor_ != nullptr && this->value_ != nullptr)
      this->value_destructor_(this->value_);
    this->value_ = read;
    return true;
  }

 private:
  friend base;
};

}  // namespace TAO

namespace broker {
namespace detail {

template <typename Holder>
Holder *extract_holder(const CORBA::Any &any, TAO::Any_Impl::_tao_destructor destructor,
                       CORBA::TypeCode_ptr tc) {
  // Gives back the new holder (its value and its TypeCode reference) unless kept.
  struct Fresh {
    Holder *h;
    ~Fresh() {
      if (h != nullptr) h->_remove_ref();
    }
  };
  try {
    CORBA::TypeCode_ptr any_tc = any._tao_get_typecode();
    // The same repository id is not enough to read the value as the type:
    // its description must encode like the type's own.
    if (!any_tc->equivalent(tc) || !same_encoding(any_tc, tc)) return nullptr;
    TAO::Any_Impl *const impl = any.impl();
    if (impl != nullptr && !impl->encoded())
      return typeid(*impl) == typeid(Holder) ? static_cast<Holder *>(impl) : nullptr;

    Fresh fresh{Holder::make_empty(destructor, any_tc)};
    if (fresh.h == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    TAO::Unknown_IDL_Type *const encoded = dynamic_cast<TAO::Unknown_IDL_Type *>(impl);
    if (encoded == nullptr) return nullptr;
    TAO_InputCDR for_reading(encoded->_tao_get_cdr());
    if (!fresh.h->demarshal_value(for_reading)) return nullptr;
    Holder *const kept = fresh.h;
    fresh.h = nullptr;
    const_cast<CORBA::Any &>(any).replace(kept);
    return kept;
  } catch (const CORBA::Exception &) {
    return nullptr;
  }
}

}  // namespace detail
}  // namespace broker

// The basic types, TypeCodes, strings and nested Anys. Booleans, octets,
// characters and bounded strings go through the Any's from_ and to_ helpers.
#define BROKER_ANY_NUMBER_OPERATORS(TYPE, NAME)                \
  BROKER_EXPORT void operator<<=(CORBA::Any &any, TYPE value); \
  BROKER_EXPORT CORBA::Boolean operator>>=(const CORBA::Any &any, TYPE &value);
BROKER_ANY_NUMBERS(BROKER_ANY_NUMBER_OPERATORS)
#undef BROKER_ANY_NUMBER_OPERATORS

BROKER_EXPORT void operator<<=(CORBA::Any &any, const CORBA::Any &value);  // copies
BROKER_EXPORT void operator<<=(CORBA::Any &any, CORBA::Any *value);        // adopts
BROKER_EXPORT CORBA::Boolean operator>>=(const CORBA::Any &any, const CORBA::Any *&value);

BROKER_EXPORT void operator<<=(CORBA::Any &any, CORBA::TypeCode_ptr tc);   // duplicates
BROKER_EXPORT void operator<<=(CORBA::Any &any, CORBA::TypeCode_ptr *tc);  // adopts
// The TypeCode stays owned by the Any.
BROKER_EXPORT CORBA::Boolean operator>>=(const CORBA::Any &any, CORBA::TypeCode_ptr &tc);

BROKER_EXPORT void operator<<=(CORBA::Any &any, const char *s);          // copies
BROKER_EXPORT void operator<<=(CORBA::Any &any, const CORBA::WChar *s);  // copies
// The string stays owned by the Any.
BROKER_EXPORT CORBA::Boolean operator>>=(const CORBA::Any &any, const char *&s);
BROKER_EXPORT CORBA::Boolean operator>>=(const CORBA::Any &any, const CORBA::WChar *&s);

// An empty Any travels as tk_null without a value.
BROKER_EXPORT CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const CORBA::Any &any);
// Reads the TypeCode and takes the value's bytes without decoding them;
// false, leaving the Any as it was, on anything malformed.
BROKER_EXPORT CORBA::Boolean operator>>(TAO_InputCDR &cdr, CORBA::Any &any);

BROKER_NAMESPACE_END
