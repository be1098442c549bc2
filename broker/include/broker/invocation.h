// Remote invocation: the argument list a stub builds, the table of user
// exceptions it expects, and the adapter that makes the request.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {
enum ParameterMode { PARAM_IN, PARAM_OUT, PARAM_INOUT };
}

namespace TAO {

enum Invocation_Type { TAO_ONEWAY_INVOCATION = 0, TAO_TWOWAY_INVOCATION = 1 };

enum Invocation_Mode {
  TAO_SYNCHRONOUS_INVOCATION = 0,
  TAO_ASYNCHRONOUS_CALLBACK_INVOCATION,
  TAO_ASYNCHRONOUS_POLLER_INVOCATION,
  TAO_DII_INVOCATION,
  TAO_DII_DEFERRED_INVOCATION,
  TAO_DII_ASYNCH_INVOCATION
};

// One user exception an operation may raise: how to recognise it on the wire
// and how to make an empty one to decode it into.
struct Exception_Data {
  const char *id;
  CORBA::Exception *(*alloc)();
  CORBA::TypeCode_ptr tc_ptr;
};

// One slot of an operation's argument list; slot 0 is the result.
class BROKER_EXPORT Argument {
 public:
  virtual ~Argument();
  // Writes the value into the request; the base writes nothing.
  virtual CORBA::Boolean marshal(TAO_OutputCDR &cdr);
  // Reads the value from the reply; the base reads nothing.
  virtual CORBA::Boolean demarshal(TAO_InputCDR &cdr);
  // A copy for deferred use; the base has none (null).
  virtual Argument *clone();
  // Puts a copy of the value into any, for request interceptors.
  virtual void interceptor_value(CORBA::Any *any) const;
  virtual CORBA::ParameterMode mode() const;
};

class BROKER_EXPORT InArgument : public Argument {
 public:
  CORBA::ParameterMode mode() const override;
};

class BROKER_EXPORT InoutArgument : public Argument {
 public:
  CORBA::ParameterMode mode() const override;
};

class BROKER_EXPORT OutArgument : public Argument {
 public:
  CORBA::ParameterMode mode() const override;
};

// The result; default-constructed it stands for void.
class BROKER_EXPORT RetArgument : public Argument {
 public:
  CORBA::ParameterMode mode() const override;
};

// Interceptor values of types that have Any operators: a copy of the value.
template <typename S>
struct Any_Insert_Policy_Stream {
  static void any_insert(CORBA::Any *any, const S &x);
};

// Interceptor values of types that have none.
template <typename S>
struct Any_Insert_Policy_Noop {
  static void any_insert(CORBA::Any *, const S &) {}
};

}  // namespace TAO

namespace broker {
namespace detail {

template <typename S, typename = void>
struct Has_Any_Insertion : std::false_type {};
template <typename S>
struct Has_Any_Insertion<
    S, std::void_t<decltype(std::declval<CORBA::Any &>() <<= std::declval<const S &>())>>
    : std::true_type {};

// Interceptor values: the one-octet types through the Any's from_ helpers,
// everything else through its own insertion operator; a type without one
// leaves the Any empty.
template <typename S>
inline void insert_copy(CORBA::Any &any, const S &x) {
  if constexpr (Has_Any_Insertion<S>::value) any <<= x;
}
inline void insert_copy(CORBA::Any &any, CORBA::Boolean x) { any <<= CORBA::Any::from_boolean(x); }
inline void insert_copy(CORBA::Any &any, CORBA::Octet x) { any <<= CORBA::Any::from_octet(x); }
inline void insert_copy(CORBA::Any &any, CORBA::Char x) { any <<= CORBA::Any::from_char(x); }
inline void insert_copy(CORBA::Any &any, CORBA::WChar x) { any <<= CORBA::Any::from_wchar(x); }

// The CDR primitives of a basic type, by type.
template <typename S>
struct Basic_CDR {
  static bool write(TAO_OutputCDR &cdr, const S &x) { return write_value(cdr, x); }
  static bool read(TAO_InputCDR &cdr, S &x) { return read_value(cdr, x); }
};

// CDR of unbounded narrow and wide strings.
template <typename charT>
struct String_CDR;
template <>
struct String_CDR<CORBA::Char> {
  static bool write(TAO_OutputCDR &cdr, const CORBA::Char *x) { return cdr.write_string(x); }
  static bool read(TAO_InputCDR &cdr, CORBA::Char *&x) { return cdr.read_string(x); }
};
template <>
struct String_CDR<CORBA::WChar> {
  static bool write(TAO_OutputCDR &cdr, const CORBA::WChar *x) { return cdr.write_wstring(x); }
  static bool read(TAO_InputCDR &cdr, CORBA::WChar *&x) { return cdr.read_wstring(x); }
};

}  // namespace detail
}  // namespace broker

