// TypeCodes: the operations, equality and equivalence, the CDR encoding in
// both byte orders, indirections, and rejection of malformed input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "broker/typecode_classes.h"
#include "support/cdr_bytes.h"
#include "support/sample_types.h"

namespace {

using sample::Field;

// Look-alikes of the sample types, each differing in one respect.
const Field renamed_item_fields[] = {{"count", &sample::_tc_Count}, {"text", &CORBA::_tc_string}};
// Keeps the id and name of sample Item and changes only the member names. equal compares those
// names, so it is false, while equivalent finds the same non-empty id on both sides and is true.
sample::Struct_TC renamed_item(CORBA::tk_struct, "IDL:sample/Item:1.0", "Item", renamed_item_fields,
                               2);
// With an empty id there is nothing to match by id, so equivalence has to come from the structure:
// the member types agree, and neither the name Thing nor the member names count.
sample::Struct_TC anonymous_item(CORBA::tk_struct, "", "Thing", renamed_item_fields, 2);
// Reuses the sample's own field array, so the id is the only difference. Two non-empty ids that
// differ settle equivalence as false, however alike the members are.
sample::Struct_TC other_id_item(CORBA::tk_struct, "IDL:other/Item:1.0", "Item", sample::item_fields,
                                2);
// Points at the same sequence TypeCode as sample ItemSeq under another alias id. equivalent looks
// through aliases on both sides before it compares, so the differing alias ids do not matter to
// it, but they do to equal.
sample::Alias_TC other_seq(CORBA::tk_alias, "IDL:sample/OtherSeq:1.0", "OtherSeq",
                           &sample::tc_item_seq_element);
// A bound of 5 against 0, which means unbounded, in the next object. The bound is part of the
// type, so the pair is neither equal nor equivalent.
sample::Sequence_TC bounded_long_seq(CORBA::tk_sequence, &CORBA::_tc_long, 5);
sample::Sequence_TC long_seq(CORBA::tk_sequence, &CORBA::_tc_long, 0);
const char *const other_colour_names[] = {"R", "G", "B"};
// Without an id, only the number of enumerators is left to match sample Colour: three on each
// side, under different names.
sample::Enum_TC anonymous_colour("", "", other_colour_names, 3);

// One row of the table below: a pair of TypeCodes and the two answers expected of it. The pointers
// are borrowed from objects with static storage, so nothing here releases them.
struct Comparison {
  const char *what;
  CORBA::TypeCode_ptr a;
  CORBA::TypeCode_ptr b;
  bool equal;
  bool equivalent;
};

TEST(TypeCode, EqualAndEquivalent) {
  const Comparison cases[] = {
      {"same object", sample::_tc_Item, sample::_tc_Item, true, true},
      {"alias against its content", sample::_tc_Count, CORBA::_tc_long, false, true},
      {"same structure, other member names", sample::_tc_Item, &renamed_item, false, true},
      {"same structure without id", sample::_tc_Item, &anonymous_item, false, true},
      {"same structure, other id", sample::_tc_Item, &other_id_item, false, false},
      {"two sequence aliases of one element", sample::_tc_ItemSeq, &other_seq, false, true},
      {"sequence bounds differ", &long_seq, &bounded_long_seq, false, false},
      {"enumeration without id or names", sample::_tc_Colour, &anonymous_colour, false, true},
      {"different structures", sample::_tc_Item, sample::_tc_Pair, false, false},
      {"different basic kinds", CORBA::_tc_long, CORBA::_tc_ulong, false, false},
      {"structure against exception of same members", sample::_tc_Failure, sample::_tc_Item, false,
       false},
  };
  for (const Comparison &c : cases) {
    // Both relations must be symmetric, so each row is asked in both directions. This catches an
    // implementation that unwraps aliases, or excuses a missing id, on one side only.
    EXPECT_EQ(c.a->equal(c.b), c.equal) << c.what;
    EXPECT_EQ(c.b->equal(c.a), c.equal) << c.what;
    EXPECT_EQ(c.a->equivalent(c.b), c.equivalent) << c.what;
    EXPECT_EQ(c.b->equivalent(c.a), c.equivalent) << c.what;
  }
}

TEST(TypeCode, Operations) {
  EXPECT_EQ(sample::_tc_ItemSeq->kind(), CORBA::tk_alias);
  EXPECT_STREQ(sample::_tc_ItemSeq->id(), "IDL:sample/ItemSeq:1.0");
  // content_type hands its caller a reference to release, which is why the result goes into a
  // _var. An alias gives the aliased type, here the sequence, and asking the sequence in turn
  // gives its element.
  CORBA::TypeCode_var seq = sample::_tc_ItemSeq->content_type();
  EXPECT_EQ(seq->kind(), CORBA::tk_sequence);
  EXPECT_EQ(seq->length(), 0u);
  CORBA::TypeCode_var element = seq->content_type();
  // Compares pointers, not structure: the element must be the very Item TypeCode object that the
  // sample types declare.
  EXPECT_EQ(element.in(), sample::_tc_Item);

  EXPECT_EQ(sample::_tc_Failure->kind(), CORBA::tk_except);
  EXPECT_EQ(sample::_tc_Failure->member_count(), 2u);
  EXPECT_STREQ(sample::_tc_Failure->member_name(1), "why");
  CORBA::TypeCode_var member = sample::_tc_Item->member_type(0);
  EXPECT_EQ(member.in(), sample::_tc_Count);  // the alias, not long
  EXPECT_STREQ(sample::_tc_Colour->member_name(2), "BLUE");
  EXPECT_STREQ(sample::_tc_Echo->name(), "Echo");
  EXPECT_STREQ(CORBA::_tc_Object->id(), "IDL:omg.org/CORBA/Object:1.0");
  EXPECT_EQ(CORBA::_tc_string->length(), 0u);

  // BadKind means that the operation does not exist for the kind, whatever the argument. An
  // enumeration has member names but no member types, so member_type(0) fails on Colour although
  // index 0 is a valid enumerator.
  EXPECT_THROW(CORBA::_tc_long->id(), CORBA::TypeCode::BadKind);
  EXPECT_THROW(sample::_tc_Colour->member_type(0), CORBA::TypeCode::BadKind);
  EXPECT_THROW(sample::_tc_Item->content_type(), CORBA::TypeCode::BadKind);
  // Item has members 0 and 1, so 2 is the first index out of range. The kind does support the
  // operation, hence Bounds and not BadKind.
  EXPECT_THROW(sample::_tc_Item->member_name(2), CORBA::TypeCode::Bounds);
  EXPECT_THROW(sample::_tc_Item->member_type(2), CORBA::TypeCode::Bounds);
  try {
    // Caught through the base class, so that the repository id and TypeCode are read by way of
    // UserException, as code that does not know the concrete exception would do.
    CORBA::_tc_long->length();
    FAIL();
  } catch (const CORBA::UserException &e) {
    EXPECT_STREQ(e._rep_id(), "IDL:omg.org/CORBA/TypeCode/BadKind:1.0");
    EXPECT_EQ(e._tao_type()->kind(), CORBA::tk_except);
  }
}

TEST(TypeCode, SystemExceptionTypeCodes) {
  for (CORBA::TypeCode_ptr tc :
       {CORBA::_tc_UNKNOWN, CORBA::_tc_MARSHAL, CORBA::_tc_THREAD_CANCELLED}) {
    // A fatal assertion, because the lines after it dereference the pointer.
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->kind(), CORBA::tk_except);
    ASSERT_EQ(tc->member_count(), 2u);
    EXPECT_STREQ(tc->member_name(0), "minor");
    // Each system exception has the same two members, a minor code and a completion status. The
    // status enumeration has three values: yes, no and maybe.
    CORBA::TypeCode_var completed = tc->member_type(1);
    EXPECT_EQ(completed->kind(), CORBA::tk_enum);
    EXPECT_EQ(completed->member_count(), 3u);
  }
  EXPECT_STREQ(CORBA::_tc_MARSHAL->id(), "IDL:omg.org/CORBA/MARSHAL:1.0");
  // The exception object must return the published constant itself, so the comparison is by
  // address.
  EXPECT_EQ(CORBA::MARSHAL()._tao_type(), CORBA::_tc_MARSHAL);
}

