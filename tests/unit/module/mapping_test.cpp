// The generic mapping over member and element kinds that the session types do
// not have: every number kind, nested structures and sequences, sequences of
// structures, of numbers (bulk arrays), of strings and of sequences, and
// fixed-length structures (a sequence of those whose memory is their encoding
// travels as one array).
#include <gtest/gtest.h>

#include "mapping/descriptions.h"
#include "support/wire.h"

// Declared, described and defined exactly as the module's own types are.
// clang-format off
#define MAPPING_LIST "probe.def"
#include "broker/mapping/list/declare.inc"
#include "broker/mapping/list/define.inc"
// clang-format on

// A record described in another order than it is declared: its memory is not
// its encoding.
namespace layout_probe {
struct Flipped {
  typedef void _mapping_structure;
  ::CORBA::Long first;
  ::CORBA::Long second;
};
// The description order sets the wire order. A Flipped of {1, -1} keeps 1 first in memory but is
// encoded as FF FF FF FF for second, then 01 00 00 00 for first.
BROKER_DESCRIBE(Flipped, BROKER_MEMBER(second, ::CORBA::_tc_long),
                BROKER_MEMBER(first, ::CORBA::_tc_long))
}  // namespace layout_probe

using namespace wire;
using namespace zOLTsm;

namespace {

// Builds a value with every member set. The id is stored twice, in the first member and in the
// last number of nested, so a decode that returns the right nested[1][0] has also consumed
// everything between them by the right amount.
Probe probe(CORBA::Long id) {
  Probe p;
  p.id = id;
  p.s = -2;
  p.u = 65535;
  p.b = true;
  p.why = BE_CALLBACK;
  p.name = "probe";
  p.user.userid = 5;
  p.user.user = L"w";
  p.at.x = 1;
  p.at.y = 2;
  // nested[0] stays empty while nested[1] gets one number, so a single value covers both an empty
  // and a filled inner sequence.
  p.nested.length(2);
  p.nested[1].length(1);
  p.nested[1][0] = id;
  return p;
}

TEST(Mapping, StructureMembersInDeclarationOrder) {
  Output out;
  ASSERT_TRUE(out.cdr() << probe(-1));
  // The whole value takes 64 bytes. Padding depends on the offset reached: b sits at offset 8, so
  // three zero bytes bring why to 12. The name's count of 6 includes its terminating zero and ends
  // at 26, hence two more before user.userid at 28. The wide string's count of 4 is in octets,
  // covering the FF FE byte order mark and one UTF-16 unit without a terminator.
  EXPECT_EQ(out.bytes(), bytes({{0xFF, 0xFF, 0xFF, 0xFF},  // id
                                {0xFE, 0xFF},              // s
                                {0xFF, 0xFF},              // u
                                {1},                       // b
                                {0, 0, 0},                 // alignment
                                {2, 0, 0, 0},              // why
                                {6, 0, 0, 0},
                                "probe",
                                {0},                               // name
                                {0, 0},                            // alignment
                                {5, 0, 0, 0},                      // user.userid
                                {4, 0, 0, 0, 0xFF, 0xFE, 'w', 0},  // user.user
                                {1, 0, 0, 0},                      // at.x
                                {2, 0},                            // at.y
                                {0, 0},                            // alignment
                                {2, 0, 0, 0},                      // nested: 2 sequences
                                {0, 0, 0, 0},                      // nested[0]: empty
                                {1, 0, 0, 0},
                                {0xFF, 0xFF, 0xFF, 0xFF}}));  // nested[1]
}

TEST(Mapping, SequenceOfStructuresRoundTrip) {
  ProbeSeq seq(2);
  seq.length(2);
  seq[0] = probe(10);
  seq[1] = probe(20);
  Output out;
  ASSERT_TRUE(out.cdr() << seq);
  Input in(out.bytes());
  ProbeSeq back;
  ASSERT_TRUE(in.cdr() >> back);
  ASSERT_EQ(back.length(), 2u);
  // The second element is the one checked because reading it correctly depends on the first having
  // been consumed to its exact end.
  EXPECT_EQ(back[1].id, 20);
  EXPECT_EQ(back[1].u, 65535);
  EXPECT_EQ(ns(back[1].name), "probe");
  EXPECT_EQ(ws(back[1].user.user), L"w");
  EXPECT_EQ(back[1].at.y, 2);
  EXPECT_EQ(back[1].nested[1][0], 20);
  // Nothing may be left over: a reader that stopped early could still have produced the right
  // members.
  EXPECT_EQ(in.cdr().length(), 0u);
}

TEST(Mapping, NumberSequencesAreOneArray) {
  ProbeLongs longs(3);
  longs.length(3);
  // Four different bytes make the byte order visible: 0x01020304 must appear as 4, 3, 2, 1. The -1
  // covers the sign bit.
  longs[0] = 1, longs[1] = -1, longs[2] = 0x01020304;
  ProbeShorts shorts(2);
  shorts.length(2);
  shorts[0] = 1, shorts[1] = -1;
  Output out;
  Refuse_From never(100);
  // With a hook attached, the number of calls reveals the path taken. Writing element by element
  // would consult it for the five numbers as well as the two counts, giving 7 instead of 2.
  out.cdr().fragmentation_strategy(&never);
  ASSERT_TRUE(out.cdr() << longs);
  ASSERT_TRUE(out.cdr() << shorts);
  EXPECT_EQ(never.calls(), 2);  // the two counts; the arrays do not ask
  EXPECT_EQ(out.bytes(), bytes({{3, 0, 0, 0},
                                {1, 0, 0, 0},
                                {0xFF, 0xFF, 0xFF, 0xFF},
                                {4, 3, 2, 1},
                                {2, 0, 0, 0},
                                {1, 0},
                                {0xFF, 0xFF}}));
}

// Short arrays are copied inline in pieces, long ones in one piece: every
// length writes and reads the same bytes, nested or not.
TEST(Mapping, NumberSequencesOfEveryLength) {
  // The lengths include zero and sit on both sides of 4, 8 and 64, so a piece dropped or copied
  // twice at such a boundary changes the bytes.
  for (CORBA::ULong n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 63u, 64u, 65u, 200u}) {
    ProbeLongs longs(n);
    longs.length(n);
    ProbeShorts shorts(n);
    shorts.length(n);
    Bytes expected_longs = u32(n), expected_shorts = u32(n);
    for (CORBA::ULong i = 0; i < n; ++i) {
      // The product is computed unsigned. At i = 199 it is 3381812000, which still fits in 32 bits
      // but is negative once stored as a Long, so large lengths cover negative values too.
      longs[i] = static_cast<CORBA::Long>(0x01020304u * (i + 1));
      // The stored value turns negative from i = 127 on, where 0x0102 * 128 is 0x8100.
      shorts[i] = static_cast<CORBA::Short>(0x0102 * (i + 1));
      expected_longs = expected_longs + u32(0x01020304u * (i + 1));
      expected_shorts.push_back(static_cast<uint8_t>(0x02 * (i + 1)));
      // The high byte comes from the full product because the low byte can carry into it. At i =
      // 127 the low byte is 0x00 and the high byte 0x81, not 0x80.
      expected_shorts.push_back(static_cast<uint8_t>((0x0102 * (i + 1)) >> 8));
    }
    // The first inner sequence is left empty, so the second must begin directly after a zero
    // count.
    ProbeNested nested(2);
    nested.length(2);
    nested[1] = longs;
    Output out;
    ASSERT_TRUE((out.cdr() << longs) && (out.cdr() << shorts) && (out.cdr() << nested)) << n;
    while (expected_shorts.size() % 4 != 0) expected_shorts.push_back(0);
    // The count of nested needs 4-byte alignment, and an odd n leaves the shorts two bytes short
    // of it: n = 1 gives 4 + 2 = 6 bytes, padded to 8. The longs appear twice because nested[1] is
    // a copy of them.
    EXPECT_EQ(out.bytes(), expected_longs + expected_shorts + u32(2) + u32(0) + expected_longs)
        << n;

    Input in(out.bytes());
    ProbeLongs longs_back;
    ProbeShorts shorts_back;
    ProbeNested nested_back;
    // The three values share one stream, so each read must stop exactly where the next begins,
    // including the step over the padding after an odd number of shorts.
    ASSERT_TRUE((in.cdr() >> longs_back) && (in.cdr() >> shorts_back) && (in.cdr() >> nested_back))
        << n;
    ASSERT_EQ(longs_back.length(), n);
    ASSERT_EQ(shorts_back.length(), n);
    ASSERT_EQ(nested_back.length(), 2u);
    ASSERT_EQ(nested_back[1].length(), n);
    for (CORBA::ULong i = 0; i < n; ++i) {
      EXPECT_EQ(longs_back[i], longs[i]) << n;
      EXPECT_EQ(shorts_back[i], shorts[i]) << n;
      EXPECT_EQ(nested_back[1][i], longs[i]) << n;
    }
  }
}