namespace TAO {

template <typename S>
void Any_Insert_Policy_Stream<S>::any_insert(CORBA::Any *any, const S &x) {
  if (any != nullptr) broker::detail::insert_copy(*any, x);
}

// An in argument of a basic type, held by value.
template <typename S, template <typename> class Insert_Policy = Any_Insert_Policy_Stream>
class In_Basic_Argument_T : public InArgument {
 public:
  explicit In_Basic_Argument_T(S x) : x_(x) {}
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override {
    return broker::detail::Basic_CDR<S>::write(cdr, x_);
  }
  void interceptor_value(CORBA::Any *any) const override { Insert_Policy<S>::any_insert(any, x_); }
  S arg() const { return x_; }

 private:
  S x_;
};

// An out or inout argument of a basic type, bound to the caller's variable
// and decoded into it; Base gives the direction.
template <typename S, template <typename> class Insert_Policy, typename Base>
class Basic_Ref_Argument_T : public Base {
 public:
  explicit Basic_Ref_Argument_T(S &x) : x_(x) {}
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    return broker::detail::Basic_CDR<S>::read(cdr, x_);
  }
  void interceptor_value(CORBA::Any *any) const override { Insert_Policy<S>::any_insert(any, x_); }
  S &arg() { return x_; }

 protected:
  S &x_;
};

template <typename S, template <typename> class Insert_Policy = Any_Insert_Policy_Stream>
class Out_Basic_Argument_T : public Basic_Ref_Argument_T<S, Insert_Policy, OutArgument> {
 public:
  using Basic_Ref_Argument_T<S, Insert_Policy, OutArgument>::Basic_Ref_Argument_T;
};

// Sent, then replaced by the reply's value.
template <typename S, template <typename> class Insert_Policy = Any_Insert_Policy_Stream>
class Inout_Basic_Argument_T : public Basic_Ref_Argument_T<S, Insert_Policy, InoutArgument> {
 public:
  using Basic_Ref_Argument_T<S, Insert_Policy, InoutArgument>::Basic_Ref_Argument_T;
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override {
    return broker::detail::Basic_CDR<S>::write(cdr, this->x_);
  }
};

// An in argument of a structured type, held by reference: the caller's value
// must outlive the invocation.
template <typename S, template <typename> class Insert_Policy = Any_Insert_Policy_Stream>
class In_Var_Size_Argument_T : public InArgument {
 public:
  explicit In_Var_Size_Argument_T(const S &x) : x_(&x) {}
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override { return cdr << *x_; }
  void interceptor_value(CORBA::Any *any) const override { Insert_Policy<S>::any_insert(any, *x_); }
  const S &arg() const { return *x_; }

 private:
  const S *x_;
};

template <typename S, template <typename> class Insert_Policy = Any_Insert_Policy_Stream>
using In_Fixed_Size_Argument_T = In_Var_Size_Argument_T<S, Insert_Policy>;

// An in argument of an unbounded string (charT = CORBA::Char or CORBA::WChar),
// held by pointer.
template <typename charT, template <typename> class Insert_Policy = Any_Insert_Policy_Stream>
class In_UB_String_Argument_T : public InArgument {
 public:
  explicit In_UB_String_Argument_T(const charT *x) : x_(x) {}
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override {
    return broker::detail::String_CDR<charT>::write(cdr, x_);
  }
  void interceptor_value(CORBA::Any *any) const override {
    Insert_Policy<const charT *>::any_insert(any, x_);
  }
  const charT *arg() const { return x_; }

 private:
  const charT *x_;
};

// The result of a basic type.
template <typename S>
class Ret_Basic_Argument_T : public RetArgument {
 public:
  Ret_Basic_Argument_T() : x_() {}
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    return broker::detail::Basic_CDR<S>::read(cdr, x_);
  }
  S &arg() { return x_; }
  S retn() { return x_; }

 private:
  S x_;
};

}  // namespace TAO

