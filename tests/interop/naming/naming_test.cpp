// The naming client against omniNames: binding the reference server's object
// under a nested name, finding it again through every corbaname: form,
// resolve_str and list, stringified names as the service reads them, the
// failures a client meets, and sm-logout through a corbaname: reference.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../session/reference_server.h"
#include "broker/cosnaming.h"
#include "name_service.h"
#include "naming/names.h"
#include "zOLTsm/SMCommon.h"

namespace {

using session_peer::Octets;

// Two real processes, omniNames and a reference server, are driven through an ORB in this process,
// and the answers are compared with what the broker's own name parser gives. The first fixture
// builds both processes, the ORB and a small tree of bindings once and shares them among its
// tests, so a test that binds a name in the root has to unbind it again: the listing test compares
// the exact set. The code set fixture starts a new omniNames and ORB for each test instead. Names
// travel from text to CosNaming::Name through name_of and back through to_text.
const Octets accepted = {0x5e, 0x55, 0x10, 0x01};
// Three components split at the slashes. A dot parts id from kind, so the first is id Security
// with kind ctx, and Sessions has an empty kind.
const char session_name[] = "Security.ctx/Sessions/SessionCommon.obj";
// id "a/b.c", kind "x\y".
const char escaped_name[] = "a\\/b\\.c.x\\\\y";
// The same name as escaped_name with each backslash written as %5C, since a URL may not hold a
// bare backslash. The slash and the dots stay as they are, and decoding has to give back
// a\/b\.c.x\\y before the name is split.
const char escaped_in_url[] = "a%5C/b%5C.c.x%5C%5Cy";

std::string raw(const Octets &o) { return std::string(o.begin(), o.end()); }

// Goes through the client's own parser, so most names sent in these tests exercise it too.
// Malformed text throws, which stops the test instead of sending a wrong name to the service.
CosNaming::Name name_of(const std::string &text) {
  broker::detail::Name_Parts parts;
  if (!broker::detail::parse_string_name(text, parts)) throw std::runtime_error("bad name " + text);
  return broker::detail::to_name(parts);
}

using broker::detail::to_text;

// The shared state is static because SetUpTestSuite is. The plain _ptr members own their
// references, which TearDownTestSuite has to release by hand.
class Naming : public ::testing::Test {
 protected:
  // The order matters: the naming service comes first because its address is an argument of
  // ORB_init, and the server has to run before its IOR can be bound.
  static void SetUpTestSuite() {
    names_ = new naming_peer::Name_Service;
    session_peer::Server_Options o;
    o.accepted = {accepted};
    // The tests log out with the one accepted token many times, eleven times in the URL test
    // alone. Without this option the second logout would raise SM_INVALID_TOKEN.
    o.reusable = true;
    server_ = new session_peer::Reference_Server(REFERENCE_SERVER, o);

    std::vector<std::string> args = {"naming_test", "-ORBInitRef",
                                     "NameService=" + names_->corbaloc()};
    // The pointers refer into the strings of args, so args must not change while argv is in use.
    // The closing null is not counted in argc.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    // The ORB identifier differs from the one used by the code set tests, so the two fixtures do
    // not get the same ORB.
    orb_ = CORBA::ORB_init(argc, argv.data(), "naming");

    CORBA::Object_var obj = orb_->resolve_initial_references("NameService");
    // The extended interface is needed for to_name, to_string, to_url and resolve_str. Narrowing
    // gives nil if the service does not offer it, hence the check that follows.
    root_ = CosNaming::NamingContextExt::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(root_));
    session_ = orb_->string_to_object(server_->ior().c_str());

    // Security.ctx/Sessions/SessionCommon.obj, made by our own client.
    CosNaming::NamingContext_var security = root_->bind_new_context(name_of("Security.ctx"));
    // Each context is bound relative to the one before, so the full path can later be resolved
    // from the root in one call.
    CosNaming::NamingContext_var sessions = security->bind_new_context(name_of("Sessions"));
    sessions->bind(name_of("SessionCommon.obj"), session_);
    root_->bind(name_of(escaped_name), session_);
    // A plain object directly under the root. Using it as if it were a context, as in leaf/x,
    // provokes the not_context failures below.
    root_->bind(name_of("leaf"), session_);
    // One binding made by omniORB's own client.
    const session_peer::Run bound =
        session_peer::run({NAMECLT, "-ORBInitRef", "NameService=" + names_->corbaloc(), "bind",
                           "ByNameclt.obj", server_->ior()},
                          "/dev/null");
    ASSERT_EQ(bound.status, 0) << bound.output;
  }
  // References are released while the ORB still exists, and the two processes end only after the
  // ORB is destroyed.
  static void TearDownTestSuite() {
    CORBA::release(session_);
    CORBA::release(root_);
    orb_->destroy();
    CORBA::release(orb_);
    delete server_;
    delete names_;
  }