TEST(TypeCode, CompactTypeCodeDropsNamesKeepsAliases) {
  CORBA::TypeCode_var compact = sample::_tc_ItemSeq->get_compact_typecode();
  EXPECT_EQ(compact->kind(), CORBA::tk_alias);
  EXPECT_STREQ(compact->id(), "IDL:sample/ItemSeq:1.0");
  EXPECT_STREQ(compact->name(), "");
  // Goes on through the alias and the sequence to the structure, since names must be dropped at
  // the nested levels too and not just from the outermost TypeCode.
  CORBA::TypeCode_var seq = compact->content_type();
  CORBA::TypeCode_var item = seq->content_type();
  EXPECT_STREQ(item->member_name(0), "");
  // The two relations part here: equivalent ignores names, so the compact form still stands for
  // the same type, whereas equal sees the emptied names and says no.
  EXPECT_TRUE(compact->equivalent(sample::_tc_ItemSeq));
  EXPECT_FALSE(compact->equal(sample::_tc_ItemSeq));
}

// Reads one TypeCode and passes its ownership to the returned _var. A failed extraction gives a
// nil reference, so callers check in() before they use the result.
CORBA::TypeCode_var decode(TAO_InputCDR &in) {
  CORBA::TypeCode_ptr tc = nullptr;
  if (!(in >> tc)) return nullptr;
  return tc;
}