namespace broker {
namespace detail {

// Decodes into a new value that replaces (and frees) *target only once it is
// complete; target stays as it was when decoding fails.
template <typename S>
bool decode_new(TAO_InputCDR &cdr, std::unique_ptr<S> &target) {
  std::unique_ptr<S> value(new S);
  if (!(cdr >> *value)) return false;
  target = std::move(value);
  return true;
}
// The same for a pointer the caller owns.
template <typename S>
bool decode_new(TAO_InputCDR &cdr, S *&target) {
  std::unique_ptr<S> held(target);
  const bool decoded = decode_new(cdr, held);
  target = held.release();
  return decoded;
}

// Decodes an object reference of interface T (CORBA::Object or one that has
// its own extraction operator) into target, releasing what it held before;
// target stays as it was when decoding fails.
template <typename T>
bool decode_reference(TAO_InputCDR &cdr, T *&target) {
  T *p = nullptr;
  if (!(cdr >> p)) return false;
  TAO::Objref_Traits<T>::release(target);
  target = p;
  return true;
}

}  // namespace detail
}  // namespace broker

namespace TAO {

// An out argument of a structured type, bound to the caller's pointer (the
// _out holder's), which gets the new value.
template <typename S>
class Out_Var_Size_Argument_T : public OutArgument {
 public:
  explicit Out_Var_Size_Argument_T(S *&x) : x_(x) {}
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    return broker::detail::decode_new(cdr, x_);
  }
  S *&arg() { return x_; }

 private:
  S *&x_;
};

// An in argument of an object reference of interface T, held by pointer: the
// caller's reference must outlive the invocation.
template <typename T>
class In_Object_Argument_T : public InArgument {
 public:
  explicit In_Object_Argument_T(T *x) : x_(x) {}
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override {
    return cdr << static_cast<const CORBA::Object *>(x_);
  }
  T *arg() const { return x_; }

 private:
  T *x_;
};

// An out argument of an object reference, bound to the caller's pointer.
template <typename T>
class Out_Object_Argument_T : public OutArgument {
 public:
  explicit Out_Object_Argument_T(T *&x) : x_(x) {}
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    return broker::detail::decode_reference(cdr, x_);
  }
  T *&arg() { return x_; }

 private:
  T *&x_;
};

// The result of an object reference: the caller takes it with retn().
template <typename T>
class Ret_Object_Argument_T : public RetArgument {
 public:
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    return broker::detail::decode_reference(cdr, x_.inout());
  }
  T *retn() { return x_._retn(); }

 private:
  Objref_Var_T<T> x_;
};

// The result of a structured type: decoded into a new value the caller takes
// with retn().
template <typename S>
class Ret_Var_Size_Argument_T : public RetArgument {
 public:
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    return broker::detail::decode_new(cdr, x_);
  }
  S *arg() { return x_.get(); }
  S *retn() { return x_.release(); }

 private:
  std::unique_ptr<S> x_;
};

// The result of an unbounded string.
template <typename charT>
class Ret_UB_String_Argument_T : public RetArgument {
 public:
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    charT *s = nullptr;
    if (!broker::detail::String_CDR<charT>::read(cdr, s)) return false;
    x_ = s;
    return true;
  }
  charT *&arg() { return x_.inout(); }
  charT *retn() { return x_._retn(); }

 private:
  String_var<charT> x_;
};

typedef In_UB_String_Argument_T<CORBA::Char> In_String_Argument;
typedef In_UB_String_Argument_T<CORBA::WChar> In_WString_Argument;
typedef Ret_UB_String_Argument_T<CORBA::Char> Ret_String_Argument;
typedef Ret_UB_String_Argument_T<CORBA::WChar> Ret_WString_Argument;

// Makes one request: marshals the in arguments (slots 1..n), sends, waits for
// the reply when two-way, and decodes the result and out arguments or raises
// the exception the reply carries.
class BROKER_EXPORT Invocation_Adapter {
 public:
  Invocation_Adapter(CORBA::Object_ptr target, Argument **args, int arg_count,
                     const char *operation, size_t op_len, int collocation_opportunity,
                     Invocation_Type type = TAO_TWOWAY_INVOCATION,
                     Invocation_Mode mode = TAO_SYNCHRONOUS_INVOCATION);
  virtual ~Invocation_Adapter();

  Invocation_Adapter(const Invocation_Adapter &) = delete;
  Invocation_Adapter &operator=(const Invocation_Adapter &) = delete;

  // ex: the user exceptions the operation declares (ex_count entries).
  virtual void invoke(Exception_Data *ex, unsigned long ex_count);

 private:
  CORBA::Object_ptr target_;
  Argument **args_;
  int arg_count_;
  const char *operation_;
  size_t op_len_;
  Invocation_Type type_;
  Invocation_Mode mode_;
};

}  // namespace TAO

BROKER_NAMESPACE_END