  // The name is inserted as given, without escaping. The malformed cases rely on that to get a
  // broken escape such as a%zz into the URL.
  static std::string url(const std::string &name) {
    return "corbaname::" + names_->address() + "#" + name;
  }

  // The BAD_PARAM that string_to_object raises for text.
  static CORBA::BAD_PARAM refusal(const std::string &text) {
    try {
      CORBA::Object_var obj = orb_->string_to_object(text.c_str());
    } catch (const CORBA::BAD_PARAM &e) {
      return e;
    }
    // Reached only when no exception came. The default BAD_PARAM returned next lets the caller
    // carry on with its remaining checks.
    ADD_FAILURE() << text << " was accepted";
    return CORBA::BAD_PARAM();
  }

  static naming_peer::Name_Service *names_;
  static session_peer::Reference_Server *server_;
  static CORBA::ORB_ptr orb_;
  static CosNaming::NamingContextExt_ptr root_;
  static CORBA::Object_ptr session_;
};
naming_peer::Name_Service *Naming::names_ = nullptr;
session_peer::Reference_Server *Naming::server_ = nullptr;
CORBA::ORB_ptr Naming::orb_ = nullptr;
CosNaming::NamingContextExt_ptr Naming::root_ = nullptr;
CORBA::Object_ptr Naming::session_ = nullptr;

TEST_F(Naming, EveryUrlFormFindsTheBoundSession) {
  const std::string at = names_->address();
  // The port was free and is closed again, so a connection to it should be refused.
  const std::string down = "127.0.0.1:" + std::to_string(naming_peer::free_port());
  // Some forms test one rule each. With the unused port listed first, the client has to go on to
  // the second address. %2E and %43 decode to a dot and a C, giving the ordinary session name, and
  // the decoded dot still parts id from kind. The upper-case scheme has to be accepted as well.
  const std::string urls[] = {
      "corbaname::" + at + "#" + session_name,
      "corbaname:iiop:" + at + "#" + session_name,
      "corbaname:iiop:1.2@" + at + "/NameService#" + session_name,
      "corbaname:iiop:1.0@" + at + "#" + session_name,
      "corbaname::" + down + ",:" + at + "#" + session_name,
      "corbaname:rir:#" + std::string(session_name),
      "corbaname:rir:/NameService#" + std::string(session_name),
      "corbaname::" + at + "#Security%2Ectx/Sessions/Session%43ommon.obj",
      "corbaname::" + at + "#" + escaped_in_url,
      "corbaname::" + at + "#ByNameclt.obj",
      "CORBANAME::" + at + "#leaf",
  };
  for (const std::string &u : urls) {
    SCOPED_TRACE(u);
    CORBA::Object_var obj = orb_->string_to_object(u.c_str());
    ASSERT_FALSE(CORBA::is_nil(obj.in()));
    EXPECT_TRUE(obj->_is_equivalent(session_));
    zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(session.in()));
    zOLTsm::SecurityToken token(static_cast<CORBA::ULong>(accepted.size()));
    // The constructor argument only reserves room. The length has to be set before elements are
    // written.
    token.length(static_cast<CORBA::ULong>(accepted.size()));
    for (CORBA::ULong i = 0; i < token.length(); ++i) token[i] = accepted[i];
    // A real call on the reference shows that it can be used, beyond comparing equal to the bound
    // one.
    EXPECT_NO_THROW(session->logout(token));
  }

  // Without a name, the URL names the context itself.
  CORBA::Object_var context = orb_->string_to_object(("corbaname::" + at).c_str());
  CosNaming::NamingContext_var narrowed = CosNaming::NamingContext::_narrow(context.in());
  ASSERT_FALSE(CORBA::is_nil(narrowed.in()));
  CORBA::Object_var found = narrowed->resolve(name_of(session_name));
  EXPECT_TRUE(found->_is_equivalent(session_));
}

