// The inspector on object references and GIOP traffic: messages built here
// byte by byte, raw and inside libpcap captures of TCP streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "broker/hex.h"
#include "inspect.h"
#include "support/giop_bytes.h"

namespace {

using inspect::Bytes;
using inspect::Failure;
using inspect::Json;
using namespace giop_bytes;

// Feeds hand-built GIOP messages, captures and object references to the inspector and checks the
// JSON it returns or the text of the Failure it throws. This helper serves the broken inputs: it
// returns the failure's message, or an empty string when decoding succeeds, which then contains
// none of the expected texts. Default Decode_Options redact tokens, while passing true shows them.
// A reply does not carry its operation's name, so tests that expect one put the request with the
// same id ahead of it.
std::string failure_of(const Bytes &input) {
  try {
    inspect::giop_json(input, inspect::Decode_Options());
  } catch (const Failure &e) {
    return e.what();
  }
  return "";
}

TEST(Giop, CapturedLogoutAndItsRejection) {
  const Capture c = logout_capture();
  ASSERT_TRUE(inspect::is_pcap(c.bytes));
  const Json messages = inspect::giop_json(c.bytes, inspect::Decode_Options());
  // The size is asserted because the lines below index both messages.
  ASSERT_EQ(messages.size(), 2u) << messages.dump(2);
  const Json &request = messages[0];
  EXPECT_EQ(request["stream"], "127.0.0.1:40000 -> 127.0.0.1:2809");
  EXPECT_EQ(request["type"], "Request");
  EXPECT_EQ(request["request_id"], 5);
  EXPECT_EQ(request["operation"], "logout");
  EXPECT_EQ(request["target"]["object_key"], "Session");
  EXPECT_EQ(request["service_contexts"][0]["name"], "CodeSets");
  EXPECT_EQ(request["service_contexts"][0]["wchar"], "0x00010109 UTF-16");
  EXPECT_EQ(request["body"]["token"], "<redacted 8 octets>");
  const Json &reply = messages[1];
  EXPECT_EQ(reply["reply_status"], "USER_EXCEPTION");
  EXPECT_EQ(reply["operation"], "logout");  // matched with the request of the other direction
  EXPECT_EQ(reply["exception"]["name"], "SM_INVALID_TOKEN");
  EXPECT_EQ(reply["exception"]["members"]["InType"], "BE_DELETED");
  // The whole output is searched, so a token that leaked into any other field would be found too.
  EXPECT_EQ(messages.dump().find(token_hex), std::string::npos);

  const Json shown = inspect::giop_json(c.bytes, inspect::Decode_Options{true});
  EXPECT_EQ(shown[0]["body"]["token"], token_hex);
}

// GIOP 1.0 and 1.1 put the service contexts first and the body right after
// the header, without aligning it to 8.
TEST(Giop, OlderVersionsKeepTheirHeaderOrder) {
  for (unsigned char minor : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(minor));
    Bytes stream = message(
        0, 0,
        [&](Writer &w) {
          // In order: one service context, its id 1 for CodeSets, its data, the request id 4, and
          // 1 for a response being expected.
          w.u32(1).u32(1).octets(code_sets_context()).u32(4).u8(1);
          // GIOP 1.1 has three reserved octets here that 1.0 lacks; leaving them out would shift
          // the object key.
          if (minor == 1) w.raw({0, 0, 0});
          // The empty octets are the principal that ends the older request header; the token is
          // already the body.
          w.octets({'k'}).str("logout").octets({}).octets(token);
        },
        minor);
    const Bytes reply = message(
        1, 0,
        [&](Writer &w) {
          // No service contexts, request id 4, status 1 for a user exception, then the exception's
          // id, which starts the body.
          w.u32(0).u32(4).u32(1).str("IDL:zOLTsm/SM_INVALID_TOKEN:1.0");
          // The ordinal is looked up by name in the TypeCode, so the test does not repeat the
          // enum's numbering.
          w.u32(ordinal_of(zOLTsm::_tc_InvalidType, "BE_KICKOUT"));
        },
        minor);
    // A raw stream gives no addresses, so the reply finds its request by the id 4.
    stream.insert(stream.end(), reply.begin(), reply.end());
    const Json m = inspect::giop_json(stream, inspect::Decode_Options{true});
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]["giop"], "1." + std::to_string(minor));
    EXPECT_EQ(m[0]["request_id"], 4);
    EXPECT_EQ(m[0]["service_contexts"][0]["char"], "0x00010001 ISO-8859-1");
    EXPECT_EQ(m[0]["target"]["object_key"], "k");
    EXPECT_EQ(m[0]["body"]["token"], token_hex);
    EXPECT_EQ(m[1]["operation"], "logout");
    EXPECT_EQ(m[1]["exception"]["members"]["InType"], "BE_KICKOUT");
  }
}

