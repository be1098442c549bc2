// System exceptions, one table over every standard one: identity, downcasts,
// raising, duplication, CDR round trips and the factory by repository id.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "broker/corba.h"

namespace {

// Turns the list of standard exceptions into a table of function pointers, so that one loop can
// create, downcast, raise, duplicate, encode and decode every class without naming it. The tests
// after it use hand-picked classes for the factory's fallback, the exact bytes, failed decoding
// and the text of OMG minor codes. Order matters inside the loop: the cause is set between the two
// duplications and before the description is checked, and the repository id must be read from the
// stream before the exception decodes the rest.
struct SystemCase {
  const char *name;
  CORBA::SystemException *(*make)(CORBA::ULong minor, CORBA::CompletionStatus completed);
  bool (*is)(const CORBA::Exception *e);  // the class's own _downcast
  // Catches the one class only. If _raise() threw the object as its base SystemException, the
  // exception would escape and fail the EXPECT_NO_THROW around the call. That something is thrown
  // at all is checked separately, by the ADD_FAILURE in the loop.
  void (*raise_and_catch_exactly)(const CORBA::SystemException &e);
};

// The lambdas capture nothing, so they convert to the plain function pointers of SystemCase, and
// the trailing comma makes each expansion one element of the array. The macro has to be defined
// before the .def file is included.
#define BROKER_SYSTEM_EXCEPTION(NAME)                                              \
  {#NAME,                                                                          \
   [](CORBA::ULong m, CORBA::CompletionStatus c) -> CORBA::SystemException * {     \
     return new CORBA::NAME(m, c);                                                 \
   },                                                                              \
   [](const CORBA::Exception *e) { return CORBA::NAME::_downcast(e) != nullptr; }, \
   [](const CORBA::SystemException &e) {                                           \
     try {                                                                         \
       e._raise();                                                                 \
     } catch (const CORBA::NAME &) {                                               \
     }                                                                             \
   }},
const SystemCase system_cases[] = {
#include "broker/system_exceptions.def"
};
#undef BROKER_SYSTEM_EXCEPTION

// For example, "MARSHAL" gives "IDL:omg.org/CORBA/MARSHAL:1.0".
std::string id_of(const char *name) { return std::string("IDL:omg.org/CORBA/") + name + ":1.0"; }

TEST(SystemExceptions, EveryStandardException) {
  // An object of one fixed class for the downcasts to refuse. Only the MARSHAL row may accept it,
  // hence the comparison with the name below.
  const CORBA::MARSHAL other;
  for (const SystemCase &c : system_cases) {
    SCOPED_TRACE(c.name);
    // Both values differ from the defaults of 0 and COMPLETED_NO, so a copy or a decode that loses
    // them is noticed.
    const std::unique_ptr<CORBA::SystemException> e(c.make(0x4f4d0007, CORBA::COMPLETED_MAYBE));
    EXPECT_EQ(e->_rep_id(), id_of(c.name));
    EXPECT_STREQ(e->_name(), c.name);

    EXPECT_TRUE(c.is(e.get()));
    EXPECT_EQ(c.is(&other), std::string(c.name) == "MARSHAL");
    EXPECT_FALSE(c.is(nullptr));
    EXPECT_EQ(CORBA::SystemException::_downcast(e.get()), e.get());
    EXPECT_EQ(CORBA::UserException::_downcast(e.get()), nullptr);

    try {
      e->_raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const CORBA::SystemException &raised) {
      EXPECT_EQ(raised._rep_id(), id_of(c.name));
      EXPECT_EQ(raised.minor(), 0x4f4d0007u);
      EXPECT_EQ(raised.completed(), CORBA::COMPLETED_MAYBE);
    }
    EXPECT_NO_THROW(c.raise_and_catch_exactly(*e));

    // The duplicate belongs to the caller. The downcast shows that it kept its own class even
    // though it was made through a SystemException pointer.
    const std::unique_ptr<CORBA::Exception> dup(e->_tao_duplicate());
    ASSERT_NE(dup, nullptr);
    EXPECT_TRUE(c.is(dup.get()));
    EXPECT_EQ(CORBA::SystemException::_downcast(dup.get())->minor(), 0x4f4d0007u);

    // The cause travels with copies and ends the description.
    CORBA::SystemException::_downcast(e.get())->_tao_cause("no usable profile");
    const std::unique_ptr<CORBA::Exception> with_cause(e->_tao_duplicate());
    EXPECT_STREQ(CORBA::SystemException::_downcast(with_cause.get())->_tao_cause(),
                 "no usable profile");

    const ACE_CString info = e->_info();
    for (const std::string &part :
         {id_of(c.name), std::string("0x4f4d0007"), std::string("COMPLETED_MAYBE"),
          std::string(": no usable profile")})
      EXPECT_NE(info.find(part.c_str()), ACE_CString::npos) << info.c_str();

    // Encoded as id, minor, completion; the reader reads the id, makes the
    // exception from it and lets it read the rest.
    TAO_OutputCDR out;
    e->_tao_encode(out);
    TAO_InputCDR in(out);
    CORBA::String_var id;
    ASSERT_TRUE(in.read_string(id.out()));
    EXPECT_EQ(id.in(), id_of(c.name));
    const std::unique_ptr<CORBA::SystemException> decoded(TAO::create_system_exception(id.in()));
    EXPECT_TRUE(c.is(decoded.get()));
    EXPECT_EQ(decoded->minor(), 0u);  // a default-constructed one
    EXPECT_EQ(decoded->completed(), CORBA::COMPLETED_NO);
    // The stream now stands just behind the id, so this reads the minor code and the completion
    // status. With the id still unread, the length of the string would be taken for the minor
    // code.
    decoded->_tao_decode(in);
    EXPECT_EQ(decoded->minor(), 0x4f4d0007u);
    EXPECT_EQ(decoded->completed(), CORBA::COMPLETED_MAYBE);
  }
}

// The whole id has to match: MARSHAL with version 1.1 is as foreign as another vendor's id. Empty
// and null ids give an UNKNOWN object too, not a null pointer.
TEST(SystemExceptions, FactoryGivesUnknownForForeignIds) {
  for (const char *id : {"IDL:zOLTsm/SM_INVALID_TOKEN:1.0", "IDL:omg.org/CORBA/MARSHAL:1.1", "",
                         static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(id == nullptr ? "null" : id);
    const std::unique_ptr<CORBA::SystemException> e(TAO::create_system_exception(id));
    EXPECT_NE(CORBA::UNKNOWN::_downcast(e.get()), nullptr);
  }
}

TEST(SystemExceptions, EncodingBytes) {
  // The byte order is fixed so that the expected bytes hold on any host.
  TAO_OutputCDR out(size_t(64), ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::BAD_PARAM(0x4f4d0001, CORBA::COMPLETED_MAYBE)._tao_encode(out);
  std::vector<unsigned char> bytes;
  // A stream may span several chained blocks, so all of them are collected.
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    bytes.insert(bytes.end(), mb->rd_ptr(), mb->wr_ptr());
  const std::string id = "IDL:omg.org/CORBA/BAD_PARAM:1.0";
  // The length counts the terminator: 31 characters and a zero make 32. The string ends at octet
  // 36, a multiple of four, so no padding comes before the minor code.
  std::vector<unsigned char> expected = {32, 0, 0, 0};
  expected.insert(expected.end(), id.begin(), id.end());
  expected.push_back(0);
  // The minor code 0x4f4d0001 with its lowest octet first, then COMPLETED_MAYBE, which is 2.
  const std::vector<unsigned char> tail = {0x01, 0x00, 0x4d, 0x4f, 2, 0, 0, 0};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(bytes, expected);
}

TEST(SystemExceptions, DecodeFailureThrowsMarshalAndKeepsValues) {
  struct Case {
    const char *name;
    std::vector<unsigned char> bytes;  // big-endian minor and completion
  };
  // In the last two rows the minor code 9 is readable, yet the exception must still hold 1
  // afterwards. Decoding therefore may not store the minor code until the completion status has
  // been read and found in range; 3 is one past COMPLETED_MAYBE.
  const Case cases[] = {
      {"empty", {}},
      {"minor only", {0, 0, 0, 9}},
      {"completion out of range", {0, 0, 0, 9, 0, 0, 0, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TAO_InputCDR in(reinterpret_cast<const char *>(c.bytes.data()), c.bytes.size(),
                    ACE_CDR::BYTE_ORDER_BIG_ENDIAN);
    CORBA::TRANSIENT e(1, CORBA::COMPLETED_YES);
    EXPECT_THROW(e._tao_decode(in), CORBA::MARSHAL);
    EXPECT_EQ(e.minor(), 1u);
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_YES);
  }
}

TEST(SystemExceptions, InfoGivesTheStandardTextOfOmgMinorCodes) {
  struct Case {
    // Owned by the unique_ptr that the loop makes from it, so the table can be walked only once.
    CORBA::SystemException *e;
    const char *text;  // null: no standard text
  };
  const Case cases[] = {
      {new CORBA::TRANSIENT(CORBA::OMGVMCID | 2, CORBA::COMPLETED_NO), "no usable profile in IOR"},
      {new CORBA::BAD_PARAM(CORBA::OMGVMCID | 7, CORBA::COMPLETED_NO), "bad scheme name"},
      {new CORBA::MARSHAL(CORBA::OMGVMCID | 5, CORBA::COMPLETED_NO), "GIOP 1.0"},
      // The same code means something else for another exception, or nothing.
      {new CORBA::COMM_FAILURE(CORBA::OMGVMCID | 2, CORBA::COMPLETED_NO), nullptr},
      {new CORBA::TRANSIENT(CORBA::OMGVMCID | 0xfff, CORBA::COMPLETED_NO), nullptr},
      // A vendor's code space is not the OMG's.
      {new CORBA::TRANSIENT(0x54410002, CORBA::COMPLETED_NO), nullptr},
      {new CORBA::TRANSIENT(2, CORBA::COMPLETED_NO), nullptr},
  };
  for (const Case &c : cases) {
    std::unique_ptr<CORBA::SystemException> e(c.e);
    SCOPED_TRACE(e->_info().c_str());
    const ACE_CString info = e->_info();
    if (c.text == nullptr) {
      EXPECT_EQ(e->_tao_minor_text(), nullptr);
      EXPECT_EQ(info.find("OMG minor"), ACE_CString::npos);
    } else {
      // Has to stop the test on null, because strstr below needs a real string.
      ASSERT_NE(e->_tao_minor_text(), nullptr);
      EXPECT_NE(std::strstr(e->_tao_minor_text(), c.text), nullptr);
      char expected[64];
      // The mask keeps the low twelve bits, the part without the vendor's id: OMGVMCID | 7 is
      // expected as "(OMG minor 7: ".
      std::snprintf(expected, sizeof expected, "(OMG minor %u: ", e->minor() & 0xfffu);
      EXPECT_NE(info.find(expected), ACE_CString::npos);
    }
  }
}

}  // namespace