TEST_F(Naming, StringifiedNamesReadAsTheServiceReadsThem) {
  // These texts are already in canonical form, so a round trip must return them unchanged. A lone
  // dot is a component whose id and kind are both empty, .kind has only a kind, and x\.y is the
  // single id x.y.
  const char *valid[] = {session_name, escaped_name, ".", ".kind", "a.b/c", "sp ace/x\\.y"};
  for (const char *text : valid) {
    SCOPED_TRACE(text);
    // The parsers and printers are crossed: the service parses and the client prints, then the
    // client does both, then the client parses and the service prints. A disagreement on either
    // side shows up as different text.
    CosNaming::Name_var theirs = root_->to_name(text);
    EXPECT_EQ(to_text(theirs.in()), text);
    EXPECT_EQ(to_text(name_of(text)), text);
    CORBA::String_var back = root_->to_string(name_of(text));
    EXPECT_STREQ(back.in(), text);
  }
  // Both parsers must refuse an empty component, whether it stands in the middle, at the end or at
  // the start.
  const char *invalid[] = {"", "a//b", "a/", "/a"};
  for (const char *text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CosNaming::Name_var n = root_->to_name(text),
                 CosNaming::NamingContext::InvalidName);
    broker::detail::Name_Parts parts;
    EXPECT_FALSE(broker::detail::parse_string_name(text, parts));
  }
  CORBA::Object_var obj = root_->resolve_str(session_name);
  EXPECT_TRUE(obj->_is_equivalent(session_));
  // The address part takes a leading colon, which stands for the default iiop protocol. The
  // service escapes the name itself here, so this checks that the client can decode another
  // implementation's escaping.
  CORBA::String_var u = root_->to_url((":" + names_->address()).c_str(), escaped_name);
  CORBA::Object_var by_url = orb_->string_to_object(u.in());
  EXPECT_TRUE(by_url->_is_equivalent(session_)) << u.in();
}

TEST_F(Naming, ListGivesEveryBindingThroughTheIterator) {
  CosNaming::BindingList_var first;
  CosNaming::BindingIterator_var rest;
  // Asking for one binding leaves three for the iterator: next_one takes one and next_n(2) the
  // last two.
  root_->list(1, first.out(), rest.out());
  ASSERT_EQ(first->length(), 1u);
  ASSERT_FALSE(CORBA::is_nil(rest.in()));
  std::map<std::string, CosNaming::BindingType> seen;
  seen[to_text(first[0].binding_name)] = first[0].binding_type;
  CosNaming::Binding_var one;
  ASSERT_TRUE(rest->next_one(one.out()));
  seen[to_text(one->binding_name)] = one->binding_type;
  CosNaming::BindingList_var more;
  // The call after the last binding returns false and still sets the out parameter, to the empty
  // list checked below.
  while (rest->next_n(2, more.out()))
    for (CORBA::ULong i = 0; i < more->length(); ++i)
      seen[to_text(more[i].binding_name)] = more[i].binding_type;
  EXPECT_EQ(more->length(), 0u);
  // The iterator is an object inside the service and stays there until it is destroyed.
  rest->destroy();
  // Only direct bindings of the root appear, so Sessions is absent. A map is used because the
  // order of a listing is not fixed.
  const std::map<std::string, CosNaming::BindingType> expected = {
      {"Security.ctx", CosNaming::ncontext},
      {escaped_name, CosNaming::nobject},
      {"leaf", CosNaming::nobject},
      {"ByNameclt.obj", CosNaming::nobject}};
  EXPECT_EQ(seen, expected);
}

TEST_F(Naming, ServiceExceptionsCarryTheirMembers) {
  struct Case {
    const char *name;
    CosNaming::NamingContext::NotFoundReason why;
    const char *rest;
  } cases[] = {
      {"Security.ctx/Nope/x", CosNaming::NamingContext::missing_node, "Nope/x"},
      {"leaf/x", CosNaming::NamingContext::not_context, "leaf/x"},
  };
  // The rest of the name starts at the component that failed. In Security.ctx/Nope/x the first one
  // resolves, leaving Nope/x; in leaf/x the component leaf exists but cannot be entered, so it is
  // part of the rest.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CORBA::Object_var obj = root_->resolve(name_of(c.name));
      ADD_FAILURE() << "resolved";
    } catch (const CosNaming::NamingContext::NotFound &e) {
      EXPECT_EQ(e.why, c.why);
      EXPECT_EQ(to_text(e.rest_of_name), c.rest);
    }
  }
  EXPECT_THROW(root_->bind(name_of("leaf"), session_), CosNaming::NamingContext::AlreadyBound);
  EXPECT_THROW(root_->resolve(CosNaming::Name()), CosNaming::NamingContext::InvalidName);
  CORBA::Object_var security = root_->resolve_str("Security.ctx");
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(security.in());
  ASSERT_FALSE(CORBA::is_nil(context.in()));
  // The context still holds Sessions, so the service refuses and the shared tree stays whole for
  // the other tests.
  EXPECT_THROW(context->destroy(), CosNaming::NamingContext::NotEmpty);

  // Unlike bind, rebind accepts a name whether or not it is bound. Unbinding it afterwards
  // restores the root for the listing test.
  root_->rebind(name_of("temporary"), session_);
  root_->unbind(name_of("temporary"));
  EXPECT_THROW(root_->unbind(name_of("temporary")), CosNaming::NamingContext::NotFound);
}

