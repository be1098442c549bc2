// The model peer seen from a plain omniORB client, for every type of the
// module: what it encodes it decodes back to the same value (and not to the
// value of another variant), its TypeCodes carry the module's repository ids and
// compare as they should, and its echo extracts only Anys of the right type.
// This proves the harness on its own before another ORB is put against it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <model_peer.hh>

#include <cstring>
#include <memory>
#include <string>

#include "omni_types.h"
#include "peer_process.h"

namespace {

CORBA::ORB_var orb;
std::unique_ptr<PeerProcess> peer_process;
ModelPeer::Peer_var peer;

class PeerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int argc = 3;
    const char *argv[] = {"peer_selftest", "-ORBclientCallTimeOutPeriod", "10000"};
    orb = CORBA::ORB_init(argc, const_cast<char **>(argv));
    peer_process = std::make_unique<PeerProcess>(MODEL_PEER);
    ASSERT_FALSE(peer_process->ior().empty()) << "the peer printed no IOR";
    CORBA::Object_var obj = orb->string_to_object(peer_process->ior().c_str());
    peer = ModelPeer::Peer::_narrow(obj);
  }
  void TearDown() override {
    peer = ModelPeer::Peer::_nil();
    if (peer_process) {
      EXPECT_EQ(peer_process->Stop(), 0);
    }
    peer_process.reset();
    orb->destroy();
  }
};
[[maybe_unused]] const auto *const kPeerEnvironment =
    ::testing::AddGlobalTestEnvironment(new PeerEnvironment);

using omni_types::Entry;
using omni_types::Kind;

// Whether two variants give different values of the type. An enumeration with
// one enumerator and a nil reference have a single value.
bool HasSeveralValues(const Entry &entry) {
  if (entry.kind == Kind::kInterface) return false;
  const CORBA::TypeCode_ptr tc = *entry.tc;
  return !(entry.kind == Kind::kEnum && tc->member_count() == 1);
}

class EveryType : public ::testing::TestWithParam<Entry> {};

}  // namespace

namespace omni_types {
// Test names are enough; the default would dump the entry's bytes.
void PrintTo(const Entry &entry, std::ostream *out) { *out << entry.name; }
}  // namespace omni_types

namespace {

TEST_P(EveryType, EncodingDecodesToTheSameValueOnly) {
  const Entry &entry = GetParam();
  for (CORBA::ULong variant : {1u, 2u}) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    ModelPeer::Encoding_var bytes = peer->encode(entry.name, variant);
    EXPECT_GT(bytes->length(), 0u);
    CORBA::String_var why;
    EXPECT_TRUE(peer->decode_equals(entry.name, variant, bytes.in(), why.out())) << why.in();
    EXPECT_STREQ(why.in(), "");
    if (HasSeveralValues(entry)) {
      EXPECT_FALSE(peer->decode_equals(entry.name, variant + 1, bytes.in(), why.out()));
      EXPECT_STRNE(why.in(), "");
    }
  }
}

TEST_P(EveryType, TypeCodeIsTheModulesAndComparesByEqual) {
  const Entry &entry = GetParam();
  CORBA::TypeCode_var tc = peer->type_code(entry.name);
  ASSERT_FALSE(CORBA::is_nil(tc));
  EXPECT_EQ(std::string(tc->id()), std::string("IDL:zOLTsm/") + entry.name + ":1.0");
  EXPECT_STREQ(tc->name(), entry.name);
  EXPECT_TRUE(tc->equal(*entry.tc));
  EXPECT_TRUE(peer->tc_equal(entry.name, *entry.tc));
  // Another type's TypeCode, even one of the same shape (SMID for SMResult).
  const std::size_t index = omni_types::Find(entry.name) - omni_types::kTypes;
  const Entry &other = omni_types::kTypes[(index + 1) % omni_types::kTypeCount];
  EXPECT_FALSE(peer->tc_equal(entry.name, *other.tc));
}

