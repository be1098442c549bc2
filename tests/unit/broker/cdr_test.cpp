// CDR streams: primitive round trips, wide strings on every GIOP version, and
// rejection of truncated or malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "broker/corba.h"

namespace {

std::vector<unsigned char> bytes_of(const TAO_OutputCDR &out) {
  std::vector<unsigned char> v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

TEST(Cdr, PrimitivesRoundTrip) {
  TAO_OutputCDR out;
  out.write_boolean(true);
  out.write_octet(0xAB);
  out.write_char('z');
  out.write_short(-12345);
  out.write_ushort(54321);
  out.write_long(-2000000000);
  out.write_ulong(4000000000u);
  out.write_longlong(-9000000000000000000LL);
  out.write_ulonglong(18000000000000000000ULL);
  out.write_float(1.5f);
  out.write_double(-2.25);
  out.write_string("hello");
  ASSERT_TRUE(out.good_bit());

  TAO_InputCDR in(out);
  CORBA::Boolean b = false;
  CORBA::Octet o = 0;
  CORBA::Char c = 0;
  CORBA::Short s = 0;
  CORBA::UShort us = 0;
  CORBA::Long l = 0;
  CORBA::ULong ul = 0;
  CORBA::LongLong ll = 0;
  CORBA::ULongLong ull = 0;
  CORBA::Float f = 0;
  CORBA::Double d = 0;
  char *str = nullptr;
  ASSERT_TRUE(in.read_boolean(b) && in.read_octet(o) && in.read_char(c) && in.read_short(s) &&
              in.read_ushort(us) && in.read_long(l) && in.read_ulong(ul) && in.read_longlong(ll) &&
              in.read_ulonglong(ull) && in.read_float(f) && in.read_double(d) &&
              in.read_string(str));
  EXPECT_TRUE(b);
  EXPECT_EQ(o, 0xAB);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(s, -12345);
  EXPECT_EQ(us, 54321);
  EXPECT_EQ(l, -2000000000);
  EXPECT_EQ(ul, 4000000000u);
  EXPECT_EQ(ll, -9000000000000000000LL);
  EXPECT_EQ(ull, 18000000000000000000ULL);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_STREQ(str, "hello");
  CORBA::string_free(str);
  EXPECT_EQ(in.length(), 0u);
}

struct WideCase {
  const char *name;
  std::wstring text;
};

class WideStrings : public ::testing::TestWithParam<std::tuple<int, WideCase>> {};

TEST_P(WideStrings, RoundTripOnEveryGiopVersion) {
  const int minor = std::get<0>(GetParam());
  const std::wstring &text = std::get<1>(GetParam()).text;
  size_t initial = 512;
  TAO_OutputCDR out(initial, ACE_CDR::BYTE_ORDER_NATIVE, 1, static_cast<ACE_CDR::Octet>(minor));
  ASSERT_TRUE(out.write_wstring(text.c_str()));
  TAO_InputCDR in(out);
  in.set_version(1, static_cast<ACE_CDR::Octet>(minor));
  CORBA::WChar *back = nullptr;
  ASSERT_TRUE(in.read_wstring(back));
  EXPECT_EQ(std::wstring(back), text);
  CORBA::wstring_free(back);
  EXPECT_EQ(in.length(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideStrings,
    ::testing::Combine(
        ::testing::Values(0, 1, 2),
        ::testing::Values(WideCase{"empty", L""}, WideCase{"ascii", L"abc"},
                          WideCase{"latin", L"Gr\u00fc\u00dfe"},
                          WideCase{"cjk", L"\u5b89\u5168\u7ba1\u7406"},
                          WideCase{"astral", L"a\U0001F600b"},
                          // Long texts are decoded eight units at a time.
                          WideCase{"long", L"abcdefghijklmnopqrstuvwxyz\u00e9"},
                          WideCase{"long_astral_at_unit_8", L"abcdefgh\U0001F600ijklmnop"},
                          WideCase{"long_astral_at_unit_7", L"abcdefg\U0001F600hijklmnop"})),
    [](const auto &info) {
      return std::get<1>(info.param).name + std::string("_giop1") +
             std::to_string(std::get<0>(info.param));
    });

// The GIOP 1.2 encoding, byte for byte: octet count, mark, units in stream order.
TEST(Cdr, WideStringGiop12Bytes) {
  TAO_OutputCDR out;
  ASSERT_TRUE(out.write_wstring(L"A\U0001F600"));
  const std::vector<unsigned char> got = bytes_of(out);
  const bool le = ACE_CDR_BYTE_ORDER == 1;
  std::vector<unsigned char> want =
      le ? std::vector<unsigned char>{8, 0, 0, 0, 0xFF, 0xFE, 0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}
         : std::vector<unsigned char>{0, 0, 0, 8, 0xFE, 0xFF, 0, 0x41, 0xD8, 0x3D, 0xDE, 0x00};
  EXPECT_EQ(got, want);

  TAO_OutputCDR empty;
  ASSERT_TRUE(empty.write_wstring(L""));
  EXPECT_EQ(bytes_of(empty), (std::vector<unsigned char>{0, 0, 0, 0}));
}

struct RawWide {
  const char *name;
  std::vector<unsigned char> big_endian_stream;  // read as a big-endian GIOP 1.2 stream
  bool ok;
  std::wstring text;
};

class WideDecode : public ::testing::TestWithParam<RawWide> {};

TEST_P(WideDecode, AcceptsWhatGiopAllowsAndRejectsTheRest) {
  const RawWide &c = GetParam();
  TAO_InputCDR in(reinterpret_cast<const char *>(c.big_endian_stream.data()),
                  c.big_endian_stream.size(), 0 /* big-endian */, 1, 2);
  CORBA::WChar *s = nullptr;
  const bool ok = in.read_wstring(s) && in.good_bit();
  EXPECT_EQ(ok, c.ok);
  if (c.ok) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::wstring(s), c.text);
  } else {
    EXPECT_FALSE(in.good_bit());
  }
  CORBA::wstring_free(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideDecode,
    ::testing::Values(
        RawWide{"no_mark_is_big_endian", {0, 0, 0, 4, 0, 0x41, 0, 0x42}, true, L"AB"},
        RawWide{"big_endian_mark", {0, 0, 0, 4, 0xFE, 0xFF, 0, 0x41}, true, L"A"},
        RawWide{"little_endian_mark", {0, 0, 0, 4, 0xFF, 0xFE, 0x41, 0}, true, L"A"},
        RawWide{"empty", {0, 0, 0, 0}, true, L""},
        RawWide{"surrogate_pair", {0, 0, 0, 4, 0xD8, 0x3D, 0xDE, 0x00}, true, L"\U0001F600"},
        RawWide{"count_beyond_data", {0, 0, 0, 6, 0, 0x41, 0, 0x42}, false, L""},
        RawWide{"huge_count", {0xFF, 0xFF, 0xFF, 0xFE, 0, 0x41}, false, L""},
        RawWide{"odd_count", {0, 0, 0, 3, 0, 0x41, 0}, false, L""},
        RawWide{"lone_high_surrogate", {0, 0, 0, 4, 0xD8, 0x3D, 0, 0x41}, false, L""},
        RawWide{"lone_low_surrogate", {0, 0, 0, 2, 0xDC, 0x00}, false, L""},
        RawWide{"embedded_nul", {0, 0, 0, 4, 0, 0x41, 0, 0}, false, L""},
        RawWide{"truncated_count", {0, 0}, false, L""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cdr, TruncatedPrimitivesFail) {
  TAO_OutputCDR out;
  out.write_long(7);
  out.write_string("abcdef");
  out.write_double(1.0);
  const std::vector<unsigned char> all = bytes_of(out);
  for (size_t cut = 0; cut < all.size(); ++cut) {
    TAO_InputCDR in(reinterpret_cast<const char *>(all.data()), cut);
    CORBA::Long l = 0;
    char *s = nullptr;
    CORBA::Double d = 0;
    const bool ok = in.read_long(l) && in.read_string(s) && in.read_double(d);
    CORBA::string_free(s);
    EXPECT_FALSE(ok) << "cut at " << cut;
    EXPECT_FALSE(in.good_bit()) << "cut at " << cut;
  }
}

TEST(Cdr, StringLengthBeyondDataFails) {
  const unsigned char raw[] = {0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b', 0};
  TAO_InputCDR in(reinterpret_cast<const char *>(raw), sizeof raw, 0);
  char *s = nullptr;
  EXPECT_FALSE(in.read_string(s) && in.good_bit());
  CORBA::string_free(s);
}

// A strategy that lets the first n guarded writes through.
struct FailAfter : broker::detail::Fragmentation_Strategy {
  explicit FailAfter(int n) : left(n) {}
  bool fragment(TAO_OutputCDR &, ACE_CDR::ULong, ACE_CDR::ULong) override { return left-- > 0; }
  int left;
};

TEST(Cdr, FragmentStreamHook) {
  TAO_OutputCDR out;
  EXPECT_TRUE(out.fragment_stream(4, 4));
  FailAfter seam(1);
  out.fragmentation_strategy(&seam);
  EXPECT_TRUE(out.fragment_stream(4, 4));
  EXPECT_FALSE(out.fragment_stream(4, 4));
}

TEST(Cdr, InputStreamsAndOrbCore) {
  const char raw[8] = {0, 0, 0, 5, 0, 0, 0, 6};
  TAO_InputCDR plain(raw, sizeof raw, 0);
  EXPECT_EQ(plain.orb_core(), nullptr);
  EXPECT_TRUE(plain.start()->flags() & ACE_Message_Block::DONT_DELETE);

  ACE_Message_Block mb(sizeof raw);
  mb.copy(raw, sizeof raw);
  TAO_InputCDR shared(&mb, 0);
  CORBA::ULong v = 0;
  ASSERT_TRUE(shared.read_ulong(v));
  EXPECT_EQ(v, 5u);
  TAO_InputCDR copy(shared);  // keeps the read position, shares the buffer
  ASSERT_TRUE(copy.read_ulong(v));
  EXPECT_EQ(v, 6u);
  EXPECT_EQ(shared.length(), 4u);
}

}  // namespace

namespace {
// Whatever order is asked for, the stream reports the order of its bytes, so a
// reader that honours byte_order() decodes the values that were written.
TEST(Cdr, OutputByteOrderMatchesTheBytes) {
  for (int order : {0, 1}) {
    size_t initial = 64;
    TAO_OutputCDR out(initial, order);
    out.write_ulong(0x01020304);
    EXPECT_EQ(out.byte_order(), ACE_CDR_BYTE_ORDER);
    TAO_InputCDR in(out.begin()->rd_ptr(), out.length(), out.byte_order());
    CORBA::ULong v = 0;
    ASSERT_TRUE(in.read_ulong(v));
    EXPECT_EQ(v, 0x01020304u);
  }
}
}  // namespace

namespace {
// Large bulk writes skip zeroing the buffer they fill; whatever the heap held
// before still never shows in the stream, and the arrays arrive intact.
TEST(Cdr, LargeBulkWritesLeaveNoStaleBytes) {
  const CORBA::ULong longs = 6000, octets = 70000;
  std::vector<CORBA::Long> numbers(longs, 0x01010101);
  std::vector<CORBA::Octet> bytes(octets, 0x02);
  for (int round = 0; round < 3; ++round) {
    {  // leave heap memory of the sizes the stream will ask for full of 0xAB
      std::vector<std::vector<char>> dirty;
      for (size_t n : {size_t(24 * 1024), size_t(32 * 1024), size_t(80 * 1024), size_t(128 * 1024)})
        dirty.emplace_back(n, static_cast<char>(0xAB));
    }
    TAO_OutputCDR out;
    ASSERT_TRUE(out.write_octet(9));
    ASSERT_TRUE(out.write_long_array(numbers.data(), longs));
    ASSERT_TRUE(out.write_octet(9) && out.write_double(1.0));
    ASSERT_TRUE(out.write_octet_array(bytes.data(), octets));
    ASSERT_TRUE(out.write_octet(9) && out.write_ulonglong(3));
    const std::vector<unsigned char> all = bytes_of(out);
    // octet, padding, longs; octet, padding, double; octets; octet, padding, ulonglong
    const size_t tail = 4 + 4 * longs + 12;
    ASSERT_EQ(all.size(), tail + octets + 16);  // tail + octets is a multiple of 8
    EXPECT_EQ(std::count(all.begin(), all.end(), 0xAB), 0);
    EXPECT_EQ(std::count(all.begin() + 4, all.begin() + 4 + 4 * longs, 0x01), 4 * longs);
    EXPECT_EQ(std::count(all.begin() + tail, all.begin() + tail + octets, 0x02), octets);
  }
}
}  // namespace

namespace {
// A stream's buffers may be held past the stream's end (a block handed on by
// reference); they stay readable and are freed with their last holder.
TEST(Cdr, BuffersOutliveTheirStream) {
  const std::vector<CORBA::Octet> bytes(70000, 0x03);
  ACE_Message_Block *kept = nullptr;
  {
    TAO_OutputCDR out;
    ASSERT_TRUE(out.write_octet(7));
    ASSERT_TRUE(out.write_octet_array(bytes.data(), static_cast<CORBA::ULong>(bytes.size())));
    ASSERT_NE(out.begin()->cont(), nullptr);  // the array went to a buffer of its own
    kept = out.begin()->duplicate();
  }
  EXPECT_EQ(kept->total_length(), 1 + bytes.size());
  EXPECT_EQ(static_cast<unsigned char>(kept->cont()->rd_ptr()[kept->cont()->length() - 1]), 0x03);
  kept->release();
}
}  // namespace

namespace {
// A narrow string must end in the NUL its length counts; one that does not is
// refused, so no decoded string runs past its buffer.
TEST(Cdr, NarrowStringsEndInTheirNul) {
  struct Case {
    const char *name;
    std::vector<unsigned char> big_endian_stream;
    bool ok;
  };
  const Case cases[] = {
      {"terminated", {0, 0, 0, 3, 'a', 'b', 0}, true},
      {"no terminator", {0, 0, 0, 3, 'a', 'b', 'c'}, false},
      {"only the terminator", {0, 0, 0, 1, 0}, true},
      {"zero length taken as empty", {0, 0, 0, 0}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TAO_InputCDR in(reinterpret_cast<const char *>(c.big_endian_stream.data()),
                    c.big_endian_stream.size(), 0);
    CORBA::String_var s;
    EXPECT_EQ(in.read_string(s.out()) && in.good_bit(), c.ok);
    if (c.ok) {
      EXPECT_LE(std::strlen(s.in()), 2u);
    }
  }
}
}  // namespace
