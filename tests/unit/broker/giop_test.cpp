// GIOP messages byte for byte, header checks, and code-set negotiation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "giop/codeset.h"
#include "giop/message.h"

namespace {

using namespace broker::detail;
typedef std::vector<unsigned char> Bytes;

Bytes bytes_of(const TAO_OutputCDR &out) {
  Bytes v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

// The expectations below are written in little-endian order, the order ACE
// writes in on this machine.
#define REQUIRE_LITTLE_ENDIAN() \
  if (ACE_CDR_BYTE_ORDER != 1) GTEST_SKIP() << "big-endian host"

TEST(Giop, RequestHeadersPerVersion) {
  REQUIRE_LITTLE_ENDIAN();
  IIOP_Profile profile;
  profile.object_key = {'k'};
  Request_Target target;
  target.profile = &profile;
  const Bytes v10 = {'G', 'I', 'O', 'P', 1,   0,   1, 0,
                     32,  0,   0,   0,   0,   0,   0, 0,  // no service contexts
                     5,   0,   0,   0,   1,   0,   0, 0,  // request id, response expected, padding
                     1,   0,   0,   0,   'k', 0,   0, 0,  // object key
                     3,   0,   0,   0,   'o', 'p', 0, 0,  // operation
                     0,   0,   0,   0};                   // requesting principal
  Bytes v11 = v10;
  v11[5] = 1;
  const Bytes v12 = {'G', 'I', 'O', 'P', 1, 2, 1, 0, 36, 0, 0,
                     0,   5,   0,   0,   0, 3, 0, 0, 0,  // request id, SYNC_WITH_TARGET, reserved
                     0,   0,   0,   0,   1, 0, 0, 0,     // KeyAddr, padding, key length
                     'k', 0,   0,   0,   3, 0, 0, 0,     // key, padding, operation length
                     'o', 'p', 0,   0,   0, 0, 0, 0,     // operation, padding, no contexts
                     0,   0,   0,   0};                  // padding to the body
  const std::pair<CORBA::Octet, const Bytes *> cases[] = {{0, &v10}, {1, &v11}, {2, &v12}};
  for (const auto &k : cases) {
    SCOPED_TRACE(static_cast<int>(k.first));
    TAO_OutputCDR out(256, ACE_CDR::BYTE_ORDER_NATIVE, 1, k.first);
    ASSERT_TRUE(write_request(out, 5, true, target, "op", 2, {}, true));
    ASSERT_TRUE(finish_message(out));
    EXPECT_EQ(bytes_of(out), *k.second);
  }
}

// A request started in an empty stream, in one copy, is the request written
// field by field behind eight octets already in a stream, for every version,
// addressing mode and size. Each is written twice: the second time its start
// may be the one kept from the request before, which the cases next to each
// other differ from in one thing only.
TEST(Giop, RequestStartInOneCopyMatchesTheFieldWriters) {
  IIOP_Profile profile;
  IOP::IOR ior;
  ior.type_id = "IDL:x:1.0";
  ior.profiles.resize(1);
  ior.profiles[0].tag = 0;
  ior.profiles[0].profile_data = {1, 2, 3};
  Service_Context code_sets;
  code_sets.context_id = kCodeSetsContextId;
  code_sets.context_data = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<Service_Context> no_contexts, one_context = {code_sets};
  const std::string long_operation(300, 'o');
  struct Case {
    CORBA::Octet minor;
    size_t key_length;
    CORBA::Short addressing;
    const std::vector<Service_Context> *contexts;
    const std::string operation;
    bool two_way, has_body;
    char key_octet;
  } cases[] = {
      {2, 1, kKeyAddr, &no_contexts, "logout", true, true, 'k'},
      {2, 13, kKeyAddr, &one_context, "op", true, false, 'k'},
      {2, 3, kKeyAddr, &no_contexts, "op", false, true, 'k'},
      {2, 3, kKeyAddr, &no_contexts, "op", true, true, 'k'},
      {2, 3, kKeyAddr, &no_contexts, "oq", true, true, 'k'},
      {2, 3, kKeyAddr, &no_contexts, "oq", true, true, 'j'},
      {2, 3, kKeyAddr, &no_contexts, "oq", true, false, 'j'},
      {2, 3, kKeyAddr, &one_context, "oq", true, false, 'j'},
      {2, 200, kKeyAddr, &one_context, "op", true, true, 'k'},  // beyond the buffer
      {2, 200, kKeyAddr, &no_contexts, "op", true, true, 'k'},
      {2, 4, kKeyAddr, &no_contexts, long_operation, true, true, 'k'},
      {2, 4, kProfileAddr, &no_contexts, "op", true, true, 'k'},
      {2, 4, kReferenceAddr, &one_context, "op", true, true, 'k'},
      {1, 4, kKeyAddr, &no_contexts, "op", true, true, 'k'},
      {1, 5, kKeyAddr, &one_context, "op", true, true, 'k'},
      {0, 4, kKeyAddr, &no_contexts, "op", true, true, 'k'},
      {0, 0, kKeyAddr, &no_contexts, "op", true, true, 'k'},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "minor " << int(k.minor) << ", key " << k.key_length << " of " << k.key_octet
                 << ", addressing " << k.addressing << ", operation " << k.operation << ", "
                 << k.contexts->size() << " contexts, two-way " << k.two_way << ", body "
                 << k.has_body);
    profile.object_key.assign(k.key_length, static_cast<CORBA::Octet>(k.key_octet));
    Request_Target target;
    target.profile = &profile;
    target.ior = &ior;
    target.addressing = k.addressing;
    for (const CORBA::ULong id : {77u, 0x01020304u}) {
      TAO_OutputCDR one_copy(512, ACE_CDR::BYTE_ORDER_NATIVE, 1, k.minor);
      TAO_OutputCDR fields(512, ACE_CDR::BYTE_ORDER_NATIVE, 1, k.minor);
      ASSERT_TRUE(fields.write_octet_array(Bytes(8, 7).data(), 8));
      for (TAO_OutputCDR *out : {&one_copy, &fields})
        ASSERT_TRUE(write_request(*out, id, k.two_way, target, k.operation.data(),
                                  k.operation.size(), *k.contexts, k.has_body));
      const Bytes behind = bytes_of(fields);
      EXPECT_EQ(bytes_of(one_copy), Bytes(behind.begin() + 8, behind.end())) << "id " << id;
    }
  }
}

TEST(Giop, OneWayRequestFlags) {
  IIOP_Profile profile;
  Request_Target target;
  target.profile = &profile;
  REQUIRE_LITTLE_ENDIAN();
  TAO_OutputCDR out(256, ACE_CDR::BYTE_ORDER_NATIVE, 1, 2);
  ASSERT_TRUE(write_request(out, 1, false, target, "x", 1, {}, false));
  ASSERT_TRUE(finish_message(out));
  const Bytes b = bytes_of(out);
  EXPECT_EQ(b[6], 1);   // little-endian flag
  EXPECT_EQ(b[16], 0);  // SYNC_NONE
  EXPECT_EQ(b[8], b.size() - 12);
}

TEST(Giop, HeaderChecks) {
  struct Case {
    Bytes bytes;
    Header_Check expect;
  } cases[] = {
      {{'G', 'I', 'O', 'P', 1, 2, 3, 7, 0x10, 0, 0, 0}, Header_Check::ok},
      {{'g', 'I', 'O', 'P', 1, 2, 0, 1, 0, 0, 0, 0}, Header_Check::bad_magic},
      {{'G', 'I', 'O', 'P', 2, 0, 0, 1, 0, 0, 0, 0}, Header_Check::bad_version},
      {{'G', 'I', 'O', 'P', 1, 3, 0, 1, 0, 0, 0, 0}, Header_Check::bad_version},
      {{'G', 'I', 'O', 'P', 1, 0, 2, 1, 0, 0, 0, 0}, Header_Check::bad_version},
      {{'G', 'I', 'O', 'P', 1, 2, 0, 8, 0, 0, 0, 0}, Header_Check::bad_type},
      {{'G', 'I', 'O', 'P', 1, 0, 0, 7, 0, 0, 0, 0}, Header_Check::bad_type},
  };
  for (const Case &k : cases) {
    Message_Header h;
    EXPECT_EQ(parse_header(reinterpret_cast<const char *>(k.bytes.data()), h), k.expect);
  }
  Message_Header h;
  ASSERT_EQ(parse_header(reinterpret_cast<const char *>(cases[0].bytes.data()), h),
            Header_Check::ok);
  EXPECT_TRUE(h.little_endian);
  EXPECT_TRUE(h.more_fragments);
  EXPECT_EQ(h.type, kFragment);
  EXPECT_EQ(h.size, 16u);
}

TEST(Giop, ReplyHeadersPerVersion) {
  struct Case {
    CORBA::Octet minor;
    Bytes body;
    bool ok;
    size_t left;  // bytes of reply body after the header
  } cases[] = {
      // 1.2: id, status, one context of four octets, padding to eight, body.
      {2,
       {0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7,
        0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 42},
       true,
       4},
      {2, {0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0}, true, 0},  // no body, no padding
      {2, {0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 42}, true, 4},  // body in place
      // 1.0: one context of four octets, id, status.
      {0, {0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 9, 0, 0, 0, 1}, true, 0},
      {0, {0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 5, 1, 2, 3, 4}, false, 0},  // context too long
      {2, {0, 0, 0, 9, 0, 0, 0, 1, 0x7f, 0, 0, 0}, false, 0},           // context count
      {2, {0, 0, 0, 9, 0, 0}, false, 0},
  };
  for (const Case &k : cases) {
    // Twelve octets in front stand for the GIOP header, so alignment matches.
    Bytes message(12, 0);
    message.insert(message.end(), k.body.begin(), k.body.end());
    TAO_InputCDR in(reinterpret_cast<const char *>(message.data()), message.size(),
                    ACE_CDR::BYTE_ORDER_BIG_ENDIAN, 1, k.minor);
    in.skip_bytes(12);
    Reply_Header h;
    EXPECT_EQ(read_reply_header(in, k.minor, h), k.ok);
    // Read in place, the header says the same, or is left to the stream.
    ACE_Message_Block mb(reinterpret_cast<const char *>(message.data()), message.size());
    mb.wr_ptr(message.size());
    Message_Header gh;
    gh.minor = k.minor;
    Reply_Header quick;
    size_t offset = 0;
    const bool in_place = read_reply_header(mb, gh, quick, offset);
    EXPECT_TRUE(!in_place || k.ok);
    if (!k.ok) continue;
    EXPECT_EQ(h.request_id, 9u);
    EXPECT_EQ(h.status, 1u);
    EXPECT_EQ(in.length(), k.left);
    if (in_place) {
      EXPECT_EQ(quick.request_id, 9u);
      EXPECT_EQ(quick.status, 1u);
      EXPECT_EQ(message.size() - offset, k.left);
    }
  }
}

TEST(Giop, PaddingIsZeroEvenInReusedMemory) {
  // Leave freed heap blocks full of a pattern for the stream to pick up.
  for (size_t size : {size_t(1024), size_t(4096), size_t(16384), size_t(65536)}) {
    std::vector<char *> blocks;
    for (int i = 0; i < 8; ++i) {
      blocks.push_back(new char[size]);
      std::memset(blocks.back(), 0xAB, size);
    }
    for (char *b : blocks) delete[] b;
  }
  // A stream of its own, and one that starts in a caller's buffer and grows
  // beyond it.
  alignas(8) char caller_buffer[16] = {};
  TAO_OutputCDR own;
  TAO_OutputCDR over_caller_buffer(caller_buffer, sizeof caller_buffer);
  for (TAO_OutputCDR *out : {&own, &over_caller_buffer}) {
    for (int i = 0; i < 20000; ++i) {
      out->write_octet(1);
      out->write_ulonglong(0x0101010101010101ull);
    }
    for (const ACE_Message_Block *mb = out->begin(); mb != nullptr; mb = mb->cont())
      for (const char *p = mb->rd_ptr(); p != mb->wr_ptr(); ++p) ASSERT_NE(*p, '\xAB');
  }
}

TEST(CodeSets, Negotiation) {
  const CORBA::ULong latin1 = kCodeSetIso8859_1, utf8 = kCodeSetUtf8, utf16 = kCodeSetUtf16,
                     ucs2 = 0x00010100, ebcdic = 0x10020025;
  struct Case {
    Code_Set_Component chars, wchars;
    bool ok;
    CORBA::ULong tcs_c, tcs_w;
  } cases[] = {
      {{latin1, {utf8}}, {utf16, {}}, true, latin1, utf16},
      {{utf8, {latin1}}, {ucs2, {utf16}}, true, latin1, utf16},
      {{utf8, {}}, {ucs2, {}}, true, utf8, 0},
      {{ebcdic, {utf8}}, {0, {}}, true, utf8, 0},
      {{ebcdic, {}}, {utf16, {}}, false, 0, 0},
  };
  for (const Case &k : cases) {
    IIOP_Profile p;
    p.has_code_sets = true;
    p.code_sets.for_char = k.chars;
    p.code_sets.for_wchar = k.wchars;
    Code_Set_Choice c;
    ASSERT_EQ(negotiate_code_sets(p, c), k.ok);
    if (!k.ok) continue;
    EXPECT_TRUE(c.send_context);
    EXPECT_EQ(c.tcs_c, k.tcs_c);
    EXPECT_EQ(c.tcs_w, k.tcs_w);
  }
  IIOP_Profile none;
  Code_Set_Choice c;
  ASSERT_TRUE(negotiate_code_sets(none, c));
  EXPECT_FALSE(c.send_context);
  EXPECT_EQ(c.tcs_c, latin1);
  EXPECT_EQ(c.tcs_w, 0u);

  c.tcs_c = utf8;
  c.tcs_w = utf16;
  const Service_Context sc = code_set_context(c);
  EXPECT_EQ(sc.context_id, 1u);
  if (ACE_CDR_BYTE_ORDER == 1) {
    EXPECT_EQ(Bytes(sc.context_data.begin(), sc.context_data.end()),
              (Bytes{1, 0, 0, 0, 0x01, 0x00, 0x01, 0x05, 0x09, 0x01, 0x01, 0x00}));
  }
}

TEST(CodeSets, Utf8TransmissionOfLatin1) {
  REQUIRE_LITTLE_ENDIAN();
  IIOP_Profile p;
  p.has_code_sets = true;
  p.code_sets.for_char.native_code_set = kCodeSetUtf8;
  Code_Set_Choice c;
  ASSERT_TRUE(negotiate_code_sets(p, c));

  TAO_OutputCDR out;
  install_translators(c, out);
  ASSERT_TRUE(out.write_string("\xe9t\xe9"));
  EXPECT_EQ(bytes_of(out), (Bytes{6, 0, 0, 0, 0xc3, 0xa9, 't', 0xc3, 0xa9, 0}));
  {
    TAO_OutputCDR one;
    install_translators(c, one);
    EXPECT_FALSE(one.write_char('\xe9'));  // one octet cannot hold it in UTF-8
    EXPECT_EQ(one.failure(), broker::Stream_Failure::unconvertible);
  }

  // What the stream says of each: a character ISO 8859-1 lacks cannot be
  // held; what is not UTF-8 is malformed.
  const struct {
    Bytes b;
    broker::Stream_Failure why;
  } cases[] = {
      {{0, 0, 0, 4, 0xe2, 0x82, 0xac, 0}, broker::Stream_Failure::unconvertible},        // U+20AC
      {{0, 0, 0, 5, 0xf0, 0x9f, 0x98, 0x80, 0}, broker::Stream_Failure::unconvertible},  // U+1F600
      {{0, 0, 0, 3, 0xc3, 't', 0}, broker::Stream_Failure::malformed},         // broken sequence
      {{0, 0, 0, 3, 0xc1, 0x81, 0}, broker::Stream_Failure::malformed},        // overlong 'A'
      {{0, 0, 0, 4, 0xed, 0xa0, 0x80, 0}, broker::Stream_Failure::malformed},  // a surrogate
      {{0, 0, 0, 3, 0xe2, 0x82, 0}, broker::Stream_Failure::malformed},        // cut short
      {{0, 0, 0, 3, 'a', 'b', 'c'}, broker::Stream_Failure::none},             // no terminator
      {{0, 0, 0, 9, 'a', 0}, broker::Stream_Failure::none},  // longer than the stream
  };
  for (const auto &row : cases) {
    TAO_InputCDR in(reinterpret_cast<const char *>(row.b.data()), row.b.size(),
                    ACE_CDR::BYTE_ORDER_BIG_ENDIAN);
    install_translators(c, in);
    CORBA::String_var s;
    EXPECT_FALSE(in.read_string(s.out()));
    EXPECT_EQ(in.failure(), row.why) << static_cast<int>(row.b[4]);
  }
  TAO_InputCDR in(out);
  install_translators(c, in);
  CORBA::String_var s;
  ASSERT_TRUE(in.read_string(s.out()));
  EXPECT_STREQ(s.in(), "\xe9t\xe9");
}

TEST(CodeSets, NoWideCodeSetRefusesWideData) {
  Code_Set_Choice c;
  ASSERT_TRUE(negotiate_code_sets(IIOP_Profile(), c));
  TAO_OutputCDR out;
  install_translators(c, out);
  EXPECT_EQ(out.failure(), broker::Stream_Failure::none);
  EXPECT_FALSE(out.write_wstring(L"x"));
  EXPECT_FALSE(out.good_bit());
  EXPECT_EQ(out.failure(), broker::Stream_Failure::no_wchar_code_set);
  TAO_InputCDR in(out);
  install_translators(c, in);
  CORBA::WChar w = 0;
  EXPECT_FALSE(in.read_wchar(w));
  EXPECT_FALSE(in.good_bit());
  EXPECT_EQ(in.failure(), broker::Stream_Failure::no_wchar_code_set);
}

}  // namespace
