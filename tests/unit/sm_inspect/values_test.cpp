// The inspector's TypeCode-driven walk between CDR and JSON, for every type of
// the module and against broken input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../module/support/wire.h"
#include "broker/hex.h"
#include "inspect.h"

#include "../../interop/model/ours_types.h"  // after the library's declarations

namespace {

using inspect::Bytes;
using inspect::Failure;
using inspect::Json;
using ours_types::kRows;
using ours_types::Row;

const inspect::Decode_Options shown{true};
const inspect::Decode_Options hidden{false};
constexpr int little = ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN;
constexpr int big = ACE_CDR::BYTE_ORDER_BIG_ENDIAN;

Bytes bytes_of(const wire::Bytes &b) { return Bytes(b.begin(), b.end()); }

// The message of the failure f() throws, or "" if it throws none.
template <typename F>
std::string failure_of(F f) {
  try {
    f();
  } catch (const Failure &e) {
    return e.what();
  }
  return "";
}

class Every_Type : public ::testing::TestWithParam<Row> {};

// The library's own encoding of each type decodes to JSON that encodes back to
// the same bytes and decodes to the same JSON; cut short anywhere, it fails.
TEST_P(Every_Type, LibraryEncodingRoundTripsThroughJson) {
  const Row &row = GetParam();
  CORBA::TypeCode_ptr tc = *row.tc;
  for (unsigned variant : {0u, 1u}) {
    SCOPED_TRACE(variant);
    const Bytes encoded = bytes_of(row.encode(variant));
    ASSERT_FALSE(encoded.empty());
    const Json json = inspect::decode_value(tc, encoded, little, shown);
    const Bytes again = inspect::encode_value(tc, json);
    EXPECT_EQ(again, encoded) << json.dump();
    EXPECT_EQ(inspect::decode_value(tc, again, little, shown), json);
  }
  const Bytes encoded = bytes_of(row.encode(1));
  for (std::size_t cut = 0; cut < encoded.size(); ++cut) {
    const Bytes part(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(failure_of([&] { inspect::decode_value(tc, part, little, shown); }), "")
        << "cut at " << cut;
  }
}

// Damage to any byte of the encoding: the decoder either says where it failed
// or gives JSON that prints and encodes to a value that decodes the same.
TEST_P(Every_Type, DamagedEncodingFailsCleanlyOrStillRoundTrips) {
  const Row &row = GetParam();
  CORBA::TypeCode_ptr tc = *row.tc;
  const Bytes encoded = bytes_of(row.encode(1));
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    for (unsigned char damage : {0x00, 0x7f, 0xff}) {
      Bytes damaged = encoded;
      if (damaged[at] == damage) continue;
      damaged[at] = damage;
      Json json;
      try {
        json = inspect::decode_value(tc, damaged, little, shown);
      } catch (const Failure &) {
        continue;
      }
      SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(damage));
      EXPECT_NO_THROW(json.dump());
      const Bytes again = inspect::encode_value(tc, json);
      EXPECT_EQ(inspect::decode_value(tc, again, little, shown), json);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Module, Every_Type, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

// Secrets anywhere in a value are replaced by their size.
TEST(Values, SecretsAreRedactedUnlessShown) {
  int secrets_seen = 0;
  for (const Row &row : kRows) {
    const Bytes encoded = bytes_of(row.encode(1));
    const std::string hidden_text = inspect::decode_value(*row.tc, encoded, little, hidden).dump();
    const std::string shown_text = inspect::decode_value(*row.tc, encoded, little, shown).dump();
    if (hidden_text != shown_text) {
      ++secrets_seen;
      EXPECT_NE(hidden_text.find("<redacted "), std::string::npos) << row.name;
    }
  }
  // SecurityToken, PasswordString and the records that hold a password.
  EXPECT_GE(secrets_seen, 3);
  const Json token = inspect::decode_value(zOLTsm::_tc_SecurityToken,
                                           {3, 0, 0, 0, 0xaa, 0xbb, 0xcc}, little, hidden);
  EXPECT_EQ(token, "<redacted 3 octets>");
  EXPECT_NE(failure_of([&] { inspect::encode_value(zOLTsm::_tc_SecurityToken, token); }), "");
}

TEST(Values, ByteOrderEnumOrdinalsAndText) {
  // UserName { long userid; wstring user; } in big-endian order, GIOP 1.2 wide string.
  const Bytes big_user = {0, 0, 0, 7, 0, 0, 0, 6, 0xfe, 0xff, 0, 'Z', 0x00, 0xeb};
  EXPECT_EQ(inspect::decode_value(zOLTsm::_tc_UserName, big_user, big, hidden),
            Json::parse(R"({"userid":7,"user":"Zë"})"));
  // An ordinal without a name is shown as a number and encodes back.
  const Bytes unnamed = {77, 0, 0, 0};
  const Json ordinal = inspect::decode_value(zOLTsm::_tc_InvalidType, unnamed, little, hidden);
  EXPECT_EQ(ordinal, 77);
  EXPECT_EQ(inspect::encode_value(zOLTsm::_tc_InvalidType, ordinal), unnamed);
}

// A reference decodes to its profiles and encodes back to the same octets.
TEST(Values, ObjectReferencesRoundTrip) {
  const std::string ior =
      "010000001d00000049444c3a7a4f4c54736d2f53657373696f6e436f6d6d6f6e3a312e3000000000010000000000"
      "00"
      "002c000000010102000a0000003132372e302e302e3100bb9b0d00000053657373696f6e436f6d6d6f6e00000000"
      "000000";
  Bytes bytes;
  ASSERT_TRUE(broker::hex_decode(ior, bytes));
  bytes.erase(bytes.begin(), bytes.begin() + 4);  // the byte order of the encapsulation
  const Json j = inspect::decode_value(zOLTsm::_tc_SessionCommon, bytes, little, hidden);
  EXPECT_EQ(j["type_id"], "IDL:zOLTsm/SessionCommon:1.0");
  EXPECT_EQ(j["profiles"][0]["port"], 39867);
  EXPECT_EQ(j["ior"], "IOR:" + ior);
  EXPECT_EQ(inspect::encode_value(zOLTsm::_tc_SessionCommon, j), bytes);
}

TEST(Values, BadInputSaysWhere) {
  struct Case {
    const char *name;
    CORBA::TypeCode_ptr tc;
    Bytes bytes;
    const char *where;  // part of the message
  };
  const Case cases[] = {
      {"hostile sequence count",
       zOLTsm::_tc_UserNameSeq,
       {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0},
       "at byte 0 (UserNameSeq): sequence count 2147483647 exceeds the 4 bytes left"},
      {"string without its NUL", zOLTsm::_tc_SOID, {2, 0, 0, 0, 'a', 'b'}, "at byte 0 (SOID)"},
      {"member cut short",
       zOLTsm::_tc_UserName,
       {7, 0, 0, 0, 9, 0, 0},
       "at byte 4 (UserName.user)"},
      {"element cut short",
       zOLTsm::_tc_UserNameSeq,
       {2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1},
       "(UserNameSeq[1].userid)"},
      {"bytes left over", zOLTsm::_tc_SMID, {1, 0, 0, 0, 0}, "at byte 4: 1 bytes after the value"},
      {"wide string of odd size",
       zOLTsm::_tc_UserName,
       {7, 0, 0, 0, 3, 0, 0, 0, 0xff, 0xfe, 0x41},
       "at byte 4 (UserName.user)"},
      {"exception of another id",
       zOLTsm::_tc_SM_INVALID_TOKEN,
       {8, 0, 0, 0, 'I', 'D', 'L', ':', 'x', ':', '1', 0, 0, 0, 0, 0},
       "is not IDL:zOLTsm/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why =
        failure_of([&] { inspect::decode_value(c.tc, c.bytes, little, shown); });
    EXPECT_NE(why, "");
    EXPECT_NE(why.find(c.where), std::string::npos) << why;
  }
}

// TypeCodes as the wire carries them, little-endian, for anys of any shape.
// Each is whole words long, so that they nest without padding.
void put_u32(Bytes &b, CORBA::ULong v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_string(Bytes &b, const std::string &s) {
  put_u32(b, static_cast<CORBA::ULong>(s.size() + 1));
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
}
Bytes complex_tc(CORBA::ULong kind, const Bytes &encapsulation) {
  Bytes b;
  put_u32(b, kind);
  put_u32(b, static_cast<CORBA::ULong>(4 + encapsulation.size()));
  put_u32(b, 1);  // the byte order, padded
  b.insert(b.end(), encapsulation.begin(), encapsulation.end());
  return b;
}
Bytes sequence_tc(const Bytes &element) {
  Bytes e = element;
  put_u32(e, 0);  // no bound
  return complex_tc(CORBA::tk_sequence, e);
}
// A structure without id or name.
Bytes struct_tc(const std::vector<std::pair<std::string, Bytes>> &members) {
  Bytes e;
  put_string(e, "");
  put_string(e, "");
  put_u32(e, static_cast<CORBA::ULong>(members.size()));
  for (const auto &m : members) {
    put_string(e, m.first);
    e.insert(e.end(), m.second.begin(), m.second.end());
  }
  return complex_tc(CORBA::tk_struct, e);
}
const Bytes null_tc = {0, 0, 0, 0};
const Bytes long_tc = {3, 0, 0, 0};

// An any's TypeCode from the wire may describe parts that take no bytes: a
// sequence could then repeat them as often as it likes for four bytes of count,
// nested ones multiplying, so that a few kilobytes would ask for gigabytes.
TEST(Values, PartsThatTakeNoBytesAreRefused) {
  struct Case {
    const char *name;
    Bytes element;
    const char *why;
  };
  const Case cases[] = {
      {"null", null_tc, "a value of kind null takes no bytes"},
      {"empty structure", struct_tc({}), "a structure without members takes no bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // any: sequence<sequence<element>> of two sequences, of four elements and of none.
    Bytes any = sequence_tc(sequence_tc(c.element));
    for (CORBA::ULong v : {2, 4, 0}) put_u32(any, v);
    const std::string why =
        failure_of([&] { inspect::decode_value(CORBA::_tc_any, any, little, shown); });
    EXPECT_NE(why.find("(any[0][0]): " + std::string(c.why)), std::string::npos) << why;
  }
  // An any that holds nothing is still fine.
  const Json nothing = inspect::decode_value(CORBA::_tc_any, null_tc, little, shown);
  EXPECT_EQ(nothing["type"]["kind"], "null");
  EXPECT_TRUE(nothing["value"].is_null());
}

// Names in a TypeCode from the wire are ISO 8859-1 text like any string, and
// each member of a structure has a name of its own: a second member of the same
// name would hide the value of the first.
TEST(Values, NamesFromTheWire) {
  Bytes latin1 = struct_tc({{"caf\xe9", long_tc}});
  put_u32(latin1, 7);
  const Json named = inspect::decode_value(CORBA::_tc_any, latin1, little, shown);
  EXPECT_EQ(named["value"], Json::parse(R"({"café":7})"));
  EXPECT_EQ(named["type"]["members"][0]["name"], "café");

  Bytes twice = struct_tc({{"a", long_tc}, {"a", long_tc}});
  put_u32(twice, 5);
  put_u32(twice, 6);
  const std::string why =
      failure_of([&] { inspect::decode_value(CORBA::_tc_any, twice, little, shown); });
  EXPECT_NE(why.find("(any.a): a second member named a"), std::string::npos) << why;
}

TEST(Values, BadJsonSaysWhichMember) {
  struct Case {
    CORBA::TypeCode_ptr tc;
    const char *json;
    const char *where;
  };
  const Case cases[] = {
      {zOLTsm::_tc_UserName, R"({"userid":7})", "at UserName.user: member missing"},
      {zOLTsm::_tc_UserName, R"({"userid":7,"user":"x","extra":1})", "has no member extra"},
      {zOLTsm::_tc_UserName, R"({"userid":"7","user":"x"})", "at UserName.userid: a long must be"},
      {zOLTsm::_tc_UserName, R"({"userid":2147483648,"user":"x"})", "out of range"},
      {zOLTsm::_tc_Date, R"({"year":-1,"month":1,"day":1})", "at Date.year"},
      {zOLTsm::_tc_InvalidType, R"("BE_NOTHING")", "has no enumerator BE_NOTHING"},
      {zOLTsm::_tc_SecurityToken, R"("0g")", "hex digits"},
      {zOLTsm::_tc_SOIDSeq, R"(["a",1])", "at SOIDSeq[1]: expected a string"},
      {zOLTsm::_tc_SOID, R"("€")", "ISO 8859-1"},
      {zOLTsm::_tc_UserNameSeq, R"({})", "expected an array"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    const std::string why = failure_of([&] { inspect::encode_value(c.tc, Json::parse(c.json)); });
    EXPECT_NE(why.find(c.where), std::string::npos) << why;
  }
}

}  // namespace