// A sequence of records whose memory is their encoding is written and read
// as one array; the bytes, the byte order and the member order are those of
// member by member, and a fragmentation hook still sees every member.
TEST(Mapping, FixedRecordSequences) {
  // A non-zero unit is the size of the numbers a record is made of, here 4 bytes for Pair and 2
  // for FullDate. Records whose memory differs from their encoding have 0 and must be handled
  // member by member.
  static_assert(broker::mapping::Image<Pair>::unit == 4 &&
                broker::mapping::Image<FullDate>::unit == 2);
  static_assert(broker::mapping::Image<Point>::unit == 0, "padding after y");
  // Probe holds strings and sequences, whose contents lie outside the structure itself.
  static_assert(broker::mapping::Image<Probe>::unit == 0);
  PairSeq pairs(2);
  pairs.length(2);
  pairs[0] = {1, -1};
  pairs[1] = {0x01020304, 2};
  // Elements works on a plain array and handles no count, which is why the expected bytes for
  // Flipped start with the first record while those for PairSeq start with 2.
  typedef broker::mapping::Elements<layout_probe::Flipped> Flipped_Elements;
  layout_probe::Flipped flipped[2];
  // The braces fill members in declaration order, so both record types hold equal values and
  // differ just in how they are described.
  for (CORBA::ULong i = 0; i < 2; ++i) flipped[i] = {pairs[i].first, pairs[i].second};
  const Bytes little = u32(2) + u32(1) + u32(0xFFFFFFFF) + u32(0x01020304) + u32(2);
  const Bytes little_flipped = u32(0xFFFFFFFF) + u32(1) + u32(2) + u32(0x01020304);
  // The same values as little with the bytes of each number reversed. The order of the numbers
  // does not change.
  const Bytes big =
      bytes({{0, 0, 0, 2}, {0, 0, 0, 1}, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 2, 3, 4}, {0, 0, 0, 2}});
  struct Case {
    const char *what;
    bool hooked;
    std::function<bool(TAO_OutputCDR &)> write;
    Bytes expected;
    // With the hook attached the expected 5 calls are one for the count and one for each of the 2
    // * 2 members. The other rows expect 0 because their hook is not attached to the stream.
    int hook_calls;
  };
  const Case cases[] = {
      {"one array", false, [&](TAO_OutputCDR &c) { return c << pairs; }, little, 0},
      {"hooked: member by member", true, [&](TAO_OutputCDR &c) { return c << pairs; }, little, 5},
      {"described in the other order", false,
       [&](TAO_OutputCDR &c) { return Flipped_Elements::write(c, flipped, 2); }, little_flipped, 0},
  };
  for (const Case &c : cases) {
    Output out;
    Refuse_From never(100);
    if (c.hooked) out.cdr().fragmentation_strategy(&never);
    ASSERT_TRUE(c.write(out.cdr())) << c.what;
    EXPECT_EQ(out.bytes(), c.expected) << c.what;
    EXPECT_EQ(never.calls(), c.hook_calls) << c.what;
  }

  // The ASSERT macros need a function returning void, and a failure in here ends this lambda but
  // not the test. The text passed as what tells which byte order failed.
  const auto read_back = [&](TAO_InputCDR &in, const char *what) {
    PairSeq back;
    ASSERT_TRUE(in >> back) << what;
    ASSERT_EQ(back.length(), 2u) << what;
    for (CORBA::ULong i = 0; i < 2; ++i) {
      EXPECT_EQ(back[i].first, pairs[i].first) << what;
      EXPECT_EQ(back[i].second, pairs[i].second) << what;
    }
    EXPECT_EQ(in.length(), 0u) << what;
  };
  Input le(little);
  read_back(le.cdr(), "little-endian");
  // The stream is told that its data is big-endian, so the reader has to swap each number and
  // cannot simply copy the array.
  TAO_InputCDR be(reinterpret_cast<const char *>(big.data()), big.size(),
                  ACE_CDR::BYTE_ORDER_BIG_ENDIAN);
  read_back(be, "big-endian");
  Input flipped_in(little_flipped);
  layout_probe::Flipped flipped_back[2];
  // No count travels with these records, so the caller supplies 2 and must provide room for that
  // many.
  ASSERT_TRUE(Flipped_Elements::read(flipped_in.cdr(), flipped_back, 2));
  // The second record starts at byte 8 with its second member, 2, followed by first, 0x01020304. A
  // plain memory copy would exchange them.
  EXPECT_EQ(flipped_back[1].first, 0x01020304);
  EXPECT_EQ(flipped_back[1].second, 2);
}