TEST_F(Naming, UrlsThatDoNotResolveRaiseBadParam) {
  // The OMG prefix keeps these standard minor codes apart from those a vendor defines.
  const CORBA::ULong address = CORBA::OMGVMCID | 8, part = CORBA::OMGVMCID | 9,
                     unresolved = CORBA::OMGVMCID | 10;
  // The last case lacks the second colon after the scheme, so it has to fail as a bad address
  // although its name part is fine.
  struct Case {
    std::string url;
    CORBA::ULong minor;
    const char *cause;
  } cases[] = {
      {url("Security.ctx/Nope/x"), unresolved, "NotFound (missing_node, rest of name Nope/x)"},
      {url("leaf/x"), unresolved, "NotFound (not_context, rest of name leaf/x)"},
      {"corbaname:rir:/NoSuchService#x", unresolved, "no initial reference named NoSuchService"},
      {url("a//b"), part, "malformed"},
      {url("a%zz"), part, "malformed"},
      {"corbaname:" + names_->address() + "#x", address, "malformed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    const CORBA::BAD_PARAM e = refusal(c.url);
    EXPECT_EQ(e.minor(), c.minor);
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    // The service's NotFound reaches the caller only as text inside the BAD_PARAM, so the reason
    // and the rest of the name are looked for there.
    EXPECT_NE(std::string(e._tao_cause()).find(c.cause), std::string::npos) << e._tao_cause();
  }
}

TEST_F(Naming, ANamingServiceThatIsDownIsTransient) {
  const std::string down =
      "corbaname::127.0.0.1:" + std::to_string(naming_peer::free_port()) + "#" + session_name;
  // A BAD_PARAM here would pass the handler and fail the test, which keeps an unreachable service
  // distinct from a name that does not resolve.
  try {
    CORBA::Object_var obj = orb_->string_to_object(down.c_str());
    ADD_FAILURE() << "resolved";
  } catch (const CORBA::TRANSIENT &e) {
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
  }
}

TEST_F(Naming, SmLogoutEndsASessionThroughACorbanameReference) {
  const session_peer::Temp_File token(raw(accepted));
  const std::string down =
      "corbaname::127.0.0.1:" + std::to_string(naming_peer::free_port()) + "#" + session_name;
  // The exit status tells the outcomes apart: 0 for an ended session, 2 for a name that does not
  // resolve and 1 for a service that cannot be reached. The rir form needs its own -ORBInitRef
  // because the tool runs in another process with its own ORB.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says;
  } cases[] = {
      {{url(session_name)}, 0, "session ended"},
      {{"-ORBInitRef", "NameService=" + names_->corbaloc(),
        "corbaname:rir:#" + std::string(session_name)},
       0,
       "session ended"},
      {{url("Security.ctx/Nope")}, 2, "NotFound (missing_node, rest of name Nope)"},
      {{down}, 1, "CORBA::TRANSIENT"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> all = {SM_LOGOUT, "--token-file", token.path()};
    all.insert(all.end(), c.args.begin(), c.args.end());
    const session_peer::Run r = session_peer::run(all, "/dev/null");
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // The token must not leak into the output, on success or on failure.
    EXPECT_EQ(r.output.find(session_peer::hex(accepted)), std::string::npos);
  }
}

// omniNames with UTF-8 for its strings, its root context by the IOR that
// announces its code sets, on an ORB of the test's own.
class NamingCodeSets : public ::testing::Test {
 protected:
  NamingCodeSets() : names_({"-ORBnativeCharCodeSet", "UTF-8"}) {}
  void SetUp() override {
    // The IOR stays empty if the service's announcement held none.
    ASSERT_NE(names_.root_ior(), "");
    int argc = 1;
    char name[] = "naming_test";
    char *argv[] = {name, nullptr};
    orb_ = CORBA::ORB_init(argc, argv, "naming-utf8");
    root_ = context_at(names_.root_ior());
  }
  void TearDown() override {
    // Drops the reference while its ORB still exists. The service itself ends later, with the
    // fixture's members.
    root_ = CosNaming::NamingContext::_nil();
    orb_->destroy();
  }
  CosNaming::NamingContext_var context_at(const std::string &ref) {
    CORBA::Object_var obj = orb_->string_to_object(ref.c_str());
    // Skips the remote type check that _narrow may make, so the requests on the connection are
    // those the tests issue.
    return CosNaming::NamingContext::_unchecked_narrow(obj.in());
  }

  naming_peer::Name_Service names_;
  CORBA::ORB_var orb_;
  CosNaming::NamingContext_var root_;
};

// A name that ISO 8859-1, the client's own code set, cannot hold: a reply
// carrying it is DATA_CONVERSION (the call completed), not a malformed
// message, and the connection goes on.
TEST_F(NamingCodeSets, ANameOutsideTheClientsCodeSetIsDataConversion) {
  // Bound by omniORB's own client, also in UTF-8.
  const session_peer::Run bound = session_peer::run(
      {NAMECLT, "-ORBnativeCharCodeSet", "UTF-8", "-ORBInitRef", "NameService=" + names_.root_ior(),
       "bind_new_context", "\xE2\x82\xAC.ctx"},
      "/dev/null");
  ASSERT_EQ(bound.status, 0) << bound.output;
  // The accented letter is one octet in ISO 8859-1 and exists in UTF-8 as well, so this name can
  // pass in both directions.
  CosNaming::NamingContext_var cafe = root_->bind_new_context(name_of("caf\xE9.ctx"));
  try {
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var rest;
    // Ten is more than the two bindings present, so the reply itself carries the name that cannot
    // be converted.
    root_->list(10, list.out(), rest.out());
    ADD_FAILURE() << "listed " << list->length() << " bindings";
  } catch (const CORBA::DATA_CONVERSION &e) {
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_YES);
  } catch (const CORBA::Exception &e) {
    ADD_FAILURE() << e._name();
  }
  // A further call with a convertible name shows that the failed conversion did not spoil later
  // requests.
  CORBA::Object_var found = root_->resolve(name_of("caf\xE9.ctx"));
  EXPECT_TRUE(found->_is_equivalent(cafe.in()));
}