TEST_P(EveryType, EchoExtractsOnlyTheType) {
  const Entry &entry = GetParam();
  const CORBA::ULong variant = 3;
  CORBA::Any value;
  entry.value(variant, value);
  CORBA::Boolean extracted = false;
  CORBA::Any_var back = peer->echo(value, entry.name, extracted);
  EXPECT_TRUE(extracted);
  std::string why;
  EXPECT_TRUE(entry.any_equals(back.in(), variant, &why)) << why;

  // The peer's own Any of the value is the same.
  CORBA::Any_var made = peer->value(entry.name, variant);
  EXPECT_TRUE(entry.any_equals(made.in(), variant, &why)) << why;

  CORBA::Any foreign;
  foreign <<= CORBA::Double(1.5);
  back = peer->echo(foreign, entry.name, extracted);
  EXPECT_FALSE(extracted);
  CORBA::TypeCode_var back_type = back->type();
  EXPECT_EQ(back_type->kind(), CORBA::tk_null);
}

INSTANTIATE_TEST_SUITE_P(Module, EveryType, ::testing::ValuesIn(omni_types::kTypes),
                         [](const ::testing::TestParamInfo<Entry> &info) {
                           return std::string(info.param.name);
                         });

ModelPeer::Encoding Bytes(const std::string &text) {
  ModelPeer::Encoding bytes(static_cast<CORBA::ULong>(text.size()));
  bytes.length(static_cast<CORBA::ULong>(text.size()));
  if (!text.empty()) std::memcpy(bytes.get_buffer(), text.data(), text.size());
  return bytes;
}

// Bytes that are not exactly one value are refused with a reason, and a
// count above the bytes sent is refused without trying to allocate for it.
TEST(Peer, RefusesBytesThatAreNotExactlyTheValue) {
  ModelPeer::Encoding_var good = peer->encode("SOGroup", 7);
  const std::string bytes(reinterpret_cast<const char *>(good->get_buffer()), good->length());
  const struct {
    const char *what;
    const char *type;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"truncated inside the last member", "SOGroup", bytes.substr(0, bytes.size() - 1),
       "cannot decode"},
      {"empty", "SOGroup", "", "cannot decode"},
      {"one byte too many", "SOGroup", bytes + '\0', "1 bytes left"},
      {"count 0xFFFFFFFF with no elements", "longSeq", std::string(4, '\xFF'), "cannot decode"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    CORBA::String_var why;
    EXPECT_FALSE(peer->decode_equals(c.type, 7, Bytes(c.bytes), why.out()));
    EXPECT_NE(std::string(why.in()).find(c.reason), std::string::npos) << why.in();
  }
}

// Sends one GIOP 1.2 request for `operation` with the marshalled `arguments`
// to the peer over a connection of its own, bypassing omniORB's client, and
// returns the reply's body (empty when no reply came within ten seconds).
// The request carries the usual code sets: ISO 8859-1 and UTF-16.
std::string RawRequest(const char *operation, const cdrMemoryStream &arguments) {
  CORBA::Object_var obj = orb->string_to_object(peer_process->ior().c_str());
  omniIOR_var ior = obj->_PR_getobj()->_getIOR();
  IIOP::ProfileBody profile;
  IIOP::unmarshalProfile(ior->iopProfiles()[0], profile);

  cdrMemoryStream message(0, true);
  const CORBA::Octet header[12] = {'G', 'I', 'O', 'P', 1, 2, 1, 0};  // little-endian Request
  message.put_octet_array(header, 12);
  CORBA::ULong(1) >>= message;                 // request id
  const CORBA::Octet flags[4] = {3, 0, 0, 0};  // response expected
  message.put_octet_array(flags, 4);
  CORBA::Short(0) >>= message;  // target by object key
  profile.object_key >>= message;
  message.marshalString(operation);
  CORBA::ULong(1) >>= message;  // one service context: code sets
  CORBA::ULong(1) >>= message;
  const CORBA::Octet code_sets[] = {1, 0, 0, 0, 1, 0, 1, 0, 9, 1, 1, 0};
  CORBA::ULong(sizeof code_sets) >>= message;
  message.put_octet_array(code_sets, sizeof code_sets);
  message.alignOutput(omni::ALIGN_8);
  message.put_octet_array(static_cast<const CORBA::Octet *>(arguments.bufPtr()),
                          static_cast<int>(arguments.bufSize()));
  std::string bytes(static_cast<const char *>(message.bufPtr()), message.bufSize());
  const CORBA::ULong size = static_cast<CORBA::ULong>(bytes.size() - 12);
  std::memcpy(&bytes[8], &size, 4);

  std::string reply;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(profile.address.port);
  inet_pton(AF_INET, profile.address.host, &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    // A GIOP header, then as many bytes as it announces.
    reply = ReadUntil(fd, [](const std::string &text) {
      return text.size() >= 12 &&
             text.size() >= 12 + *reinterpret_cast<const CORBA::ULong *>(text.data() + 8);
    });
  }
  close(fd);
  return reply;
}

