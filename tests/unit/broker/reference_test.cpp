// Object references: stringified forms (IOR, corbaloc, file), their CDR form,
// lazily evaluated references, ORB options and initial references.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "broker/cosnaming.h"
#include "broker/invocation.h"
#include "broker/orb.h"
#include "corba/core_state.h"
#include "iiop/ior.h"
#include "iiop/profile.h"
#include "support/fake_server.h"

namespace {

using broker::detail::IIOP_Profile;

// Walks the whole message block chain, since a CDR stream may spread its output over several
// blocks. Comparing only the first block would miss any difference further on.
std::vector<unsigned char> bytes_of(const TAO_OutputCDR &out) {
  std::vector<unsigned char> v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

// One ORB serves all the tests of this suite, so none of them may shut it down or destroy it. Its
// two initial reference options are what InitialReferences relies on; the other tests only need
// some live ORB.
class References : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int argc = 3;
    char a0[] = "test", a1[] = "-ORBInitRef", a2[] = "Echo=corbaloc::echo.example:7/Echo";
    char a3[] = "-ORBDefaultInitRef", a4[] = "corbaloc::services.example:2809";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    argc = 5;
    orb_ = CORBA::ORB_init(argc, argv, "references");
  }
  static void TearDownTestSuite() {
    // destroy ends the ORB's work but drops no count. The raw pointer still holds one, which
    // release gives back.
    orb_->destroy();
    CORBA::release(orb_);
  }
  // Reads the parsed profiles out of the stub, so the reference must have one: a local object, or
  // a reference whose IOR was taken away, has a null stub. The vector belongs to the stub, so obj
  // must stay alive while the result is in use.
  static const std::vector<IIOP_Profile> &profiles(CORBA::Object_ptr obj) {
    return obj->_stubobj()->profiles().iiop;
  }
  static CORBA::ORB_ptr orb_;
};
CORBA::ORB_ptr References::orb_ = nullptr;

TEST_F(References, CorbalocAddressesAndKeys) {
  struct Address {
    const char *host;
    CORBA::UShort port;
    CORBA::Octet minor;
  };
  // A missing version means minor 0 and a missing port means 2809. Escapes in the key are decoded,
  // so "a%20b%2F" becomes "a b/". The key is a std::string built with an explicit length where
  // needed, because "%00%ff" decodes to two octets, the first of them NUL.
  struct Case {
    const char *text;
    std::vector<Address> addresses;
    std::string key;
  } cases[] = {
      {"corbaloc:iiop:1.2@host.example.com:1234/Key", {{"host.example.com", 1234, 2}}, "Key"},
      {"corbaloc::myhost/NameService", {{"myhost", 2809, 0}}, "NameService"},
      {"corbaloc:iiop:10.1.2.3:99/a%20b%2F", {{"10.1.2.3", 99, 0}}, "a b/"},
      {"corbaloc::[::1]:2810/%00%ff", {{"::1", 2810, 0}}, std::string("\0\xff", 2)},
      {"corbaloc:iiop:1.1@[fe80::1:2]/k/with/slashes", {{"fe80::1:2", 2809, 1}}, "k/with/slashes"},
      {"corbaloc::h1:1,iiop:1.2@h2:2/k", {{"h1", 1, 0}, {"h2", 2, 2}}, "k"},
      {"CORBALOC::h/", {{"h", 2809, 0}}, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    CORBA::Object_var obj = orb_->string_to_object(k.text);
    ASSERT_FALSE(CORBA::is_nil(obj.in()));
    const std::vector<IIOP_Profile> &p = profiles(obj.in());
    // This has to stop the test on a mismatch, as the loop below uses the index of one list on the
    // other.
    ASSERT_EQ(p.size(), k.addresses.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].endpoint.host, k.addresses[i].host);
      EXPECT_EQ(p[i].endpoint.port, k.addresses[i].port);
      EXPECT_EQ(p[i].minor, k.addresses[i].minor);
      // Each address becomes a profile of its own with the full key:
      // "corbaloc::h1:1,iiop:1.2@h2:2/k" gives two profiles, both with the key "k".
      EXPECT_EQ(std::string(p[i].object_key.begin(), p[i].object_key.end()), k.key);
    }
  }
}