// A count is refused before allocation when the unread bytes cannot hold that
// many elements of the element's smallest encoding.
TEST(Mapping, CountsBoundedByTheSmallestElement) {
  struct Case {
    const char *what;
    Bytes wire;
    std::function<bool(TAO_InputCDR &)> decode;
  };
  // The first four rows stop one byte short of the minimum, for example 7 bytes where two longs
  // need 8. The last pairs the largest count with 64 bytes, where reserving memory for the count
  // before checking it would ask for billions of elements.
  const Case cases[] = {
      {"longs: 2 need 8 bytes", bytes({{2, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}}),
       [](TAO_InputCDR &c) {
         ProbeLongs s;
         return c >> s;
       }},
      {"shorts: 3 need 6 bytes", bytes({{3, 0, 0, 0}, {0, 0, 0, 0, 0}}),
       [](TAO_InputCDR &c) {
         ProbeShorts s;
         return c >> s;
       }},
      {"strings: 2 need 8 bytes", bytes({{2, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}}),
       [](TAO_InputCDR &c) {
         ProbeStrings s;
         return c >> s;
       }},
      {"structures: 1 needs 35 bytes", bytes({{1, 0, 0, 0}}) + Bytes(34, 0),
       [](TAO_InputCDR &c) {
         ProbeSeq s;
         return c >> s;
       }},
      {"count field at its largest", bytes({{0xFF, 0xFF, 0xFF, 0xFF}}) + Bytes(64, 0),
       [](TAO_InputCDR &c) {
         ProbeNested s;
         return c >> s;
       }},
  };
  for (const Case &c : cases) {
    Input in(c.wire);
    EXPECT_FALSE(c.decode(in.cdr())) << c.what;
    EXPECT_EQ(in.cdr().failure(), broker::Stream_Failure::malformed) << c.what;
  }
  // The minimum ignores alignment and counts an empty string or sequence as its 4-byte count. For
  // Probe: 4 + 2 + 2 + 1 + 4 for id to why, 4 for name, 4 + 4 for user, 4 + 2 for at and 4 for
  // nested make 35.
  EXPECT_EQ((::broker::mapping::Wire_Minimum<Probe>::value), 35u);
}