// The repository id of the system exception a raw reply carries, or why not.
std::string SystemExceptionOf(const std::string &reply) {
  if (reply.size() < 12 || reply.compare(0, 4, "GIOP") != 0 || reply[7] != 1) return "no reply";
  cdrMemoryStream in;
  in.put_octet_array(reinterpret_cast<const CORBA::Octet *>(reply.data()),
                     static_cast<int>(reply.size()));
  in.skipInput(12);
  CORBA::ULong request_id, status;
  request_id <<= in;
  status <<= in;
  IOP::ServiceContextList contexts;
  contexts <<= in;
  if (status != 2) return "reply status " + std::to_string(status);
  in.alignInput(omni::ALIGN_8);
  CORBA::String_var id = in.unmarshalString();
  return id.in();
}

// An exception in an Any of the other mapping's form: the exception's TypeCode,
// then its repository id, then its members. omniORB reads the value of an Any
// by its TypeCode alone, as the members without the id, so it takes the id's
// length for the first member (an enumerator, 32 or 35: out of range) and
// the id's first characters for the next. In a request this misreads every
// argument after the Any (or runs past the end inside it), and the peer
// answers with the system exception MARSHAL. An expected, documented
// incompatibility of this peer: our form is the one other peers rely on.
TEST(Peer, ExceptionInAnyWithRepositoryIdIsNotReadByOmniOrb) {
  const struct {
    const char *type;
    bool any_decodes;  // else decoding the Any itself throws MARSHAL
  } cases[] = {
      // One enumerator member: the Any takes just the id's length as its
      // value, and the typed extraction then throws MARSHAL for the
      // out-of-range enumerator instead of returning false.
      {"SM_INVALID_TOKEN", true},
      // The id's first characters, read as a string length, pass the end.
      {"SM_LOGIN_FAILURE", false},
      {"NB_SM_LOGIN_FAILURE", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    const Entry &entry = *omni_types::Find(c.type);
    cdrMemoryStream stream(0, true);
    CORBA::TypeCode::marshalTypeCode(*entry.tc, stream);
    entry.encode(5, stream);  // repository id, then the members
    CORBA::Any any;
    if (!c.any_decodes) {
      EXPECT_THROW(any <<= stream, CORBA::MARSHAL);
      continue;
    }
    any <<= stream;
    EXPECT_TRUE(stream.checkInputOverrun(1, 1)) << "omniORB has read the whole value";
#ifndef __SANITIZE_ADDRESS__
    // omniORB leaks the exception object it had begun to fill when it throws
    // here, which a leak-checking build would report as ours.
    std::string why;
    EXPECT_THROW(entry.any_equals(any, 5, &why), CORBA::MARSHAL);
#endif
  }
  // The same Anys as the argument of echo, in a request omniORB did not write.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    const Entry &entry = *omni_types::Find(c.type);
    cdrMemoryStream arguments(0, true);
    CORBA::TypeCode::marshalTypeCode(*entry.tc, arguments);
    entry.encode(5, arguments);
    arguments.marshalString(c.type);
    EXPECT_EQ(SystemExceptionOf(RawRequest("echo", arguments)), "IDL:omg.org/CORBA/MARSHAL:1.0");
  }
  // The control: omniORB's own form in the same kind of request is echoed.
  cdrMemoryStream arguments(0, true);
  CORBA::Any any;
  omni_types::Find("SM_LOGIN_FAILURE")->value(5, any);
  any >>= arguments;
  arguments.marshalString("SM_LOGIN_FAILURE");
  EXPECT_EQ(SystemExceptionOf(RawRequest("echo", arguments)), "reply status 0");
}

TEST(Peer, UnknownTypeNameIsBadParam) {
  EXPECT_THROW(peer->encode("NoSuchType", 1), CORBA::BAD_PARAM);
  EXPECT_THROW(peer->type_code("zOLTsm::SOGroup"), CORBA::BAD_PARAM);
}

}  // namespace
