// Calls and server behaviours shared by the suites that script a fake GIOP
// server: a two-way add_one and echo, a one-way ping, the standard answers,
// and a fixture that makes ORBs with options and keeps references alive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker/invocation.h"
#include "broker/orb.h"
#include "support/fake_server.h"

namespace scripted {

using broker::detail::kCloseConnection;
using broker::detail::kLocationForward;
using broker::detail::kLocationForwardPerm;
using broker::detail::kNeedsAddressingMode;
using broker::detail::kNoException;
using broker::detail::kSystemException;
using broker::detail::kUserException;
using fake::Conn;
using fake::Request;

// A user exception with one long member, as a stub library would declare it.
class Oops : public CORBA::UserException {
 public:
  Oops() : CORBA::UserException("IDL:Test/Oops:1.0", "Oops") {}
  CORBA::Long code = 0;
  // The factory that oops_table names: the invocation makes an empty Oops with it and fills it
  // through _tao_decode.
  static CORBA::Exception *_alloc() { return new Oops; }
  void _raise() const override { throw *this; }
  // With no TypeCode, an Oops serves for calls but cannot describe itself to code that asks for
  // its type.
  CORBA::TypeCode_ptr _tao_type() const override { return nullptr; }
  void _tao_encode(TAO_OutputCDR &cdr) const override {
    cdr.write_string(_rep_id());
    cdr.write_long(code);
  }
  void _tao_decode(TAO_InputCDR &cdr) override {
    // Starts at the member, since the repository id that _tao_encode writes has been read by then
    // to find the table entry.
    if (!cdr.read_long(code)) throw CORBA::MARSHAL();
  }
  CORBA::Exception *_tao_duplicate() const override { return new Oops(*this); }
};

inline TAO::Exception_Data oops_table[] = {{"IDL:Test/Oops:1.0", &Oops::_alloc, nullptr}};

inline CORBA::Long add_one(CORBA::Object_ptr obj, CORBA::Long v) {
  TAO::Ret_Basic_Argument_T<CORBA::Long> r;
  TAO::In_Basic_Argument_T<CORBA::Long> a(v);
  // The return value takes the first slot and the parameters follow, so the count of 2 covers
  // both. The 7 in the call is the length of "add_one" and must change with the name.
  TAO::Argument *args[] = {&r, &a};
  TAO::Invocation_Adapter call(obj, args, 2, "add_one", 7, 0);
  // The table lets a raised Oops arrive as its own type; its length of 1 goes along with it.
  call.invoke(oops_table, 1);
  return r.retn();
}

inline std::string echo(CORBA::Object_ptr obj, const char *s) {
  TAO::Ret_String_Argument r;
  TAO::In_String_Argument a(s);
  TAO::Argument *args[] = {&r, &a};
  TAO::Invocation_Adapter call(obj, args, 2, "echo", 4, 0);
  call.invoke(nullptr, 0);
  CORBA::String_var out = r.retn();
  // The result is copied into a std::string before out frees the CORBA string.
  return out.in();
}

inline void ping_oneway(CORBA::Object_ptr obj) {
  // A void result still needs its placeholder in the first slot.
  TAO::RetArgument r;
  TAO::In_Basic_Argument_T<CORBA::Long> a(7);
  TAO::Argument *args[] = {&r, &a};
  TAO::Invocation_Adapter call(obj, args, 2, "ping", 4, 0, TAO::TAO_ONEWAY_INVOCATION);
  call.invoke(nullptr, 0);
}

// The standard server behaviour: add_one and echo answered, anything else
// raised as BAD_OPERATION.
inline void standard(Conn &c, const Request &r) {
  std::unique_ptr<TAO_InputCDR> in = r.body();
  if (r.operation == "add_one") {
    CORBA::Long v = 0;
    in->read_long(v);
    c.reply(r, kNoException, [v](TAO_OutputCDR &out) { out.write_long(v + 1); });
  } else if (r.operation == "echo") {
    CORBA::String_var s;
    in->read_string(s.out());
    std::string copy = s.in();
    c.reply(r, kNoException, [copy](TAO_OutputCDR &out) { out.write_string(copy.c_str()); });
  } else if (r.response_expected) {
    c.reply(r, kSystemException, [](TAO_OutputCDR &out) {
      // The body of a system exception is its repository id, minor code and completion status, in
      // that order.
      out.write_string("IDL:omg.org/CORBA/BAD_OPERATION:1.0");
      out.write_ulong(0);
      out.write_ulong(CORBA::COMPLETED_NO);
    });
  }
}

// Owns the ORBs and references that it hands out as plain pointers, so a test must not release
// them. refs_ is declared last and therefore released before orbs_.
class Orb_Fixture : public ::testing::Test {
 protected:
  void SetUp() override { orb_ = make_orb({}); }
  void TearDown() override {
    for (CORBA::ORB_var &o : orbs_) o->destroy();
  }

  CORBA::ORB_ptr make_orb(std::vector<std::string> options) {
    // ORB_init returns the existing ORB for an id already in use, so the counter gives each one a
    // new id and its options take effect.
    static int counter = 0;
    std::vector<std::string> args{"test"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    // argv points into the strings of args, which must not change from here until ORB_init
    // returns. The closing null is not counted: one option gives an argc of 2 and three entries.
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    const std::string id = "invocation-" + std::to_string(++counter);
    orbs_.emplace_back(CORBA::ORB_init(argc, argv.data(), id.c_str()));
    return orbs_.back().in();
  }

  CORBA::Object_ptr ref(const std::string &ior, CORBA::ORB_ptr orb = nullptr) {
    refs_.emplace_back((orb != nullptr ? orb : orb_)->string_to_object(ior.c_str()));
    return refs_.back().in();
  }

  CORBA::ORB_ptr orb_ = nullptr;
  std::vector<CORBA::ORB_var> orbs_;
  std::vector<CORBA::Object_var> refs_;
};

// cause: a part of the cause the exception must name (null: not checked).
template <typename E>
void expect_raises(const std::function<void()> &f, CORBA::ULong minor,
                   CORBA::CompletionStatus completed, const char *cause = nullptr) {
  // E is caught before the general CORBA exception, so another CORBA exception is reported as a
  // failure with its description. Exceptions of other kinds pass through to the test framework.
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E &e) {
    EXPECT_EQ(e.minor(), minor);
    EXPECT_EQ(e.completed(), completed);
    if (cause != nullptr) {
      EXPECT_NE(std::strstr(e._tao_cause(), cause), nullptr) << e._tao_cause();
    }
  } catch (const CORBA::Exception &e) {
    ADD_FAILURE() << "unexpected " << e._info().c_str();
  }
}

}  // namespace scripted