TEST(Mapping, FailedElementLeavesTheSequenceAsItWas) {
  ProbeStrings strings(1);
  strings.length(1);
  strings[0] = CORBA::string_dup("old");
  ProbeSeq probes(1);
  probes.length(1);
  probes[0] = probe(7);
  Output out;
  ProbeSeq two(2);
  two.length(2);
  two[0] = probe(1);
  two[1] = probe(2);
  ASSERT_TRUE(out.cdr() << two);
  Bytes cut = out.bytes();
  // The encoding shrinks from 132 to 129 bytes. The 125 left after the count exceed the minimum of
  // 2 * 35, so the count is accepted and the first element decodes; the failure comes at the very
  // last number of the second.
  cut.resize(cut.size() - 3);
  Input in(cut);
  EXPECT_FALSE(in.cdr() >> probes);
  ASSERT_EQ(probes.length(), 1u);
  EXPECT_EQ(probes[0].id, 7);
  // The 13 bytes after the count satisfy the minimum of 8 for two strings, and "a" is complete.
  // The second string then declares 9 bytes and has 1, so the failure again comes after an element
  // was read.
  Input strings_in(bytes({{2, 0, 0, 0}, {2, 0, 0, 0}, "a", {0}, {0, 0}, {9, 0, 0, 0}, "b"}));
  EXPECT_FALSE(strings_in.cdr() >> strings);
  EXPECT_EQ(ns(strings[0]), "old");
}

