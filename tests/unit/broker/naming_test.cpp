// Names: the stringified form, corbaname: URLs, and the naming client's
// decoding of what a naming service sends back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../module/support/allocation_watch.h"
#include "broker/cosnaming.h"
#include "broker/orb.h"
#include "giop/message.h"
#include "iiop/profile.h"
#include "naming/corbaname.h"
#include "naming/names.h"
#include "naming/string_name.h"
#include "support/fake_server.h"

namespace {

using broker::detail::Name_Part;
using broker::detail::Name_Parts;

}  // namespace

// The test framework finds PrintTo through the namespace of its argument, so it has to stand
// beside Name_Part and not in the unnamed namespace. Quoting id and kind apart keeps {"a.b", ""}
// distinct from {"a", "b"} in a failure message.
BROKER_NAMESPACE_BEGIN
namespace broker {
namespace detail {
void PrintTo(const Name_Part &p, std::ostream *os) {
  *os << '"' << p.id << "\" . \"" << p.kind << '"';
}
}  // namespace detail
}  // namespace broker
BROKER_NAMESPACE_END

namespace {

TEST(StringNames, ParseAndFormat) {
  struct Case {
    const char *text;
    Name_Parts parts;
    const char *formatted;  // the canonical form, when it differs
  } cases[] = {
      {"a", {{"a", ""}}, nullptr},
      {"a.b", {{"a", "b"}}, nullptr},
      {"a.b/c/d.e", {{"a", "b"}, {"c", ""}, {"d", "e"}}, nullptr},
      {".kind", {{"", "kind"}}, nullptr},
      {".", {{"", ""}}, nullptr},
      {"./.", {{"", ""}, {"", ""}}, nullptr},
      {"a\\/b", {{"a/b", ""}}, nullptr},
      {"a\\.b.c\\.d", {{"a.b", "c.d"}}, nullptr},
      {"back\\\\slash", {{"back\\slash", ""}}, nullptr},
      {"\\..\\.", {{".", "."}}, nullptr},
      {"sp ace.k ind", {{"sp ace", "k ind"}}, nullptr},
  };
  // Each text is parsed, then formatted again, and must come back as it was unless the row gives
  // another form. A bare dot splits id from kind and a bare slash splits components, while a
  // backslash makes either literal: a\.b.c\.d is one component with id "a.b" and kind "c.d".
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Name_Parts parts;
    ASSERT_TRUE(broker::detail::parse_string_name(c.text, parts));
    EXPECT_EQ(parts, c.parts);
    std::string text;
    ASSERT_TRUE(broker::detail::format_string_name(parts, text));
    EXPECT_EQ(text, c.formatted != nullptr ? c.formatted : c.text);
  }
  // A name without components has no stringified form. Formatting reports that and leaves the
  // output as it was.
  std::string text = "kept";
  EXPECT_FALSE(broker::detail::format_string_name(Name_Parts(), text));
  EXPECT_EQ(text, "kept");
}

TEST(StringNames, MalformedNamesAreRefused) {
  // These have an empty component, a dot with nothing after it, a second bare dot in one
  // component, or a backslash that ends the text or precedes an ordinary character. A lone "." is
  // valid, as the test above shows, but "a." and ".." are not.
  const char *cases[] = {
      "",   "/",    "a/",  "/a",   "a//b", "a.",    "a.b.c",
      "..", "a..b", "a\\", "a\\x", "a.b/", "a/.b.", "\\",
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    // The preset value shows that a refused text does not leave half a name behind: "a/.b." fails
    // only after its first component has been read.
    Name_Parts parts = {{"kept", ""}};
    EXPECT_FALSE(broker::detail::parse_string_name(text, parts));
    EXPECT_EQ(parts, (Name_Parts{{"kept", ""}}));
  }
}