TEST_F(References, BadStringsRaiseBadParamWithTheReason) {
  // The minor code tells the caller which piece of the string was refused: the scheme before the
  // first colon, the address list, the key or IOR body after it, or something beyond the syntax,
  // such as a file that cannot be used.
  const CORBA::ULong scheme = CORBA::OMGVMCID | 7, address = CORBA::OMGVMCID | 8,
                     part = CORBA::OMGVMCID | 9, other = CORBA::OMGVMCID | 10;
  // The IOR with too many profiles reads as byte order 0, three octets of padding, length
  // 00000001, the lone NUL of an empty type id, padding, then a count of 00ffffff. That is
  // 16777215 profiles with no octets left, so the count must not be believed before it is checked
  // against the input.
  const std::pair<const char *, CORBA::ULong> cases[] = {
      {"corbaloc:iiop:host:0/k", address},
      {"corbaloc:iiop:host:65536/k", address},
      {"corbaloc:iiop:host:/k", address},
      {"corbaloc:iiop:host:12a/k", address},
      {"corbaloc:iiop:1.3@h/k", address},
      {"corbaloc:iiop:2.0@h/k", address},
      {"corbaloc:http:h/k", address},
      {"corbaloc::/k", address},
      {"corbaloc::[::1/k", address},
      {"corbaloc::[zz::1]/k", address},
      {"corbaloc::[:::::]/k", address},
      {"corbaloc::[1::2::3]/k", address},
      {"corbaloc::[::1.2.3]/k", address},
      {"corbaloc::h1:1,/k", address},
      {"corbaloc::-h/k", address},
      {"corbaloc:rir:Echo", address},
      {"corbaloc:rir:,:h/Echo", address},
      {"corbaloc:rir:/Ec%00ho", part},
      {"corbaloc::h/a%2", part},
      {"corbaloc::h/a%zz", part},
      {"corbaloc::h/a b", part},
      {"IOR:", part},
      {"IOR:0", part},
      {"IOR:zz", part},
      {"IOR:0000000000000001", part},                  // cut short inside the type id
      {"IOR:00000000000000010000000000ffffff", part},  // far more profiles than bytes
      {"http://host/ior", scheme},
      {"", scheme},
      {"file:///nonexistent/broker/ior", other},
      {"file:///dev/zero", other},  // never ends
      {"corbaname:h#a", address},
      {"corbaname::h#a//b", part},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.first);
    try {
      // Only BAD_PARAM is caught. Any other exception leaves the test body and is reported as a
      // failure, so the kind of exception is checked as well as its codes.
      CORBA::Object_var obj = orb_->string_to_object(k.first);
      ADD_FAILURE() << "accepted";
    } catch (const CORBA::BAD_PARAM &e) {
      EXPECT_EQ(e.minor(), k.second);
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    }
  }
}