// References of several GIOP versions to the one service, in turns: every
// name arrives as it was sent, and comes back so. Once requests of another
// version have shared their connection, omniNames reads and answers GIOP 1.2
// requests in ISO 8859-1 again, whatever code sets were negotiated on it.
TEST_F(NamingCodeSets, NamesStayIntactAcrossGiopVersions) {
  const std::string loc = "@" + names_.address() + "/NameService";
  // The order of the cases is the point: requests through the IOR alternate with GIOP 1.0 and 1.1
  // ones before GIOP 1.2 is used.
  struct Case {
    const char *name;
    std::string ref;
  } cases[] = {
      {"ior1\xE9", names_.root_ior()},           {"giop10\xE9", "corbaloc:iiop:1.0" + loc},
      {"ior2\xE9", names_.root_ior()},           {"giop11\xE9", "corbaloc:iiop:1.1" + loc},
      {"giop12\xE9", "corbaloc:iiop:1.2" + loc},
  };
  std::set<std::string> sent, listed;
  try {
    for (const Case &c : cases) {
      const std::string name = std::string(c.name) + ".ctx";
      CosNaming::NamingContext_var made = context_at(c.ref)->bind_new_context(name_of(name));
      // Recorded only once the bind has returned, so a failing call leaves its name out.
      sent.insert(name);
    }
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var rest;
    // Five names are bound, so a limit of ten brings them all in the first list and the iterator
    // is not needed.
    root_->list(10, list.out(), rest.out());
    for (CORBA::ULong i = 0; i < list->length(); ++i) listed.insert(to_text(list[i].binding_name));
  } catch (const CORBA::Exception &e) {
    ADD_FAILURE() << e._name();
  }
  EXPECT_EQ(listed, sent);
}

}  // namespace