TEST(StringNames, UrlEscapes) {
  struct Case {
    const char *text;
    const char *decoded;  // null: refused
  } cases[] = {
      {"a%2Fb", "a/b"}, {"%5c%2e", "\\."}, {"plain/a.b", "plain/a.b"},
      {"%", nullptr},   {"%4", nullptr},   {"%zz", nullptr},
      {"a b", nullptr}, {"\x7f", nullptr}, {"%20%25", " %"},
  };
  // Hex digits may be in either case. A cut or non-hex escape is refused, as are a raw space and
  // the DEL character. A refusal leaves decoded untouched.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string decoded = "kept";
    EXPECT_EQ(broker::detail::decode_url_escapes(c.text, decoded), c.decoded != nullptr);
    EXPECT_EQ(decoded, c.decoded != nullptr ? c.decoded : "kept");
  }
  // Slash and dot pass unescaped because they structure a name. Space, backslash, percent, hash
  // and the octet 0xff become escapes with lower-case hex digits.
  EXPECT_EQ(broker::detail::encode_url_escapes("a b/c.d\\e%#\xff"), "a%20b/c.d%5ce%25%23%ff");
}

TEST(CorbanameUrls, Parse) {
  struct Address {
    const char *host;
    CORBA::UShort port;
    CORBA::Octet minor;
  };
  struct Case {
    const char *rest;  // after "corbaname:"
    bool rir;
    std::vector<Address> addresses;
    std::string key;  // the object key, or the initial reference's name
    // The rows show the defaults: port 2809, minor version 0, key "NameService" and an empty name
    // when nothing follows the "#" or there is none. Escapes are undone before the name is split,
    // so c%2Fd%20e.f becomes "c/d e.f" and gives two components. To keep a slash inside an id, its
    // backslash must be there as well: a%5C%2Fb decodes to a\/b, which is the single id "a/b".
    Name_Parts name;
  } cases[] = {
      {":h#a/b.k", false, {{"h", 2809, 0}}, "NameService", {{"a", ""}, {"b", "k"}}},
      {"iiop:1.2@h:7/Ctx#x", false, {{"h", 7, 2}}, "Ctx", {{"x", ""}}},
      {":h1:1,iiop:1.1@h2:2#x", false, {{"h1", 1, 0}, {"h2", 2, 1}}, "NameService", {{"x", ""}}},
      {":[::1]:9/#x", false, {{"::1", 9, 0}}, "NameService", {{"x", ""}}},
      {":h", false, {{"h", 2809, 0}}, "NameService", {}},
      {":h#", false, {{"h", 2809, 0}}, "NameService", {}},
      {":h/a%23b#c%2Fd%20e.f", false, {{"h", 2809, 0}}, "a#b", {{"c", ""}, {"d e", "f"}}},
      {":h#a%5C%2Fb", false, {{"h", 2809, 0}}, "NameService", {{"a/b", ""}}},
      {"rir:#x/y", true, {}, "NameService", {{"x", ""}, {"y", ""}}},
      {"RIR:/Other#x", true, {}, "Other", {{"x", ""}}},
      {"rir:", true, {}, "NameService", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rest);
    broker::detail::Corbaname url;
    // Zero means success; any other result is the minor code of the refusal.
    ASSERT_EQ(broker::detail::parse_corbaname(c.rest, url), 0u);
    EXPECT_EQ(url.rir, c.rir);
    EXPECT_EQ(url.name, c.name);
    // An initial reference has no address of its own. The URL yields just the identifier to look
    // up, so there are no profiles to compare.
    if (c.rir) {
      EXPECT_EQ(url.rir_key, c.key);
      EXPECT_TRUE(url.context.profiles.empty());
      continue;
    }
    ASSERT_EQ(url.context.profiles.size(), c.addresses.size());
    // Addresses become encoded profiles in the order they were written. Decoding them checks what
    // a client would read, and every profile carries the same object key.
    for (size_t i = 0; i < c.addresses.size(); ++i) {
      broker::detail::IIOP_Profile p;
      ASSERT_TRUE(broker::detail::decode_iiop_profile(url.context.profiles[i].profile_data, p));
      EXPECT_EQ(p.endpoint.host, c.addresses[i].host);
      EXPECT_EQ(p.endpoint.port, c.addresses[i].port);
      EXPECT_EQ(p.minor, c.addresses[i].minor);
      EXPECT_EQ(std::string(p.object_key.begin(), p.object_key.end()), c.key);
    }
  }
}