// Output may be spread over a chain of message blocks, so the bytes between the read and write
// pointers of each block are joined in order.
std::vector<char> bytes_of(const TAO_OutputCDR &out) {
  std::vector<char> v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

TEST(TypeCode, RoundTripEveryKind) {
  CORBA::TypeCode_var bounded = nullptr;
  {
    // Makes a string TypeCode with a bound by decoding one. A string's parameter is a plain ulong
    // after the kind, with no encapsulation around it: here the bound, 12.
    test::Cdr_Bytes b;
    b.ulong(CORBA::tk_string).ulong(12);
    TAO_InputCDR in = b.input();
    bounded = decode(in);
    ASSERT_NE(bounded.in(), nullptr);
    EXPECT_EQ(bounded->length(), 12u);
  }
  // Holds borrowed pointers. bounded is declared outside the block above so that its TypeCode
  // lives until the loop is done.
  const CORBA::TypeCode_ptr all[] = {
      CORBA::_tc_null,     CORBA::_tc_void,    CORBA::_tc_short,    CORBA::_tc_long,
      CORBA::_tc_ushort,   CORBA::_tc_ulong,   CORBA::_tc_longlong, CORBA::_tc_ulonglong,
      CORBA::_tc_float,    CORBA::_tc_double,  CORBA::_tc_boolean,  CORBA::_tc_char,
      CORBA::_tc_wchar,    CORBA::_tc_octet,   CORBA::_tc_any,      CORBA::_tc_TypeCode,
      CORBA::_tc_string,   CORBA::_tc_wstring, CORBA::_tc_Object,   bounded.in(),
      sample::_tc_Count,   sample::_tc_Item,   sample::_tc_ItemSeq, sample::_tc_Colour,
      sample::_tc_Failure, sample::_tc_Echo,   sample::_tc_Pair,    &bounded_long_seq,
      CORBA::_tc_MARSHAL,
  };
  for (CORBA::TypeCode_ptr tc : all) {
    TAO_OutputCDR out;
    // The octet takes offset 0, so the kind, a ulong, is padded to offset 4. The reader must skip
    // the same octet first, or its position would not match the writer's.
    out.write_octet(7);  // the TypeCode does not start aligned
    ASSERT_TRUE(out << tc) << tc->kind();
    TAO_InputCDR in(out);
    CORBA::Octet skip = 0;
    in.read_octet(skip);
    CORBA::TypeCode_var back = decode(in);
    ASSERT_NE(back.in(), nullptr) << tc->kind();
    // Nothing may be left over: a decoder that stopped short of the end would put whatever follows
    // a TypeCode in a real message out of step.
    EXPECT_EQ(in.length(), 0u);
    EXPECT_TRUE(back->equal(tc)) << tc->kind();
    EXPECT_TRUE(tc->equal(back)) << tc->kind();
  }
}

TEST(TypeCode, EncodingOfAnAliasIsTheStandardOne) {
  // The stream is written in the host's byte order, and the table below spells out the
  // little-endian form.
  if (ACE_CDR_BYTE_ORDER != 1) {
    GTEST_SKIP() << "expected bytes are little endian";
  }
  TAO_OutputCDR out;
  ASSERT_TRUE(out << sample::_tc_Count);
  // -1 marks padding, whose value is not defined.
  const int expected[] = {
      21,  0,   0,   0,   // tk_alias
      48,  0,   0,   0,   // encapsulation length
      1,   -1,  -1,  -1,  // little endian
      21,  0,   0,   0,   'I', 'D', 'L', ':', 's', 'a', 'm', 'p', 'l', 'e',
      '/', 'C', 'o', 'u', 'n', 't', ':', '1', '.', '0', 0,   -1,  -1,  -1,  // id
      6,   0,   0,   0,   'C', 'o', 'u', 'n', 't', 0,   -1,  -1,            // name
      3,   0,   0,   0,                                                     // tk_long
  };
  const std::vector<char> got = bytes_of(out);
  // Must stop the test on a mismatch, since the loop indexes expected by the size of got.
  ASSERT_EQ(got.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < got.size(); ++i) {
    if (expected[i] >= 0) {
      EXPECT_EQ(static_cast<unsigned char>(got[i]), expected[i]) << i;
    }
  }
}

// Pair whose second member repeats the first member's TypeCode by indirection.
test::Cdr_Bytes pair_with_indirection(bool big_endian) {
  // The parameters go in the order a structure needs: id, name, member count, then a name and a
  // TypeCode for each member. Item has to be written before the second member, because an
  // indirection points back to a position already in the stream.
  test::Cdr_Bytes b(big_endian);
  b.ulong(CORBA::tk_struct);
  const size_t pair = b.open();
  b.string("IDL:sample/Pair:1.0").string("Pair").ulong(2).string("first");
  const size_t item = test::write_item_typecode(b);
  b.string("second").indirection(item);
  b.close(pair);
  return b;
}

TEST(TypeCode, DecodesIndirectionsInEitherByteOrder) {
  // One of the two orders is foreign to the host, so byte swapping is exercised on any machine,
  // including the swap of the indirection's offset.
  for (bool big : {false, true}) {
    test::Cdr_Bytes b = pair_with_indirection(big);
    TAO_InputCDR in = b.input();
    CORBA::TypeCode_var tc = decode(in);
    ASSERT_NE(tc.in(), nullptr) << big;
    EXPECT_TRUE(tc->equal(sample::_tc_Pair)) << big;
    CORBA::TypeCode_var first = tc->member_type(0);
    CORBA::TypeCode_var second = tc->member_type(1);
    EXPECT_EQ(first.in(), second.in());  // shared, not copied
  }
}

// One TypeCode nested n levels deep in sequences.
void nested_sequences(test::Cdr_Bytes &b, int n) {
  // Each level writes the kind, then an encapsulation with the element TypeCode and the bound 0.
  // For n = 2 the result is a sequence of sequences of long, with the inner encapsulation closed
  // before the outer one.
  if (n == 0) {
    b.ulong(CORBA::tk_long);
    return;
  }
  b.ulong(CORBA::tk_sequence);
  const size_t at = b.open();
  nested_sequences(b, n - 1);
  b.ulong(0);
  b.close(at);
}

// A named way to write bad bytes. Each writer gets an empty buffer, so positions it takes are
// relative to its own stream.
struct Malformed {
  const char *what;
  std::function<void(test::Cdr_Bytes &)> write;
};

TEST(TypeCode, RejectsMalformedInput) {
  const Malformed cases[] = {
      {"unknown kind", [](test::Cdr_Bytes &b) { b.ulong(99); }},
      {"union, which the broker does not carry",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_union);
         b.close(b.open());
       }},
      {"encapsulation longer than the stream",
       [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_alias).ulong(1000).octet(1); }},
      {"empty encapsulation", [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_alias).ulong(0); }},
      {"byte order octet neither 0 nor 1",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_objref).ulong(12).octet(2);
         b.string("").string("");
       }},
      {"parameters run past the encapsulation",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_objref);
         const size_t at = b.open();
         // Only the id is inside the encapsulation. The string after close sits where the name
         // would be, so a decoder that ignored the encapsulation's length would read on and
         // wrongly succeed.
         b.string("IDL:x:1.0");
         b.close(at);
         b.string("outside");
       }},
      {"member count beyond the bytes",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_struct);
         const size_t at = b.open();
         // Announces 2147483647 members and supplies none, so the count cannot be taken at its
         // word, for instance to size an array.
         b.string("").string("").ulong(0x7fffffff);
         b.close(at);
       }},
      {"enumerator count beyond the bytes",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_enum);
         const size_t at = b.open();
         // Here the first of the 1000 announced enumerators is present, so the shortage only shows
         // against the bytes that remain.
         b.string("").string("").ulong(1000).string("A");
         b.close(at);
       }},
      {"string length beyond the bytes",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_objref);
         const size_t at = b.open();
         // The id claims 268435456 bytes and the encapsulation ends right after that length.
         b.ulong(0x10000000);
         b.close(at);
       }},
      {"nesting deeper than the bound", [](test::Cdr_Bytes &b) { nested_sequences(b, 100); }},
      {"indirection at the top", [](test::Cdr_Bytes &b) { b.ulong(0xffffffff).ulong(0xfffffffc); }},
      {"indirection to its enclosing TypeCode",
       [](test::Cdr_Bytes &b) {
         // Takes the position before the kind is written there. The element then refers to the
         // sequence that is still being read, so there is no finished TypeCode to share.
         const size_t self = b.next_ulong();
         b.ulong(CORBA::tk_sequence);
         const size_t at = b.open();
         b.indirection(self).ulong(0);
         b.close(at);
       }},
      {"indirection into the middle of a TypeCode",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_struct);
         const size_t at = b.open();
         b.string("").string("").ulong(2).string("a");
         const size_t item = test::write_item_typecode(b);
         // Eight bytes on from Item's start are past its kind and its length, at the byte order
         // octet. The target is inside the stream and already read, but no TypeCode begins there.
         b.string("b").indirection(item + 8);
         b.close(at);
       }},
      {"indirection far outside the stream",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_alias);
         const size_t at = b.open();
         // 0xffffffff marks an indirection, and 0x80000000 read as a signed offset is -2147483648,
         // far before the first byte. Arithmetic on the position has to cope with the most
         // negative value.
         b.string("").string("").ulong(0xffffffff).ulong(0x80000000);
         b.close(at);
       }},
      {"indirections doubling the TypeCode at every level",
       [](test::Cdr_Bytes &b) {
         // t0 = long; t(i+1) = struct { t(i) a; t(i) b; }: 40 bytes per level,
         // 2^40 members once expanded.
         std::function<size_t(int)> level = [&](int i) -> size_t {
           // next_ulong gives the place where the kind will land, which is what the level above
           // needs as the target of its second member.
           const size_t start = b.next_ulong();
           if (i == 0) {
             b.ulong(CORBA::tk_long);
             return start;
           }
           b.ulong(CORBA::tk_struct);
           const size_t at = b.open();
           b.string("").string("").ulong(2).string("a");
           const size_t inner = level(i - 1);
           // The second member costs only an indirection yet doubles the expanded size: 2 longs at
           // level 1, 4 at level 2, 8 at level 3.
           b.string("b").indirection(inner);
           b.close(at);
           return start;
         };
         // Forty levels are fewer than the 60 nested sequences accepted further down, so a limit
         // on depth alone is not enough to refuse this input.
         level(40);
       }},
  };
  for (const Malformed &c : cases) {
    test::Cdr_Bytes b;
    c.write(b);
    TAO_InputCDR in = b.input();
    // Extracts directly instead of through decode, which returns nil on failure whatever happened
    // to the pointer. Here the pointer itself must still be null afterwards, so no partly built
    // TypeCode reaches the caller.
    CORBA::TypeCode_ptr tc = nullptr;
    EXPECT_FALSE(in >> tc) << c.what;
    EXPECT_EQ(tc, nullptr) << c.what;
  }
}

TEST(TypeCode, AcceptsNestingUpToTheBound) {
  test::Cdr_Bytes b;
  // Together with the rejected depth of 100 this brackets the limit: sequences nested 60 deep must
  // decode, and a new limit has to stay between the two.
  nested_sequences(b, 60);
  TAO_InputCDR in = b.input();
  EXPECT_NE(decode(in).in(), nullptr);
}

TEST(TypeCode, RejectsEveryTruncation) {
  const test::Cdr_Bytes b = pair_with_indirection(false);
  // Covers each proper prefix, from no bytes at all to one byte short. The whole stream decodes in
  // the indirection test above, so the missing bytes are the only reason to refuse. The last ones
  // belong to the indirection's offset, so even a single lost byte matters.
  for (size_t n = 0; n < b.size(); ++n) {
    TAO_InputCDR in = b.input(n);
    CORBA::TypeCode_ptr tc = nullptr;
    EXPECT_FALSE(in >> tc) << n;
  }
}

}  // namespace