TEST_F(References, IorStringsRoundTripAndFilesHoldThem) {
  const std::string ior = fake::make_ior(
      "server.example", 4321, 2, fake::Server::default_code_sets(), "the key", "IDL:Test/Echo:1.0");
  CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
  CORBA::String_var again = orb_->object_to_string(obj.in());
  // The text must match exactly, so the type id, the code sets component and the byte order all
  // have to survive being parsed and written again.
  EXPECT_EQ(std::string(again.in()), ior);

  std::string upper = ior;
  // Starts at 4 to step over "IOR:", which the next line swaps for "ior:". One string thus checks
  // that neither the prefix nor the hex digits depend on case.
  for (size_t i = 4; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
  CORBA::Object_var from_upper = orb_->string_to_object(("ior:" + upper.substr(4)).c_str());
  EXPECT_TRUE(from_upper->_is_equivalent(obj.in()));
  const IIOP_Profile &p = profiles(from_upper.in()).front();
  EXPECT_EQ(p.endpoint.host, "server.example");
  EXPECT_TRUE(p.has_code_sets);

  char path[] = "/tmp/broker-ior-XXXXXX";
  // mkstemp replaces the X characters in place, so path must be a writable array, and it names the
  // real file only from here on.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The blanks in front and the newline behind must be ignored when the file is read, since the
  // reference has to come out equal to the original.
  const std::string text = "  " + ior + "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  CORBA::Object_var from_file = orb_->string_to_object((std::string("file://") + path).c_str());
  // The file can go before the comparison because string_to_object has already read it; the
  // reference keeps no tie to the path.
  unlink(path);
  EXPECT_TRUE(from_file->_is_equivalent(obj.in()));

  // Nil has a stringified form of its own. Reading it back gives nil instead of raising an
  // exception, unlike the bad strings tested above.
  CORBA::String_var nil = orb_->object_to_string(CORBA::Object::_nil());
  CORBA::Object_var back = orb_->string_to_object(nil.in());
  EXPECT_TRUE(CORBA::is_nil(back.in()));
}

TEST_F(References, NilReferenceTravelsAsEmptyTypeIdAndNoProfiles) {
  TAO_OutputCDR out;
  ASSERT_TRUE(out << static_cast<CORBA::Object *>(nullptr));
  if (ACE_CDR_BYTE_ORDER == 1) {
    // Twelve octets: the type id length 1, its lone NUL, three octets of padding up to the next
    // multiple of four, and a profile count of 0. The expected bytes are little-endian, hence the
    // check of the host's byte order.
    EXPECT_EQ(bytes_of(out), (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }

  TAO_InputCDR in(out);
  // Starting from a pointer that is not null shows that the extraction itself stores the null.
  CORBA::Object *obj = reinterpret_cast<CORBA::Object *>(&out);  // overwritten, not released
  ASSERT_TRUE(in >> obj);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(References, ReadReferencesAreEvaluatedOnFirstUse) {
  CORBA::Object_var original =
      orb_->string_to_object(fake::make_ior("h", 1, 2, nullptr, "k", "IDL:Test/Echo:1.0").c_str());
  TAO_OutputCDR out;
  ASSERT_TRUE(CORBA::Object::marshal(original.in(), out));

  TAO_InputCDR in(out);
  // The stream must know the ORB before the extraction, because that is when the reference takes
  // it over. The assertion on orb_core below finds it there without any evaluation.
  in.orb_core(orb_->orb_core());
  CORBA::Object_ptr raw = nullptr;
  ASSERT_TRUE(in >> raw);
  // The extraction hands its count to the caller, and the _var takes it over so that it is
  // released once.
  CORBA::Object_var read(raw);
  EXPECT_FALSE(read->is_evaluated());
  EXPECT_EQ(read->orb_core(), orb_->orb_core());

  // Marshalling it again writes the same bytes, and evaluates it.
  TAO_OutputCDR again;
  ASSERT_TRUE(read->marshal(again));
  EXPECT_EQ(bytes_of(again), bytes_of(out));
  EXPECT_TRUE(read->is_evaluated());
  // Once evaluated, the reference lives in its stub and has no IOR left to give away.
  EXPECT_EQ(read->steal_ior(), nullptr);
  EXPECT_TRUE(read->_is_equivalent(original.in()));

  // An unevaluated reference hands its IOR over once.
  TAO_InputCDR in2(out);
  ASSERT_TRUE(in2 >> raw);
  CORBA::Object_var lazy(raw);
  // steal_ior passes ownership to the caller, so the result goes straight into a unique_ptr.
  std::unique_ptr<IOP::IOR> ior(lazy->steal_ior());
  ASSERT_NE(ior, nullptr);
  EXPECT_STREQ(ior->type_id.in(), "IDL:Test/Echo:1.0");
  EXPECT_EQ(lazy->steal_ior(), nullptr);
  // With the IOR gone and no stub built, nothing is left to evaluate. The stub stays null, and
  // asking for initialization raises INV_OBJREF instead of making a stub out of nothing.
  EXPECT_EQ(lazy->_stubobj(), nullptr);
  EXPECT_THROW(CORBA::Object::tao_object_initialize(lazy.in()), CORBA::INV_OBJREF);
}

// Narrowing a reference that is not yet evaluated gives a new one, not yet
// evaluated either, and leaves the given one whole.
TEST_F(References, NarrowingLeavesAnUnevaluatedReferenceWhole) {
  // The type id is the very interface narrowed to, so the checked way can succeed on the
  // reference's own data, with no need for a server at h:1.
  CORBA::Object_var original = orb_->string_to_object(
      fake::make_ior("h", 1, 2, nullptr, "k", "IDL:omg.org/CosNaming/NamingContext:1.0").c_str());
  TAO_OutputCDR expected;
  ASSERT_TRUE(expected << original.in());
  const struct {
    const char *name;
    CosNaming::NamingContext_ptr (*narrow)(CORBA::Object_ptr);
  } ways[] = {{"unchecked", &CosNaming::NamingContext::_unchecked_narrow},
              {"checked", &CosNaming::NamingContext::_narrow}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    // Each way reads a fresh reference, because marshalling at the end of a pass evaluates the
    // references it writes.
    TAO_InputCDR in(expected);
    in.orb_core(orb_->orb_core());
    CosNaming::NamingContext_var read;
    ASSERT_TRUE(in >> read.out());
    ASSERT_FALSE(read->is_evaluated());
    CosNaming::NamingContext_var narrowed = way.narrow(read.in());
    ASSERT_FALSE(CORBA::is_nil(narrowed.in()));
    EXPECT_NE(narrowed.in(), read.in());
    EXPECT_FALSE(narrowed->is_evaluated());
    // The source is written as well as the result. Had narrowing taken the source's IOR instead of
    // copying it, the source could no longer produce the expected bytes.
    for (CORBA::Object_ptr r : {static_cast<CORBA::Object_ptr>(read.in()),
                                static_cast<CORBA::Object_ptr>(narrowed.in())}) {
      TAO_OutputCDR out;
      ASSERT_TRUE(out << r);
      EXPECT_EQ(bytes_of(out), bytes_of(expected));
    }
  }
}

TEST_F(References, TruncatedReferencesFailToRead) {
  CORBA::Object_var original = orb_->string_to_object(
      fake::make_ior("h", 1, 2, fake::Server::default_code_sets(), "k", "IDL:T:1.0").c_str());
  TAO_OutputCDR out;
  ASSERT_TRUE(out << original.in());
  const std::vector<unsigned char> whole = bytes_of(out);
  // The cuts fall at different stages: nothing at all, inside the type id length, inside the type
  // id, just before the first profile, and one octet short. "IDL:T:1.0" with its NUL fills octets
  // 4 to 13, padding runs to 16 and the profile count ends at 20.
  for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(20), whole.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<unsigned char> buf(whole.begin(), whole.begin() + cut);
    // Gives the empty cut a buffer too; data() of a vector without storage may be null.
    buf.reserve(buf.size() + 8);
    TAO_InputCDR in(reinterpret_cast<const char *>(buf.data()), buf.size());
    CORBA::Object_ptr obj = nullptr;
    // A failed read must leave the pointer null, so the caller has nothing to release and no
    // half-built reference in hand.
    EXPECT_FALSE(in >> obj);
    EXPECT_EQ(obj, nullptr);
  }
}

// A reference built with no stub. The test below shows what follows from that: it counts as local,
// answers questions about its type and existence by itself, and cannot be marshalled.
class Local_Thing : public CORBA::Object {
 public:
  Local_Thing() : CORBA::Object(0) {}
};

TEST_F(References, CountingAndLocalAnswers) {
  // Held by a raw pointer so that every change of the count below is made in plain sight; the
  // matching release comes further down.
  CORBA::Object_ptr obj = orb_->string_to_object("corbaloc::h:1/k");
  EXPECT_EQ(obj->_refcount_value(), 1u);
  CORBA::Object_ptr dup = CORBA::Object::_duplicate(obj);
  EXPECT_EQ(obj->_refcount_value(), 2u);
  CORBA::release(dup);
  EXPECT_EQ(obj->_refcount_value(), 1u);
  {
    CORBA::Object_var held(CORBA::Object::_duplicate(obj));
    // Copying a _var adds a count: one for obj, one for held and one for copy make 3.
    CORBA::Object_var copy = held;
    EXPECT_EQ(obj->_refcount_value(), 3u);
    // A new count of the object a _var holds already replaces the one it held.
    copy = CORBA::Object::_duplicate(obj);
    // The duplicate raises the count to 4 and dropping the old one brings it back to 3. Were the
    // assignment skipped because both pointers are equal, the new count would leak and this would
    // read 4.
    EXPECT_EQ(obj->_refcount_value(), 3u);
  }
  EXPECT_EQ(obj->_refcount_value(), 1u);

  // Spells out the defaults of the first reference, so the two texts differ while their contents
  // agree. The one after it differs in the key alone.
  CORBA::Object_var same = orb_->string_to_object("corbaloc:iiop:1.0@h:1/k");
  CORBA::Object_var other = orb_->string_to_object("corbaloc::h:1/l");
  EXPECT_TRUE(obj->_is_equivalent(same.in()));
  EXPECT_FALSE(obj->_is_equivalent(other.in()));
  EXPECT_EQ(obj->_hash(1000), same->_hash(1000));
  // The maximum passed to _hash is itself a permitted result, hence the comparison with "less or
  // equal".
  EXPECT_LE(obj->_hash(10), 10u);
  EXPECT_FALSE(obj->_is_local());
  EXPECT_FALSE(obj->_is_collocated());
  EXPECT_EQ(obj->_servant(), nullptr);
  EXPECT_EQ(obj->_stubobj()->servant_orb_var(), nullptr);
  EXPECT_TRUE(obj->_is_a("IDL:omg.org/CORBA/Object:1.0"));  // no server at h:1
  CORBA::release(obj);

  Local_Thing *local = new Local_Thing;
  EXPECT_TRUE(local->_is_local());
  EXPECT_FALSE(local->_is_a("IDL:Test/Other:1.0"));
  EXPECT_FALSE(local->_non_existent());
  EXPECT_EQ(local->_stubobj(), nullptr);
  TAO_OutputCDR out;
  // A local object has no IOR to write. Insertion reports this through its result, while
  // object_to_string raises MARSHAL.
  EXPECT_FALSE(out << local);
  EXPECT_THROW(orb_->object_to_string(local), CORBA::MARSHAL);
  // Gives back the count that new started with; no _var holds this object.
  local->_decr_refcount();
}

// A TLS profile names its port in a component, its plain port being 0.
TEST_F(References, TlsPortsTellReferencesApart) {
  // Compared by plain port alone, h:1 and h:2 would both show 0 and look the same. The first pair
  // differs only in the protocol version, which must not matter to equivalence or to the hash.
  const struct {
    const char *a, *b;
    bool equivalent;
  } cases[] = {
      {"corbaloc:ssliop:h:1/k", "corbaloc:ssliop:1.2@h:1/k", true},
      {"corbaloc:ssliop:h:1/k", "corbaloc:ssliop:h:2/k", false},
      {"corbaloc:ssliop:h:1/k", "corbaloc::h:1/k", false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.a) + " " + k.b);
    CORBA::Object_var a = orb_->string_to_object(k.a);
    CORBA::Object_var b = orb_->string_to_object(k.b);
    // Asked in both directions, since equivalence has to be symmetric even when one side is TLS
    // and the other is not.
    EXPECT_EQ(a->_is_equivalent(b.in()), k.equivalent);
    EXPECT_EQ(b->_is_equivalent(a.in()), k.equivalent);
    if (k.equivalent) {
      // The largest possible range is used so that reducing the hash cannot hide a difference
      // between the two values.
      EXPECT_EQ(a->_hash(0xFFFFFFFF), b->_hash(0xFFFFFFFF));
    }
  }
}

TEST_F(References, EquivalentReferencesHashAlike) {
  // A profile with a tag other than IIOP's. Its octets have to be kept and compared as they are,
  // for they may be all that identifies the reference.
  IOP::TaggedProfile unknown;
  unknown.tag = 123;
  unknown.profile_data = {1, 2, 3, 4};
  IOP::IOR iiop_only;
  const std::string iiop_text =
      fake::make_ior("127.0.0.1", 9, 2, nullptr, "key", "IDL:Test/Echo:1.0");
  ASSERT_TRUE(broker::detail::string_to_ior(iiop_text.c_str(), iiop_only));
  IOP::IOR unknown_only;
  unknown_only.type_id = "IDL:Test/Echo:1.0";
  unknown_only.profiles = {unknown};
  IOP::IOR unknown_first = iiop_only;
  unknown_first.profiles.insert(unknown_first.profiles.begin(), unknown);
  const struct {
    const char *what;
    // Refers to the IORs above without copying them, so they must be complete before the table is
    // built and outlive it.
    const IOP::IOR &ior;
  } cases[] = {
      {"IIOP profile", iiop_only},
      {"unknown profile only", unknown_only},
      {"unknown profile ahead of an IIOP one", unknown_first},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    // a is built from the text and b from what a writes out again. They are separate objects, so
    // equivalence cannot rest on the pointers being the same.
    CORBA::Object_var a = orb_->string_to_object(broker::detail::ior_to_string(k.ior).c_str());
    CORBA::String_var text = orb_->object_to_string(a.in());
    CORBA::Object_var b = orb_->string_to_object(text.in());
    ASSERT_TRUE(a->_is_equivalent(b.in()));
    EXPECT_EQ(a->_hash(0xFFFFFFFF), b->_hash(0xFFFFFFFF));
  }
}

TEST_F(References, InitialReferences) {
  CORBA::Object_var echo = orb_->resolve_initial_references("Echo");
  EXPECT_EQ(profiles(echo.in()).front().endpoint.host, "echo.example");
  // No -ORBInitRef names this identifier, so it is appended to the default:
  // "corbaloc::services.example:2809" plus "/NameService".
  CORBA::Object_var naming = orb_->resolve_initial_references("NameService");
  const IIOP_Profile &p = profiles(naming.in()).front();
  EXPECT_EQ(p.endpoint.host, "services.example");
  EXPECT_EQ(std::string(p.object_key.begin(), p.object_key.end()), "NameService");
  // The identifier is the key as it is, whatever a URL would take for an escape.
  CORBA::Object_var odd = orb_->resolve_initial_references("Odd%41 one");
  const std::vector<CORBA::Octet> &key = profiles(odd.in()).front().object_key;
  EXPECT_EQ(std::string(key.begin(), key.end()), "Odd%41 one");
  CORBA::Object_var rir = orb_->string_to_object("corbaloc:rir:/Echo");
  EXPECT_TRUE(rir->_is_equivalent(echo.in()));
  // In a URL the key is decoded exactly once: "%25" gives "%", so "%2541" becomes "%41", and "%20"
  // becomes a blank. A second decoding would turn "%41" into "A" and miss the reference.
  CORBA::Object_var escaped = orb_->string_to_object("corbaloc:rir:/Odd%2541%20one");
  EXPECT_TRUE(escaped->_is_equivalent(odd.in()));
  EXPECT_THROW(orb_->resolve_initial_references(""), CORBA::ORB::InvalidName);
}

TEST_F(References, ReferencesTravelInAnys) {
  CORBA::Object_ptr obj =
      orb_->string_to_object(fake::make_ior("h", 1, 2, nullptr, "k", "IDL:Test/Echo:1.0").c_str());
  // Extraction lends the reference without adding a count. seen must not be released, and it is
  // good only while the Any it came from exists.
  CORBA::Object_ptr seen = nullptr;
  {
    CORBA::Any any;
    any <<= obj;  // a copy of the reference
    EXPECT_EQ(obj->_refcount_value(), 2u);
    ASSERT_TRUE(any >>= seen);
    EXPECT_EQ(seen, obj);

    TAO_OutputCDR out;
    ASSERT_TRUE(out << any);
    TAO_InputCDR in(out);
    CORBA::Any back;
    ASSERT_TRUE(in >> back);
    ASSERT_TRUE(back >>= seen);
    EXPECT_TRUE(seen->_is_equivalent(obj));
    CORBA::Long not_a_number = 0;
    EXPECT_FALSE(back >>= not_a_number);
  }
  EXPECT_EQ(obj->_refcount_value(), 1u);

  CORBA::Any adopted;
  CORBA::Object_ptr mine = CORBA::Object::_duplicate(obj);
  // Inserting through a pointer to the reference moves the count into the Any and nulls the
  // caller's pointer. The count stays at 2: one for obj and one for the Any, which gives its own
  // back when it goes.
  adopted <<= &mine;
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(obj->_refcount_value(), 2u);
  CORBA::release(obj);
}

TEST(Arguments, InterceptorValuesAreCopiesInAnys) {
  CORBA::Any any;
  // The argument is a temporary that is gone by the end of this statement, so the Any can be read
  // afterwards only because it holds a copy. Each later call replaces the value left by the one
  // before.
  TAO::In_Basic_Argument_T<CORBA::Long>(-7).interceptor_value(&any);
  CORBA::Long l = 0;
  EXPECT_TRUE(any >>= l);
  EXPECT_EQ(l, -7);
  TAO::In_Basic_Argument_T<CORBA::Boolean>(true).interceptor_value(&any);
  CORBA::Boolean b = false;
  // Booleans need the to_boolean wrapper, as the C++ type alone may not tell them from other
  // one-octet IDL types.
  EXPECT_TRUE(any >>= CORBA::Any::to_boolean(b));
  EXPECT_TRUE(b);
  TAO::In_String_Argument("text").interceptor_value(&any);
  const char *s = nullptr;
  EXPECT_TRUE(any >>= s);
  EXPECT_STREQ(s, "text");
}

TEST(OrbInit, ConsumesTheOptionsItKnows) {
  // Six options with their values are mixed with arguments of the program's own. The connect
  // timeout is in lower case because option names are matched without regard to case.
  std::vector<std::string> args = {"prog",
                                   "-ORBDebugLevel",
                                   "2",
                                   "x",
                                   "-ORBInitRef",
                                   "A=corbaloc::h/A",
                                   "-orbconnecttimeout",
                                   "150",
                                   "y",
                                   "-ORBRoundtripTimeout",
                                   "2500",
                                   "-ORBDefaultInitRef",
                                   "corbaloc::d",
                                   "-ORBConnectionsPerEndpoint",
                                   "3"};
  std::vector<char *> argv;
  // The pointers go into the strings of args, so args must not grow or change while argv is in
  // use.
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  std::string id;
  broker::detail::ORB_Options o = broker::detail::parse_orb_options(argc, argv.data(), id);
  // Of 15 arguments, six options and six values are taken out, which leaves "prog", "x" and "y".
  // The rest move up in order, and the closing null moves with them.
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(argv[1], "x");
  EXPECT_STREQ(argv[2], "y");
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_EQ(o.debug_level, 2);
  EXPECT_EQ(o.connect_timeout_ms, 150u);
  EXPECT_EQ(o.roundtrip_timeout_ms, 2500u);
  EXPECT_EQ(o.init_refs.at("A"), "corbaloc::h/A");
  EXPECT_EQ(o.default_init_ref, "corbaloc::d");
  EXPECT_EQ(o.connections_per_endpoint, 3u);
}

TEST(OrbInit, RejectsUnknownOptionsAndBadValues) {
  const std::vector<std::vector<std::string>> cases = {
      {"-ORBNoSuchOption", "1"},
      {"-ORBDebugLevel"},
      {"-ORBDebugLevel", "-1"},
      {"-ORBConnectTimeout", "12ms"},
      {"-ORBRoundtripTimeout", ""},
      {"-ORBInitRef", "NoEquals"},
      {"-ORBInitRef", "=x"},
      {"-ORBInitRef", "A="},
      {"-ORBConnectionsPerEndpoint", "0"},
  };
  for (const std::vector<std::string> &c : cases) {
    SCOPED_TRACE(c.front() + (c.size() > 1 ? " " + c[1] : ""));
    // A good option and an argument of the program's own come first.
    std::vector<std::string> args = {"prog", "-ORBDebugLevel", "0", "kept"};
    args.insert(args.end(), c.begin(), c.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // A copy of the pointers taken before the call. Comparing with it shows that even the good
    // option in front was not removed when a later one was refused.
    const std::vector<char *> given = argv;
    int argc = static_cast<int>(args.size());
    try {
      CORBA::ORB_init(argc, argv.data(), "rejects");
      ADD_FAILURE() << "accepted";
    } catch (const CORBA::BAD_PARAM &e) {
      // The arguments are left as they were given.
      EXPECT_EQ(argc, static_cast<int>(args.size()));
      EXPECT_EQ(argv, given);
      // The cause names the option, never its value.
      EXPECT_NE(std::strstr(e._tao_cause(), c.front().c_str()), nullptr) << e._tao_cause();
      // An empty value is skipped because strstr finds an empty string in any text, so the check
      // would fail for no reason.
      if (c.size() > 1 && !c[1].empty()) {
        EXPECT_EQ(std::strstr(e._tao_cause(), c[1].c_str()), nullptr) << e._tao_cause();
      }
    }
  }
}

TEST(OrbInit, InitialReferencesThatNameEachOtherInALoopAreRefused) {
  // In the second case A leads to B and B back to A, so the loop shows only on the second step. A
  // default of "corbaloc:rir:" turns X into "corbaloc:rir:/X", which asks for X again. The last
  // case is a chain that ends at a real address and must still resolve.
  struct Case {
    std::vector<std::string> options;
    const char *identifier;
    const char *host;  // where it resolves; null: refused
  } cases[] = {
      {{"-ORBInitRef", "A=corbaloc:rir:/A"}, "A", nullptr},
      {{"-ORBInitRef", "A=corbaloc:rir:/B", "-ORBInitRef", "B=corbaname:rir:/A#x"}, "A", nullptr},
      {{"-ORBDefaultInitRef", "corbaloc:rir:"}, "X", nullptr},
      {{"-ORBDefaultInitRef", "corbaname:rir:"}, "X", nullptr},
      {{"-ORBInitRef", "A=corbaloc:rir:/B", "-ORBInitRef", "B=corbaloc::b.example/B"},
       "A",
       "b.example"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = {"prog"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv.data(), "loops");
    try {
      CORBA::Object_var obj = orb->resolve_initial_references(c.identifier);
      // Stops before the next line would build a string from a null host.
      ASSERT_NE(c.host, nullptr) << "resolved";
      EXPECT_EQ(obj->_stubobj()->profiles().iiop.front().endpoint.host, c.host);
    } catch (const CORBA::BAD_PARAM &e) {
      EXPECT_EQ(c.host, nullptr) << e._info().c_str();
      EXPECT_EQ(e.minor(), CORBA::OMGVMCID | 10);
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
      EXPECT_NE(std::strstr(e._tao_cause(), "loop"), nullptr) << e._tao_cause();
    }
    // Every case uses the same ORB id. Without destroy, the next ORB_init would return this ORB
    // with the options of the case just done.
    orb->destroy();
  }
}

TEST(OrbInit, ReferencesReadWithoutAnOrbUseTheOrbWithTheEmptyIdOnly) {
  IOP::IOR ior;
  const std::string text = fake::make_ior("127.0.0.1", 1, 2, nullptr, "k", "IDL:Test/Echo:1.0");
  ASSERT_TRUE(broker::detail::string_to_ior(text.c_str(), ior));
  TAO_OutputCDR out;
  ASSERT_TRUE(broker::detail::write_ior(out, ior));
  // The ORB a reference read from a stream without one ends up with.
  const auto orb_of_read_reference = [&out]() -> TAO_ORB_Core * {
    TAO_InputCDR in(out);
    CORBA::Object_var obj;
    EXPECT_TRUE(in >> obj.out());
    return obj->_stubobj()->orb_core();
  };
  int argc = 0;
  CORBA::ORB_var named = CORBA::ORB_init(argc, nullptr, "named");
  EXPECT_EQ(orb_of_read_reference(), nullptr);
  {
    TAO_InputCDR in(out);
    CORBA::Object_var obj;
    ASSERT_TRUE(in >> obj.out());
    // Such a reference can be read and evaluated, but a call needs an ORB to send it through.
    EXPECT_THROW(obj->_non_existent(), CORBA::BAD_INV_ORDER);
  }
  // Leaving out the id means the empty one. A further ORB is made afterwards to show that the
  // lookup goes by id and not by which ORB is newest.
  CORBA::ORB_var by_default = CORBA::ORB_init(argc, nullptr);
  CORBA::ORB_var later = CORBA::ORB_init(argc, nullptr, "later");
  EXPECT_EQ(orb_of_read_reference(), by_default->orb_core());
  by_default->destroy();
  EXPECT_EQ(orb_of_read_reference(), nullptr);
  later->destroy();
  named->destroy();
}

TEST(OrbInit, AReferenceReadBeforeItsOrbWentKeepsThatOrb) {
  int argc = 0;
  CORBA::ORB_ptr orb = CORBA::ORB_init(argc, nullptr, "kept");
  CORBA::Object_var original = orb->string_to_object("corbaloc::127.0.0.1:1/k");
  TAO_OutputCDR out;
  ASSERT_TRUE(CORBA::Object::marshal(original.in(), out));
  TAO_InputCDR in(out);
  in.orb_core(orb->orb_core());
  CORBA::Object_var read;
  ASSERT_TRUE(in >> read.out());
  ASSERT_FALSE(read->is_evaluated());
  // Drops the other reference first, so that only read can be keeping the ORB alive after the
  // release below.
  original = CORBA::Object::_nil();
  orb->destroy();
  CORBA::release(orb);  // the last count but the reference's

  CORBA::ORB_var kept = read->_get_orb();
  CORBA::String_var id = kept->id();
  EXPECT_STREQ(id.in(), "kept");
  // Holding the ORB keeps its memory and id usable, not its service: the ORB was destroyed, so
  // calls are refused. Evaluation still works and gives a stub tied to the same core.
  EXPECT_THROW(read->_non_existent(), CORBA::BAD_INV_ORDER);
  EXPECT_EQ(read->_stubobj()->orb_core(), kept->orb_core());
}

TEST(OrbInit, AShutDownOrbTakesOnlyDestroy) {
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "shut");
  orb->shutdown();
  // A second shutdown is allowed and changes nothing. Only after destroy does shutdown itself
  // raise an exception, and the exception for other calls changes from BAD_INV_ORDER to
  // OBJECT_NOT_EXIST.
  orb->shutdown();
  try {
    orb->string_to_object("corbaloc::h/k");
    ADD_FAILURE() << "accepted";
  } catch (const CORBA::BAD_INV_ORDER &e) {
    EXPECT_EQ(e.minor(), CORBA::OMGVMCID | 4);
  }
  EXPECT_THROW(orb->resolve_initial_references("NameService"), CORBA::BAD_INV_ORDER);
  orb->destroy();
  EXPECT_THROW(orb->string_to_object("corbaloc::h/k"), CORBA::OBJECT_NOT_EXIST);
  EXPECT_THROW(orb->shutdown(), CORBA::OBJECT_NOT_EXIST);
}

TEST(OrbInit, SameIdSameOrbUntilDestroyed) {
  int argc = 0;
  CORBA::ORB_var a = CORBA::ORB_init(argc, nullptr, "shared");
  CORBA::ORB_var b = CORBA::ORB_init(argc, nullptr, "shared");
  EXPECT_EQ(a.in(), b.in());
  // a and b are the same ORB, so this ends it for both, and b needs no destroy of its own.
  a->destroy();
  EXPECT_THROW(a->string_to_object("corbaloc::h/k"), CORBA::OBJECT_NOT_EXIST);
  CORBA::ORB_var c = CORBA::ORB_init(argc, nullptr, "shared");
  // a still holds the old ORB, so its address cannot have been reused and different pointers do
  // mean different ORBs.
  EXPECT_NE(c.in(), a.in());
  c->destroy();
}

// Waits until thread tid of this process is blocked in one of the system
// calls given; false after some seconds.
bool wait_blocked(pid_t tid, std::initializer_list<long> calls) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(path);
    long n = -1;  // "running" reads as no number
    in >> n;
    for (long c : calls)
      if (n == c) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Tests by making a harmless call that a destroyed ORB refuses with OBJECT_NOT_EXIST. Other
// exceptions are passed on, not taken for an answer.
bool is_destroyed(CORBA::ORB_ptr orb) {
  try {
    CORBA::ORB::ObjectIdList_var ids = orb->list_initial_services();
    return false;
  } catch (const CORBA::OBJECT_NOT_EXIST &) {
    return true;
  }
}

// An ORB being destroyed on one thread is never what another thread finds
// for its id: a caller waiting for the ORBs' registry when destroy begins
// gets a fresh ORB, or none for a reference read without one. The registry
// is held by an ORB_init stalled opening its log file, a FIFO nobody reads.
TEST(OrbInit, AnOrbBeingDestroyedIsNotHandedOut) {
  struct Case {
    const char *name;
    const char *id;
    // What a second thread finds for id once destroy has begun.
    std::function<TAO_ORB_Core *()> find;
  };
  IOP::IOR ior;
  const std::string text = fake::make_ior("127.0.0.1", 1, 2, nullptr, "k", "IDL:Test/Echo:1.0");
  ASSERT_TRUE(broker::detail::string_to_ior(text.c_str(), ior));
  TAO_OutputCDR out;
  ASSERT_TRUE(broker::detail::write_ior(out, ior));
  // Keeps the ORBs made by the first case until the main thread has checked and destroyed them.
  // The second case makes none, so the list stays empty there.
  std::vector<CORBA::ORB_var> found;
  const Case cases[] = {
      {"ORB_init", "racing",
       [&found]() -> TAO_ORB_Core * {
         int argc = 0;
         found.emplace_back(CORBA::ORB_init(argc, nullptr, "racing"));
         return found.back()->orb_core();
       }},
      {"reference read without an ORB", "",
       [&out]() -> TAO_ORB_Core * {
         TAO_InputCDR in(out);
         CORBA::Object_var obj;
         EXPECT_TRUE(in >> obj.out());
         return obj->_stubobj()->orb_core();
       }},
  };
  char dir[] = "/tmp/orb-race-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/log";
  // Opening a FIFO for writing blocks until someone opens it for reading, which gives the test an
  // exact point at which to hold the first thread and let it go.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int argc = 0;
    CORBA::ORB_var victim = CORBA::ORB_init(argc, nullptr, c.id);
    pid_t holder_tid = 0, finder_tid = 0;
    // Each thread publishes its kernel thread id here before its real work; 0 means not yet. The
    // id is what wait_blocked needs to find the thread under /proc.
    std::atomic<pid_t> tid{0};
    CORBA::ORB_var holder;
    std::thread hold([&] {
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      std::string a0 = "test", a1 = "-ORBLogFile", a2 = fifo;
      char *argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
      int n = 3;
      holder = CORBA::ORB_init(n, argv, "holder");
    });
    while ((holder_tid = tid) == 0) std::this_thread::yield();
    // Either call may be the one the C library uses to open a file. Going on earlier would let the
    // finder reach the registry first, and the race would not take place.
    ASSERT_TRUE(wait_blocked(holder_tid, {SYS_openat, SYS_open}));
    // Must be cleared before the second thread starts, or the wait for its id would pick up the
    // holder's.
    tid = 0;
    // Needs no atomic: the finder writes it and this thread reads it only after the join.
    TAO_ORB_Core *result = nullptr;
    std::thread finder([&] {
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      result = c.find();
    });
    while ((finder_tid = tid) == 0) std::this_thread::yield();
    // A futex wait shows the finder stuck behind the registry's lock. It is therefore already
    // looking for the id when destroy begins.
    ASSERT_TRUE(wait_blocked(finder_tid, {SYS_futex}));
    std::thread destroyer([&] { victim->destroy(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The holder may go on only once destroy has taken effect on the victim. Released earlier, the
    // finder could rightly get the victim, and the test would fail by chance.
    while (!is_destroyed(victim.in()) && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    const int reader = ::open(fifo.c_str(), O_RDONLY);  // lets the holder go on
    ASSERT_GE(reader, 0);
    hold.join();
    finder.join();
    destroyer.join();
    // victim still holds its count, so a fresh ORB cannot have its address. For the reference read
    // without an ORB the result may be null, which passes too.
    EXPECT_NE(result, victim->orb_core());
    for (CORBA::ORB_var &orb : found) {
      const bool gone = is_destroyed(orb.in());
      EXPECT_FALSE(gone);
      if (!gone) orb->destroy();
    }
    found.clear();
    // The id "holder" is needed again in the next case, so this ORB has to be destroyed. It goes
    // before the read end is closed, so that anything it still logs has a reader; writing to a
    // FIFO without one raises SIGPIPE.
    holder->destroy();
    holder = CORBA::ORB::_nil();
    ::close(reader);
  }
  ::unlink(fifo.c_str());
  ::rmdir(dir);
}

}  // namespace