// A LocateReply that forwards carries the reference in every version, right
// after its header (unaligned in GIOP 1.2 too).
TEST(Giop, LocateReplyForwards) {
  for (unsigned char minor : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(minor));
    // Type 4 is a LocateReply: request id 7, status 2 for a forward, then a reference with a type
    // id and no profiles. The 12-octet message header and these two numbers end at offset 20;
    // aligning to 8 would move on to 24 and miss the length of the type id.
    const Bytes reply = message(
        4, 0, [](Writer &w) { w.u32(7).u32(2).str("IDL:x:1.0").u32(0); }, minor);
    const Json m = inspect::giop_json(reply, inspect::Decode_Options());
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]["locate_status"], "OBJECT_FORWARD");
    EXPECT_EQ(m[0]["forward"]["type_id"], "IDL:x:1.0") << m.dump();
  }
}

TEST(Giop, FragmentsAreJoined) {
  // The request with the more-fragments flag, cut after its operation; the
  // rest follows in a Fragment message carrying the request id.
  const Bytes whole = logout_request(9);
  const std::size_t cut = 48;  // a multiple of 8 within the header's operation area
  Bytes first(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
  // Bit 2 of the flags octet announces that more fragments follow.
  first[6] |= 2;
  // The size field at offset 8 leaves out the 12-octet message header, so the first part states 48
  // - 12 = 36.
  const std::uint32_t first_size = static_cast<std::uint32_t>(cut - 12);
  std::memcpy(&first[8], &first_size, 4);
  const Bytes rest(whole.begin() + static_cast<std::ptrdiff_t>(cut), whole.end());
  // Type 7 is a Fragment. Its leading id 9 ties it to the request and has to be dropped when the
  // parts are joined.
  const Bytes fragment = message(7, 0, [&](Writer &w) { w.u32(9).raw(rest); });
  Bytes stream = first;
  stream.insert(stream.end(), fragment.begin(), fragment.end());
  const Json messages = inspect::giop_json(stream, inspect::Decode_Options{true});
  ASSERT_EQ(messages.size(), 1u) << messages.dump(2);
  // The count includes the first message, not just the Fragment that follows it.
  EXPECT_EQ(messages[0]["fragments"], 2);
  EXPECT_EQ(messages[0]["body"]["token"], token_hex);
}

TEST(Giop, BrokenInputSaysWhere) {
  const Bytes request = logout_request(1);
  Bytes bad_magic = request;
  bad_magic[0] = 'X';
  Bytes too_long = request;
  // The size is little-endian, so this sets its low octet to 255, more than the request holds.
  too_long[8] = 0xff;
  Bytes trailing = request;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  // The size grows with the four added octets. Otherwise they would lie outside the message and be
  // taken for the start of another one.
  trailing[8] += 4;
  // No earlier message has opened a fragmented request with the id 3.
  const Bytes orphan = message(7, 0, [](Writer &w) { w.u32(3); });
  Bytes cut_capture = logout_capture().bytes;
  cut_capture.resize(cut_capture.size() - 10);
  // Records and blocks that claim far more than the capture holds: libpcap
  // would take a buffer of that size before reading one (up to 128 MiB for
  // the D-Bus link type).
  Bytes greedy = logout_capture().bytes;
  greedy[20] = 231;  // the link type: D-Bus (the capture is little-endian)
  const unsigned char claim[] = {0, 0, 0, 0x08};  // the first record's captured length: 128 MiB
  // Offset 32 is the 24-octet file header plus the 8 octets of the record's timestamp. The claim
  // reads as 0x08000000, or 134217728.
  std::copy(std::begin(claim), std::end(claim), greedy.begin() + 32);
  // A complete pcapng section header of 28 octets, then an interface block that claims 0x01000000
  // octets, or 16777216. Its fields take 4 + 4 + 2 + 2 + 4 = 16 octets, the number the error
  // reports as remaining.
  Writer ng;
  ng.u32(0x0a0d0d0a).u32(28).u32(0x1a2b3c4d).u16(1).u16(0).u32(0xffffffff).u32(0xffffffff).u32(28);
  ng.u32(1).u32(0x01000000).u16(1).u16(0).u32(65535);
  Capture lost;
  // The opening segment uses up sequence number 1000, so byte 0 of the stream is 1001. The data
  // starts at 1031, which leaves bytes 0 to 30 missing.
  lost.segment(client, server, 1000, {}, true);
  lost.segment(client, server, 1001 + 30, Bytes(request.begin() + 30, request.end()));
  const struct {
    const char *name;
    Bytes input;
    const char *says;
  } cases[] = {
      {"header cut short", Bytes(request.begin(), request.begin() + 7),
       "at byte 0: truncated GIOP header, 7 bytes left"},
      {"no magic", bad_magic, "at byte 0: no GIOP magic"},
      {"size beyond the input", too_long, "only"},
      {"bytes after the body", trailing, "bytes after the body"},
      {"fragment of nothing", orphan, "fragment of no message"},
      {"capture cut inside a packet", cut_capture, "capture: "},
      {"capture that lost a segment", lost.bytes, "misses bytes 0 to 30"},
      {"capture record longer than the capture", greedy, "packet 1 claims 134217728 octets"},
      {"pcapng block longer than the capture", ng.b,
       "block 2 claims 16777216 octets where 16 remain"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = failure_of(c.input);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

// Damage to any byte of a capture ends in a failure that says where, or in
// JSON that prints; never in anything else.
TEST(Giop, DamagedCaptureFailsCleanly) {
  const Bytes capture = logout_capture().bytes;
  for (std::size_t at = 0; at < capture.size(); ++at) {
    for (unsigned char damage : {0x00, 0x07, 0xff}) {
      Bytes damaged = capture;
      // An octet that already has this value would leave the capture undamaged and test nothing.
      if (damaged[at] == damage) continue;
      damaged[at] = damage;
      try {
        // Some damage still decodes, and then the token must stay redacted. Only Failure is caught
        // below, so an exception of any other type fails the test.
        const Json j = inspect::giop_json(damaged, inspect::Decode_Options());
        EXPECT_NO_THROW(j.dump()) << "byte " << at;
        EXPECT_EQ(j.dump().find(token_hex), std::string::npos) << "byte " << at;
      } catch (const Failure &) {
      }
    }
  }
}

TEST(Ior, ProfilesAndComponentsDecoded) {
  const Json j = inspect::ior_string_json(server_ior);
  EXPECT_EQ(j["type_id"], "IDL:zOLTsm/SessionCommon:1.0");
  const Json &p = j["profiles"][0];
  EXPECT_EQ(p["iiop_version"], "1.2");
  EXPECT_EQ(p["host"], "127.0.0.1");
  EXPECT_EQ(p["port"], 39867);
  EXPECT_EQ(p["object_key"], "SessionCommon");
  // Components keep the order of the reference, so they are picked by index: the ORB type first,
  // the code sets second.
  EXPECT_EQ(p["components"][0]["orb_type"], "0x41545400 OmniORB");
  EXPECT_EQ(p["components"][1]["char"]["native"], "0x00010001 ISO-8859-1");
  EXPECT_EQ(p["components"][1]["wchar"]["conversion"][0], "0x00010109 UTF-16");
}

TEST(Ior, SecurityAndUnknownComponents) {
  Writer ssl;
  // The leading 1 marks little-endian data. 0x66 is 0x02 + 0x04 + 0x20 + 0x40, the four supported
  // options expected below, and 0x06 is 0x02 + 0x04, the two required ones.
  ssl.u8(1).u16(0x66).u16(0x06).u16(2810);  // Integrity|Confidentiality|EstablishTrust...
  Writer profile;
  // A byte-order octet, version 1.2, host, port and object key, then the number of components that
  // follow.
  profile.u8(1).u8(1).u8(2).str("::1").u16(2809).octets({'k'}).u32(2);
  // Tag 20 is the SSL component; 99 stands for a tag the inspector has no name for.
  profile.u32(20).octets(ssl.b).u32(99).octets({0xab, 0xcd});
  Writer ior;
  // The outer reference holds one profile, and tag 0 marks it as IIOP.
  ior.u8(1).str("IDL:x:1.0").u32(1).u32(0).octets(profile.b);
  const Json j = inspect::ior_string_json("IOR:" + broker::hex_encode(ior.b.data(), ior.b.size()));
  const Json &c = j["profiles"][0]["components"];
  EXPECT_EQ(c[0]["name"], "TAG_SSL_SEC_TRANS");
  EXPECT_EQ(
      c[0]["target_supports"],
      Json::parse(
          R"(["Integrity","Confidentiality","EstablishTrustInTarget","EstablishTrustInClient"])"));
  EXPECT_EQ(c[0]["target_requires"], Json::parse(R"(["Integrity","Confidentiality"])"));
  EXPECT_EQ(c[0]["port"], 2810);
  // An unnamed component is not dropped: its tag number and its data in hex are still shown.
  EXPECT_EQ(c[1]["tag"], 99);
  EXPECT_EQ(c[1]["hex"], "abcd");

  // In order: no hex digits, an odd number of digits, a byte-order octet with nothing behind it,
  // and a reference that ends inside its profile count.
  for (const char *bad : {"IOR:zz", "IOR:0", "IOR:01", "IOR:0100000002000000410000ffffff7f"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(inspect::ior_string_json(bad), Failure);
  }
}

}  // namespace