TEST(CorbanameUrls, MalformedUrlsGiveTheirMinorCode) {
  struct Case {
    const char *rest;
    // Code 8 means the address part is wrong: no protocol, port 0 or 99999, an unknown protocol or
    // version, or rir mixed with another address. Code 9 means the address was fine but the key or
    // the name was not, by a bad escape, a malformed name or an encoded NUL.
    CORBA::ULong minor;
  } cases[] = {
      {"", 8},         {"h#a", 8},          {":h:0#a", 8},   {":h:99999#a", 8},
      {"tcp:h#a", 8},  {"iiop:2.0@h#a", 8}, {"rir:x#a", 8},  {"rir:,::h#a", 8},
      {":h/a%2#x", 9}, {":h#a//b", 9},      {":h#a.b.c", 9}, {":h#a%zz", 9},
      {":h#a b", 9},   {"rir:/%#a", 9},     {":h#a\\", 9},   {"rir:/Name%00Service#a", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rest);
    broker::detail::Corbaname url;
    // A refused URL must not overwrite the caller's result, even when the fault lies late in the
    // text.
    url.rir_key = "kept";
    EXPECT_EQ(broker::detail::parse_corbaname(c.rest, url), c.minor);
    EXPECT_EQ(url.rir_key, "kept");
  }
}

// A naming context served by the scripted server: resolve answers by the
// name it is asked for, list with the reply the test sets.
class Naming_Client : public ::testing::Test {
 protected:
  // One server and one ORB are shared by all tests of the suite. The server has to start first,
  // since its port goes into the ORB's default initial reference.
  static void SetUpTestSuite() {
    server_ = new fake::Server(fake::serve(answer));
    const std::string at = "127.0.0.1:" + std::to_string(server_->port());
    // ORB_init takes modifiable argument strings, so the options live in std::string objects and
    // not in literals.
    std::string a0 = "test", a1 = "-ORBDefaultInitRef", a2 = "corbaname::" + at;
    char *argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
    int argc = 3;
    orb_ = CORBA::ORB_init(argc, argv, "naming client");
    // This URL has no "#", so it denotes the context itself; tests append "#name" to ask for
    // something in it.
    context_ = "corbaname::" + at + "/key";
  }
  static void TearDownTestSuite() {
    // The ORB shuts down while its server is still there, and only then is the server deleted.
    orb_->destroy();
    CORBA::release(orb_);
    delete server_;
  }

  // The name asked for picks the answer: three fixed names raise the three user exceptions, and
  // any other name resolves to an object whose key is that name.
  static void answer(fake::Conn &c, const fake::Request &r) {
    std::unique_ptr<TAO_InputCDR> in = r.body();
    // The arguments of list are not read; the reply body is whatever the current case writes, well
    // formed or not.
    if (r.operation == "list") {
      c.reply(r, broker::detail::kNoException, list_reply_);
      return;
    }
    CosNaming::Name name;
    // The name is read only for resolve, thanks to the short circuit. An unexpected operation, or
    // a name that does not decode, gets a system exception instead of a made-up result.
    if (r.operation != "resolve" || !(*in >> name)) {
      c.reply(r, broker::detail::kSystemException,
              [](TAO_OutputCDR &out) { CORBA::BAD_OPERATION().SystemException::_tao_encode(out); });
      return;
    }
    const std::string asked = broker::detail::to_text(name);
    // The name is recorded before any reply goes out, so it is in place by the time the client's
    // call returns.
    last_asked_ = asked;
    // This one component appears as "rest.k" in the causes the tests look for.
    const CosNaming::Name rest = broker::detail::to_name(Name_Parts{{"rest", "k"}});
    auto raise = [&](const CORBA::UserException &e) {
      c.reply(r, broker::detail::kUserException, [&](TAO_OutputCDR &out) { e._tao_encode(out); });
    };
    if (asked == "missing/x") {
      raise(CosNaming::NamingContext::NotFound(CosNaming::NamingContext::missing_node, rest));
    } else if (asked == "stuck") {
      raise(CosNaming::NamingContext::CannotProceed(nullptr, rest));
    } else if (asked == "bad") {
      raise(CosNaming::NamingContext::InvalidName());
    } else {
      // Using the name as the object key lets a test tell from the reference alone which name was
      // resolved.
      const std::string ior = server_->ior(2, fake::Server::default_code_sets(), asked);
      CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
      c.reply(r, broker::detail::kNoException, [&](TAO_OutputCDR &out) { out << obj.in(); });
    }
  }

