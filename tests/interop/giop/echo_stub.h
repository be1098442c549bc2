// The broker's client of interop::Echo, written by hand on the broker's
// invocation API: every operation is one call of invoke() with the argument
// objects of its signature.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "broker/any.h"
#include "broker/invocation.h"
#include "broker/orb.h"

namespace interop {

// sequence<octet> and sequence<string> of the echo service.
struct Octets {
  std::vector<CORBA::Octet> data;
};
struct Strings {
  std::vector<std::string> items;
  bool operator==(const Strings &o) const { return items == o.items; }
};

// Failure { long code; string reason; }
class Failure : public CORBA::UserException {
 public:
  static constexpr const char *kId = "IDL:interop/Failure:1.0";
  Failure() : CORBA::UserException(kId, "Failure") {}

  static CORBA::Exception *_alloc() { return new Failure; }
  void _raise() const override { throw *this; }
  CORBA::TypeCode_ptr _tao_type() const override { return nullptr; }
  void _tao_encode(TAO_OutputCDR &cdr) const override {
    if (!(cdr.write_string(_rep_id()) && cdr.write_long(code) && cdr.write_string(reason.c_str())))
      throw CORBA::MARSHAL();
  }
  void _tao_decode(TAO_InputCDR &cdr) override {
    CORBA::String_var r;
    if (!(cdr.read_long(code) && cdr.read_string(r.out()))) throw CORBA::MARSHAL();
    reason = r.in();
  }
  CORBA::Exception *_tao_duplicate() const override { return new Failure(*this); }

  CORBA::Long code = 0;
  std::string reason;
};

// The user exceptions an operation declares.
struct Raises {
  TAO::Exception_Data *data = nullptr;
  unsigned long count = 0;
};

// A synchronous request of op on target (two-way unless Type says one-way):
// ret is slot 0, args follow in signature order.
template <TAO::Invocation_Type Type = TAO::TAO_TWOWAY_INVOCATION, typename Ret, typename... Args>
void invoke(CORBA::Object_ptr target, const char *op, Raises raises, Ret &&ret, Args &&...args) {
  TAO::Argument *list[] = {&ret, &args...};
  TAO::Invocation_Adapter call(target, list, static_cast<int>(1 + sizeof...(Args)), op,
                               std::strlen(op), 1, Type, TAO::TAO_SYNCHRONOUS_INVOCATION);
  call.invoke(raises.data, raises.count);
}

class Echo {
 public:
  explicit Echo(CORBA::Object_ptr obj) : obj_(CORBA::Object::_duplicate(obj)) {}
  CORBA::Object_ptr object() const { return obj_.in(); }

  void ping() { invoke(obj_, "ping", {}, TAO::RetArgument()); }

  // echo_<type>(a, b, out b_out) returns a.
  template <typename S>
  S echo_basic(const char *op, S a, S b, S &b_out) {
    TAO::Ret_Basic_Argument_T<S> ret;
    invoke(obj_, op, {}, ret, TAO::In_Basic_Argument_T<S>(a), TAO::In_Basic_Argument_T<S>(b),
           TAO::Out_Basic_Argument_T<S>(b_out));
    return ret.retn();
  }

  CORBA::String_var echo_string(const char *s) { return echo_text<CORBA::Char>("echo_string", s); }
  CORBA::WString_var echo_wstring(const CORBA::WChar *s) {
    return echo_text<CORBA::WChar>("echo_wstring", s);
  }

  std::unique_ptr<Octets> echo_octets(const Octets &o) {
    TAO::Ret_Var_Size_Argument_T<Octets> ret;
    // The test's sequence has no Any operators: no interceptor value.
    invoke(obj_, "echo_octets", {}, ret,
           TAO::In_Var_Size_Argument_T<Octets, TAO::Any_Insert_Policy_Noop>(o));
    return std::unique_ptr<Octets>(ret.retn());
  }

