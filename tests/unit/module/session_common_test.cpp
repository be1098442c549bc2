// SessionCommon references without a server: narrowing, local answers,
// counting, CDR and Any.
#include <gtest/gtest.h>

#include "support/orb_suite.h"
#include "support/wire.h"

#include "broker/invocation.h"

using namespace wire;
using namespace zOLTsm;

namespace {

// Nothing listens there: a test that contacted the server would fail.
const char unreachable[] = "corbaloc::127.0.0.1:1/SessionCommon";

class SessionCommonTest : public Orb_Suite {
 protected:
  // The caller owns the returned reference, so the tests put it in an Object_var.
  CORBA::Object_ptr object() { return orb()->string_to_object(unreachable); }
};

// A servant-less local implementation, for the local branch of narrowing.
class Local_Session : public SessionCommon {
 public:
  Local_Session() = default;
  // Answering true is what sends narrowing down its branch for local objects.
  CORBA::Boolean _is_local() const override { return true; }
  void _add_ref() override {
    // The call is counted and then passed on, so the real reference count stays right and the
    // object can be destroyed normally.
    ++add_refs;
    SessionCommon::_add_ref();
  }
  int add_refs = 0;
};

class Local_Other : public virtual CORBA::Object {
 public:
  // CORBA::Object is a virtual base, so this most derived class has to choose its constructor. The
  // class is local but no SessionCommon, which makes it the mismatch case for narrowing.
  Local_Other() : CORBA::Object(0) {}
  CORBA::Boolean _is_local() const override { return true; }
};

TEST_F(SessionCommonTest, NilNarrowsToNil) {
  EXPECT_EQ(SessionCommon::_narrow(CORBA::Object::_nil()), nullptr);
  EXPECT_EQ(SessionCommon::_unchecked_narrow(CORBA::Object::_nil()), nullptr);
  EXPECT_EQ(SessionCommon::_nil(), nullptr);
  // Releasing nil has no result to compare. The test passes this line by getting through it.
  SessionCommon::_tao_release(nullptr);
  EXPECT_EQ(SessionCommon::_duplicate(nullptr), nullptr);
}

TEST_F(SessionCommonTest, LocalIdsAreAnsweredWithoutTheServer) {
  CORBA::Object_var obj = object();
  // The unchecked form takes the caller's word for the type, so no request goes out before the ids
  // are asked for.
  SessionCommon_var session = SessionCommon::_unchecked_narrow(obj.in());
  ASSERT_NE(session.in(), nullptr);
  EXPECT_TRUE(session->_is_a("IDL:zOLTsm/SessionCommon:1.0"));
  EXPECT_TRUE(session->_is_a("IDL:omg.org/CORBA/Object:1.0"));
  // A null id must end in an exception before it is compared with anything.
  EXPECT_THROW(session->_is_a(nullptr), CORBA::BAD_PARAM);
  EXPECT_STREQ(session->_interface_repository_id(), "IDL:zOLTsm/SessionCommon:1.0");
}

TEST_F(SessionCommonTest, UncheckedNarrowOfALocalObject) {
  Local_Session *local = new Local_Session;
  // For a local object of the right type narrowing returns the same object with one more
  // reference, which the release below gives back.
  SessionCommon_ptr same = SessionCommon::_unchecked_narrow(local);
  EXPECT_EQ(same, local);
  EXPECT_EQ(local->add_refs, 1);
  SessionCommon::_tao_release(same);
  Local_Other *other = new Local_Other;
  // A local object of another type narrows to nil and gains no reference, so dropping its initial
  // count below is enough to end it.
  EXPECT_EQ(SessionCommon::_unchecked_narrow(other), nullptr);
  other->_decr_refcount();
  // This drops the count the object was created with. The one taken by narrowing has already been
  // released.
  local->_decr_refcount();
}

// Narrowing a reference that is not yet evaluated gives a new one, not yet
// evaluated either, and leaves the given one whole.
TEST_F(SessionCommonTest, NarrowingLeavesAnUnevaluatedReferenceWhole) {
  CORBA::Object_var evaluated = object();
  // The encoding of the original reference is the yardstick for everything read or narrowed below.
  Output expected;
  ASSERT_TRUE(expected.cdr() << evaluated.in());
  const struct {
    const char *name;
    // Both narrowing functions have the same signature, so one loop can hold them to the same
    // rules.
    SessionCommon_ptr (*narrow)(CORBA::Object_ptr);
  } ways[] = {{"unchecked", &SessionCommon::_unchecked_narrow},
              {"checked", &SessionCommon::_narrow}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    // The stream is given the ORB core because a reference read from it needs an ORB to be
    // evaluated later.
    Input in(expected.bytes(), orb()->orb_core());
    SessionCommon_var read;
    ASSERT_TRUE(in.cdr() >> read.out());
    // This is the precondition of the case: with an evaluated reference the loop would test
    // another path.
    ASSERT_FALSE(read->is_evaluated());
    SessionCommon_var narrowed = way.narrow(read.in());
    ASSERT_NE(narrowed.in(), nullptr);
    // A remote reference gets a new object, unlike the local case, where the pointer stays the
    // same.
    EXPECT_NE(narrowed.in(), read.in());
    EXPECT_FALSE(narrowed->is_evaluated());
    // Both references must still write the original bytes. If narrowing had moved the undecoded
    // profiles out of the given reference instead of copying them, the first pass would differ.
    for (SessionCommon_ptr r : {read.in(), narrowed.in()}) {
      Output out;
      ASSERT_TRUE(out.cdr() << r);
      EXPECT_EQ(out.bytes(), expected.bytes());
    }
  }
}

TEST_F(SessionCommonTest, ReferenceTravelsAsAnObjectReference) {
  CORBA::Object_var obj = object();
  SessionCommon_var session = SessionCommon::_unchecked_narrow(obj.in());
  // The member function, the static function of CORBA::Object and the traits are three routes to
  // the same encoding, and each gets a fresh stream so that offsets agree.
  Output by_marshal, by_object, by_traits;
  ASSERT_TRUE(session->marshal(by_marshal.cdr()));
  ASSERT_TRUE(CORBA::Object::marshal(session.in(), by_object.cdr()));
  ASSERT_TRUE(TAO::Objref_Traits<SessionCommon>::marshal(session.in(), by_traits.cdr()));
  EXPECT_EQ(by_marshal.bytes(), by_object.bytes());
  EXPECT_EQ(by_traits.bytes(), by_object.bytes());

  Input in(by_marshal.bytes());
  // A plain pointer does not release what it receives, so the reference read into it is released
  // by hand at the end.
  SessionCommon_ptr read = nullptr;
  ASSERT_TRUE(in.cdr() >> read);
  ASSERT_NE(read, nullptr);
  Output again;
  ASSERT_TRUE(again.cdr() << read);
  EXPECT_EQ(again.bytes(), by_object.bytes());
  SessionCommon::_tao_release(read);
}

TEST_F(SessionCommonTest, NilReferenceReadsAsNil) {
  Output out;
  ASSERT_TRUE(out.cdr() << SessionCommon::_nil());
  Input in(out.bytes());
  // The value 1 is a marker that is never dereferenced. Starting from null would hide a reader
  // that reports success without storing anything.
  SessionCommon_ptr read = reinterpret_cast<SessionCommon_ptr>(1);
  ASSERT_TRUE(in.cdr() >> read);
  EXPECT_EQ(read, nullptr);
  // Two bytes cannot hold even the 4-byte length of the type id, so the read fails, and the marker
  // must survive it.
  Input truncated(bytes({{0, 0}}));
  read = reinterpret_cast<SessionCommon_ptr>(1);
  EXPECT_FALSE(truncated.cdr() >> read);
  EXPECT_EQ(read, reinterpret_cast<SessionCommon_ptr>(1));
}

TEST_F(SessionCommonTest, AnyByCopyByAdoptionAndEncoded) {
  CORBA::Object_var obj = object();
  SessionCommon_var session = SessionCommon::_unchecked_narrow(obj.in());
  // Later checks are relative to this count, so they do not depend on how many references exist at
  // the start.
  const CORBA::ULong count = session->_refcount_value();
  {
    CORBA::Any any;
    any <<= session.in();  // copies: the caller keeps its reference
    EXPECT_EQ(session->_refcount_value(), count + 1);
    SessionCommon_ptr held = nullptr;
    ASSERT_TRUE(any >>= held);
    EXPECT_EQ(held, session.in());  // the Any's reference, not a duplicate
    EXPECT_EQ(session->_refcount_value(), count + 1);

    CORBA::Object_ptr as_object = nullptr;
    ASSERT_TRUE(any.impl()->to_object(as_object));
    // to_object() hands out a reference of its own: one for the session, one for the Any and one
    // for as_object, which therefore has to be released.
    EXPECT_EQ(session->_refcount_value(), count + 2);
    CORBA::release(as_object);

    TAO_OutputCDR out;
    ASSERT_TRUE(out << any);
    TAO_InputCDR in(out);
    CORBA::Any decoded;
    ASSERT_TRUE(in >> decoded);
    SessionCommon_ptr from_wire = nullptr;
    // from_wire belongs to decoded and is not released here, like held above.
    ASSERT_TRUE(decoded >>= from_wire);
    ASSERT_NE(from_wire, nullptr);
    EXPECT_STREQ(from_wire->_interface_repository_id(), "IDL:zOLTsm/SessionCommon:1.0");
  }
  // Leaving the block destroyed the Any and with it the reference it had copied.
  EXPECT_EQ(session->_refcount_value(), count);
  {
    SessionCommon_ptr adopted = SessionCommon::_duplicate(session.in());
    CORBA::Any any;
    // The duplicate already raised the count by one and the insertion adds nothing, so the count
    // is one above the start, where a copying insertion would give two.
    any <<= &adopted;  // consumes the reference; the variable keeps its value
    EXPECT_EQ(adopted, session.in());
    EXPECT_EQ(session->_refcount_value(), count + 1);
  }
  // The Any released the adopted reference when it was destroyed. Releasing adopted as well would
  // drop one too many.
  EXPECT_EQ(session->_refcount_value(), count);
}

// What logout hands to the invocation for its token: a reference to the
// caller's token (marshalled as is), whose interceptor value is a copy.
TEST(LogoutArgument, RefersToTheTokenAndCopiesItIntoAnAny) {
  SecurityToken token(2);
  token.length(2);
  token[0] = 0x10, token[1] = 0x20;
  // The argument holds a reference to token, so token has to outlive it.
  TAO::In_Var_Size_Argument_T<SecurityToken, TAO::Any_Insert_Policy_Stream> arg(token);
  Output out;
  ASSERT_TRUE(arg.marshal(out.cdr()));
  // Octets need no alignment: the two values follow the 4-byte count directly and nothing pads the
  // end.
  EXPECT_EQ(out.bytes(), bytes({{2, 0, 0, 0, 0x10, 0x20}}));
  CORBA::Any any;
  arg.interceptor_value(&any);
  const SecurityToken *copy = nullptr;
  ASSERT_TRUE(any >>= copy);
  // A different address shows that the Any has a sequence of its own. That sequence belongs to the
  // Any, so copy is not deleted here.
  EXPECT_NE(copy, &token);
  ASSERT_EQ(copy->length(), 2u);
  EXPECT_EQ((*copy)[1], 0x20);
}

}  // namespace