  static fake::Server *server_;
  static CORBA::ORB_ptr orb_;
  static std::string context_;
  static std::string last_asked_;
  static std::function<void(TAO_OutputCDR &)> list_reply_;
};
fake::Server *Naming_Client::server_ = nullptr;
CORBA::ORB_ptr Naming_Client::orb_ = nullptr;
std::string Naming_Client::context_;
std::string Naming_Client::last_asked_;
std::function<void(TAO_OutputCDR &)> Naming_Client::list_reply_;

TEST_F(Naming_Client, CorbanameResolvesAtTheCall) {
  // Minor 10 is for a well-formed URL whose name could not be resolved; minor 9, in the last row,
  // is for a malformed one.
  const CORBA::ULong unresolved = CORBA::OMGVMCID | 10;
  struct Case {
    std::string url;
    const char *asked;   // the name the context is asked to resolve
    CORBA::ULong minor;  // 0: resolves to the object keyed by that name
    const char *cause;
  } cases[] = {
      {context_ + "#a.k/b", "a.k/b", 0, nullptr},
      {context_ + "#a%5C/b%20c.k%5C.", "a\\/b c.k\\.", 0, nullptr},
      {context_ + "#missing/x", "missing/x", unresolved,
       "NotFound (missing_node, rest of name rest.k) resolving missing/x"},
      {context_ + "#stuck", "stuck", unresolved, "CannotProceed (rest of name rest.k)"},
      {context_ + "#bad", "bad", unresolved, "InvalidName"},
      // A naming service's strings end at a NUL: the name would lose its tail.
      {context_ + "#a%00b", "", CORBA::OMGVMCID | 9, "malformed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    // Cleared so that a name left by the previous row cannot pass for one asked in this row.
    last_asked_.clear();
    try {
      CORBA::Object_var obj = orb_->string_to_object(c.url.c_str());
      // Reached only when nothing was thrown, so a row that expects a minor code fails here.
      EXPECT_EQ(c.minor, 0u);
      const std::vector<CORBA::Octet> &key = obj->_stubobj()->object_key();
      EXPECT_EQ(std::string(key.begin(), key.end()), c.asked);
    } catch (const CORBA::BAD_PARAM &e) {
      EXPECT_EQ(e.minor(), c.minor);
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
      EXPECT_NE(std::string(e._tao_cause()).find(c.cause), std::string::npos) << e._tao_cause();
    }
    // Checked on both paths. For the URL with the encoded NUL it must still be empty: the refusal
    // comes before any resolve request is sent.
    EXPECT_EQ(last_asked_, c.asked);
  }
}

TEST_F(Naming_Client, InitialReferences) {
  // A corbaname: default takes the identifier as a name in its context.
  CORBA::Object_var thing = orb_->resolve_initial_references("Some.Thing");
  // The dot is escaped, so the identifier stays one id with an empty kind and is not split into
  // "Some" and "Thing".
  EXPECT_EQ(last_asked_, "Some\\.Thing");
  const std::vector<CORBA::Octet> &key = thing->_stubobj()->object_key();
  EXPECT_EQ(std::string(key.begin(), key.end()), "Some\\.Thing");

  // Without any option, only the naming service is known, at its standard place.
  int argc = 1;
  char a0[] = "test";
  char *argv[] = {a0, nullptr};
  // A new ORB id is needed here. Asking again with the id of the suite's ORB would return that
  // ORB, along with its default reference.
  CORBA::ORB_var plain = CORBA::ORB_init(argc, argv, "no initial references");
  CORBA::Object_var naming = plain->resolve_initial_references("NameService");
  const broker::detail::IIOP_Profile &p = naming->_stubobj()->profiles().iiop.front();
  EXPECT_EQ(p.endpoint.host, "localhost");
  EXPECT_EQ(p.endpoint.port, 2809);
  EXPECT_EQ(std::string(p.object_key.begin(), p.object_key.end()), "NameService");
  // The same unknown identifier fails in two ways: InvalidName when asked for directly, and
  // BAD_PARAM with minor 10 when it is reached through a corbaloc: URL.
  EXPECT_THROW(plain->resolve_initial_references("Other"), CORBA::ORB::InvalidName);
  try {
    CORBA::Object_var other = plain->string_to_object("corbaloc:rir:/Other");
    ADD_FAILURE() << "resolved";
  } catch (const CORBA::BAD_PARAM &e) {
    EXPECT_EQ(e.minor(), CORBA::OMGVMCID | 10);
  }
  CORBA::ORB::ObjectIdList_var known = plain->list_initial_services();
  ASSERT_EQ(known->length(), 1u);
  EXPECT_STREQ(known[0], "NameService");
  plain->destroy();

  // Naming one reference adds to the built-in naming service and does not replace it. The host h
  // is not contacted, since the references are only listed.
  std::string b0 = "test", b1 = "-ORBInitRef", b2 = "Echo=corbaloc::h/Echo";
  char *with_ref[] = {&b0[0], &b1[0], &b2[0], nullptr};
  argc = 3;
  CORBA::ORB_var echo = CORBA::ORB_init(argc, with_ref, "one initial reference");
  // Assigning to the _var frees the list obtained from the first ORB.
  known = echo->list_initial_services();
  ASSERT_EQ(known->length(), 2u);
  EXPECT_STREQ(known[0], "Echo");
  EXPECT_STREQ(known[1], "NameService");
  echo->destroy();
}

TEST_F(Naming_Client, HostileListRepliesAreRefused) {
  CORBA::Object_var obj = orb_->string_to_object(context_.c_str());
  // A checked narrow might ask the server about the object's type, and this server answers such a
  // request with BAD_OPERATION. The unchecked form makes no call.
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_unchecked_narrow(obj.in());
  struct Case {
    const char *what;
    std::function<void(TAO_OutputCDR &)> reply;
    bool accepted;
  } cases[] = {
      {"one binding, no iterator",
       [](TAO_OutputCDR &out) {
         CosNaming::BindingList one(1);
         one.length(1);
         one[0].binding_name = broker::detail::to_name(Name_Parts{{"a", "b"}});
         one[0].binding_type = CosNaming::ncontext;
         out << one;
         // The iterator follows the list in the reply, so a nil reference has to be written even
         // when there is none.
         out << static_cast<const CORBA::Object *>(nullptr);
       },
       true},
      {"a count of a million bindings and no more",
       [](TAO_OutputCDR &out) { out.write_ulong(1000000); }, false},
      {"two bindings, the second cut short",
       [](TAO_OutputCDR &out) {
         // The first binding is complete and the second stops inside its name: one component is
         // announced, then a string length with no characters. Decoding therefore fails after some
         // elements have already been filled.
         out.write_ulong(2);
         out << broker::detail::to_name(Name_Parts{{"a", ""}});
         out.write_ulong(CosNaming::nobject);
         out.write_ulong(1);
         out.write_ulong(100);  // a string of 100 octets that never comes
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The server reads this function when the request arrives, so it has to be set before list is
    // called.
    list_reply_ = c.reply;
    CosNaming::BindingList_var bl;
    CosNaming::BindingIterator_var bi;
    bool marshal = false;
    // The watch reports the largest single allocation made during the call. Room for a million
    // bindings would exceed the 64 KiB limit even at one octet each, so trusting the announced
    // count would show up.
    const allocation_watch::Seen seen = allocation_watch::of([&] {
      try {
        context->list(10, bl.out(), bi.out());
      } catch (const CORBA::MARSHAL &) {
        marshal = true;
      }
    });
    EXPECT_EQ(marshal, !c.accepted);
    // The connection's own buffers, never room for what was only announced.
    EXPECT_LE(seen.largest, 64u * 1024);
    // Nil in every row: the accepted reply carries a nil iterator, and a refused one hands nothing
    // out.
    EXPECT_TRUE(CORBA::is_nil(bi.in()));
    if (c.accepted) {
      ASSERT_EQ(bl->length(), 1u);
      EXPECT_EQ(broker::detail::to_text(bl[0].binding_name), "a.b");
      EXPECT_EQ(bl[0].binding_type, CosNaming::ncontext);
    } else {
      // After a refusal the caller holds no list at all, not even the first binding that did
      // decode.
      EXPECT_EQ(bl.ptr(), nullptr);
    }
  }
}

TEST(NamingTypes, TypeCodesAndAnys) {
  struct Case {
    CORBA::TypeCode_ptr tc;
    CORBA::TCKind kind;
    const char *id;
    CORBA::ULong members;  // of a structure or exception
  } cases[] = {
      {CosNaming::_tc_NameComponent, CORBA::tk_struct, "IDL:omg.org/CosNaming/NameComponent:1.0",
       2},
      {CosNaming::_tc_Name, CORBA::tk_alias, "IDL:omg.org/CosNaming/Name:1.0", 0},
      {CosNaming::_tc_Binding, CORBA::tk_struct, "IDL:omg.org/CosNaming/Binding:1.0", 2},
      {CosNaming::_tc_NamingContextExt, CORBA::tk_objref,
       "IDL:omg.org/CosNaming/NamingContextExt:1.0", 0},
      {CosNaming::NamingContext::_tc_NotFound, CORBA::tk_except,
       "IDL:omg.org/CosNaming/NamingContext/NotFound:1.0", 2},
      {CosNaming::NamingContext::_tc_CannotProceed, CORBA::tk_except,
       "IDL:omg.org/CosNaming/NamingContext/CannotProceed:1.0", 2},
      {CosNaming::NamingContext::_tc_NotEmpty, CORBA::tk_except,
       "IDL:omg.org/CosNaming/NamingContext/NotEmpty:1.0", 0},
      {CosNaming::NamingContextExt::_tc_InvalidAddress, CORBA::tk_except,
       "IDL:omg.org/CosNaming/NamingContextExt/InvalidAddress:1.0", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.tc->kind(), c.kind);
    EXPECT_STREQ(c.tc->id(), c.id);
    // member_count applies to kinds that have members; on an alias or an object reference it would
    // raise BadKind. The zeros in those rows are therefore not compared, while the zero of
    // NotEmpty is.
    if (c.kind == CORBA::tk_struct || c.kind == CORBA::tk_except) {
      EXPECT_EQ(c.tc->member_count(), c.members);
    }
  }

  CosNaming::Name rest(1);
  rest.length(1);
  rest[0].id = "x";
  CORBA::Any any;
  // Inserting by reference copies the exception into the Any, so the temporary may go away.
  any <<= CosNaming::NamingContext::NotFound(CosNaming::NamingContext::not_object, rest);
  // Extraction yields a pointer into the Any's own value. It must not be deleted, and it is good
  // only as long as the Any keeps that value.
  const CosNaming::NamingContext::NotFound *held = nullptr;
  ASSERT_TRUE(any >>= held);
  EXPECT_EQ(held->why, CosNaming::NamingContext::not_object);
  EXPECT_STREQ(held->rest_of_name[0].id.in(), "x");
  const CosNaming::Name *not_a_name = nullptr;
  // Extraction goes by the type of the whole value. The exception contains a Name, but asking for
  // a Name still fails.
  EXPECT_FALSE(any >>= not_a_name);
}

}  // namespace