  std::unique_ptr<CORBA::Any> echo_any(const CORBA::Any &a) {
    TAO::Ret_Var_Size_Argument_T<CORBA::Any> ret;
    invoke(obj_, "echo_any", {}, ret, TAO::In_Var_Size_Argument_T<CORBA::Any>(a));
    return std::unique_ptr<CORBA::Any>(ret.retn());
  }

  std::unique_ptr<Strings> make_strings(CORBA::ULong count, CORBA::ULong length) {
    TAO::Ret_Var_Size_Argument_T<Strings> ret;
    invoke(obj_, "make_strings", {}, ret, TAO::In_Basic_Argument_T<CORBA::ULong>(count),
           TAO::In_Basic_Argument_T<CORBA::ULong>(length));
    return std::unique_ptr<Strings>(ret.retn());
  }

  // raises: the table the call is made with (the IDL's own by default).
  void raise_user(CORBA::Long code, const char *reason, Raises raises = failure_table()) {
    invoke(obj_, "raise_user", raises, TAO::RetArgument(),
           TAO::In_Basic_Argument_T<CORBA::Long>(code), TAO::In_String_Argument(reason));
  }
  void raise_system(CORBA::ULong minor) {
    invoke(obj_, "raise_system", {}, TAO::RetArgument(),
           TAO::In_Basic_Argument_T<CORBA::ULong>(minor));
  }
  void sleep_ms(CORBA::ULong ms) {
    invoke(obj_, "sleep_ms", {}, TAO::RetArgument(), TAO::In_Basic_Argument_T<CORBA::ULong>(ms));
  }

  void add(CORBA::Long n) {
    invoke<TAO::TAO_ONEWAY_INVOCATION>(obj_, "add", {}, TAO::RetArgument(),
                                       TAO::In_Basic_Argument_T<CORBA::Long>(n));
  }
  CORBA::LongLong counted() {
    TAO::Ret_Basic_Argument_T<CORBA::LongLong> ret;
    invoke(obj_, "counted", {}, ret);
    return ret.retn();
  }

  static Raises failure_table() {
    static TAO::Exception_Data table[] = {{Failure::kId, Failure::_alloc, nullptr}};
    return {table, 1};
  }

 private:
  template <typename charT>
  TAO::String_var<charT> echo_text(const char *op, const charT *s) {
    TAO::Ret_UB_String_Argument_T<charT> ret;
    invoke(obj_, op, {}, ret, TAO::In_UB_String_Argument_T<charT>(s));
    return ret.retn();
  }

  CORBA::Object_var obj_;
};

}  // namespace interop

// CDR of the two sequences: a count, then the elements. Decoding refuses a
// count larger than the octets that are left.
inline bool operator<<(TAO_OutputCDR &cdr, const interop::Octets &o) {
  return cdr.write_ulong(static_cast<CORBA::ULong>(o.data.size())) &&
         cdr.write_octet_array(o.data.data(), static_cast<CORBA::ULong>(o.data.size()));
}
inline bool operator>>(TAO_InputCDR &cdr, interop::Octets &o) {
  CORBA::ULong n = 0;
  if (!cdr.read_ulong(n) || n > cdr.length()) return false;
  const CORBA::Octet *p = reinterpret_cast<const CORBA::Octet *>(cdr.rd_ptr());
  o.data.assign(p, p + n);
  return cdr.skip_bytes(n);
}
inline bool operator<<(TAO_OutputCDR &cdr, const interop::Strings &s) {
  if (!cdr.write_ulong(static_cast<CORBA::ULong>(s.items.size()))) return false;
  for (const std::string &item : s.items)
    if (!cdr.write_string(item.c_str())) return false;
  return true;
}
inline bool operator>>(TAO_InputCDR &cdr, interop::Strings &s) {
  CORBA::ULong n = 0;
  // Every string takes at least five octets: its length and the NUL.
  if (!cdr.read_ulong(n) || n > cdr.length() / 5) return false;
  std::vector<std::string> items(n);
  for (std::string &item : items) {
    CORBA::String_var v;
    if (!cdr.read_string(v.out())) return false;
    item = v.in();
  }
  s.items.swap(items);
  return true;
}