TEST(Mapping, DefaultsCopiesAndAssignment) {
  Probe p;
  EXPECT_EQ(ns(p.name), "");
  EXPECT_EQ(ws(p.user.user), L"");
  EXPECT_EQ(p.nested.length(), 0u);
  // A default sequence has no buffer to own, so release() is false.
  EXPECT_FALSE(p.nested.release());
  const Probe source = probe(3);
  Probe copy(source);
  // Copies are deep down to the inner sequences: a shared buffer would let this write change
  // source too.
  copy.nested[1][0] = 99;
  EXPECT_EQ(source.nested[1][0], 3);
  Probe &alias = copy;
  // This is a self-assignment. Releasing the old members before copying the new ones would lose
  // the name checked next.
  copy = alias;
  EXPECT_EQ(ns(copy.name), "probe");
  Point a{}, b;
  a.x = 4;
  b = a;
  EXPECT_EQ(b.x, 4);
}

TEST(Mapping, TypeCodesDerivedFromTheDescriptions) {
  ASSERT_EQ(_tc_Probe->member_count(), 9u);
  EXPECT_STREQ(_tc_Probe->member_name(7), "at");
  // TypeCodes are compared by pointer: the member must refer to the very TypeCode of its type, not
  // to an equal one.
  EXPECT_EQ(_tc_Probe->member_type(7), _tc_Point);
  EXPECT_EQ(_tc_Probe->member_type(8), _tc_ProbeNested);
  // Two steps are needed because the named sequence is an alias: the first content_type() gives
  // the anonymous sequence, the second its element.
  EXPECT_EQ(_tc_ProbeNested->content_type()->content_type(), _tc_ProbeLongs);
  EXPECT_EQ(_tc_ProbeSeq->content_type()->content_type(), _tc_Probe);
}

TEST(Mapping, AnyOfASequenceOfStructures) {
  ProbeSeq seq(1);
  seq.length(1);
  seq[0] = probe(8);
  CORBA::Any any;
  any <<= seq;
  TAO_OutputCDR out;
  ASSERT_TRUE(out << any);
  // The Any goes through its encoded form, so the extraction below has to decode the value and
  // cannot return the inserted object.
  TAO_InputCDR in(out);
  CORBA::Any decoded;
  ASSERT_TRUE(in >> decoded);
  const ProbeSeq *back = nullptr;
  // The extracted pointer still belongs to decoded. It must not be deleted and is valid while that
  // Any lives and keeps its value.
  ASSERT_TRUE(decoded >>= back);
  EXPECT_EQ((*back)[0].nested[1][0], 8);
}

}  // namespace
