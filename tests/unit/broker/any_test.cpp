// CORBA::Any: insertion by copy and by adoption, extraction from decoded and
// encoded Anys, the basic operators, and Anys on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "broker/any.h"
#include "giop/codeset.h"
#include "support/cdr_bytes.h"
#include "support/sample_types.h"

namespace {

using Item_Holder = TAO::Any_Dual_Impl_T<sample::Item>;
using Pair_Holder = TAO::Any_Dual_Impl_T<sample::Pair>;
using Failure_Holder = TAO::Any_Dual_Impl_T<sample::Failure>;
using Colour_Holder = TAO::Any_Basic_Impl_T<sample::Colour>;

sample::Item item(CORBA::Long n, const char *label) {
  sample::Item i;
  i.n = n;
  i.label = label;
  return i;
}

// What a peer receives: the Any written to CDR and read back, still encoded.
CORBA::Any through_wire(const CORBA::Any &any) {
  TAO_OutputCDR out;
  EXPECT_TRUE(out << any);
  TAO_InputCDR in(out);
  CORBA::Any received;
  EXPECT_TRUE(in >> received);
  EXPECT_EQ(in.length(), 0u);
  return received;
}

TEST(Any, CopyingInsertionHoldsACopy) {
  const sample::Item original = item(5, "five");
  CORBA::Any any;
  Item_Holder::insert_copy(any, sample::Item::_tao_any_destructor, sample::_tc_Item, original);
  const sample::Item *got = nullptr;
  ASSERT_TRUE(Item_Holder::extract(any, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
  EXPECT_NE(got, &original);
  EXPECT_EQ(*got, original);
  CORBA::TypeCode_var tc = any.type();
  EXPECT_EQ(tc.in(), sample::_tc_Item);
}

TEST(Any, AdoptingInsertionHoldsTheGivenValue) {
  sample::Item *value = new sample::Item(item(1, "one"));
  CORBA::Any any;
  Item_Holder::insert(any, sample::Item::_tao_any_destructor, sample::_tc_Item, value);
  const sample::Item *got = nullptr;
  ASSERT_TRUE(Item_Holder::extract(any, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
  EXPECT_EQ(got, value);

  // A null pointer is held as no value, with the type's TypeCode.
  Item_Holder::insert(any, sample::Item::_tao_any_destructor, sample::_tc_Item, nullptr);
  got = value;
  EXPECT_TRUE(Item_Holder::extract(any, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
  EXPECT_EQ(got, nullptr);
  TAO_OutputCDR out;
  EXPECT_FALSE(out << any);  // but it cannot be sent
}

TEST(Any, ExtractionOfAnotherTypeFails) {
  CORBA::Any any;
  Item_Holder::insert_copy(any, sample::Item::_tao_any_destructor, sample::_tc_Item, item(1, "x"));
  const sample::Pair *pair = reinterpret_cast<const sample::Pair *>(&any);
  EXPECT_FALSE(
      Pair_Holder::extract(any, sample::Pair::_tao_any_destructor, sample::_tc_Pair, pair));
  EXPECT_EQ(pair, nullptr);

  sample::Colour colour = sample::GREEN;
  EXPECT_FALSE(Colour_Holder::extract(any, sample::_tc_Colour, colour));
  EXPECT_EQ(colour, sample::GREEN);

  // A holder of another class fails even when the TypeCodes agree.
  CORBA::Any number;
  number <<= CORBA::Long(3);
  const CORBA::Long *p = nullptr;
  EXPECT_FALSE(TAO::Any_Dual_Impl_T<CORBA::Long>::extract(number, nullptr, CORBA::_tc_long, p));
}

TEST(Any, EncodedValueIsDecodedOnceAndKept) {
  CORBA::Any sent;
  sample::ItemSeq seq;
  seq.items = {item(1, "a"), item(2, "bb"), item(3, "")};
  TAO::Any_Dual_Impl_T<sample::ItemSeq>::insert_copy(sent, sample::ItemSeq::_tao_any_destructor,
                                                     sample::_tc_ItemSeq, seq);
  CORBA::Any received = through_wire(sent);
  ASSERT_TRUE(received.impl()->encoded());
  EXPECT_TRUE(received._tao_get_typecode()->equal(sample::_tc_ItemSeq));

  const sample::ItemSeq *first = nullptr;
  ASSERT_TRUE(TAO::Any_Dual_Impl_T<sample::ItemSeq>::extract(
      received, sample::ItemSeq::_tao_any_destructor, sample::_tc_ItemSeq, first));
  EXPECT_EQ(first->items, seq.items);
  EXPECT_FALSE(received.impl()->encoded());
  const sample::ItemSeq *second = nullptr;
  ASSERT_TRUE(TAO::Any_Dual_Impl_T<sample::ItemSeq>::extract(
      received, sample::ItemSeq::_tao_any_destructor, sample::_tc_ItemSeq, second));
  EXPECT_EQ(first, second);
}

// A structure whose decoding refuses negative numbers, which the Any's own
// check of the bytes lets through.
struct Positive {
  CORBA::Long n = 0;
  static void _tao_any_destructor(void *p) { delete static_cast<Positive *>(p); }
};
CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const Positive &v) { return cdr.write_long(v.n); }
CORBA::Boolean operator>>(TAO_InputCDR &cdr, Positive &v) { return cdr.read_long(v.n) && v.n >= 0; }
const sample::Field positive_fields[] = {{"n", &CORBA::_tc_long}};
sample::Struct_TC positive_tc(CORBA::tk_struct, "IDL:test/Positive:1.0", "Positive",
                              positive_fields, 1);

TEST(Any, FailedDecodeLeavesTheAnyEncoded) {
  using Holder = TAO::Any_Dual_Impl_T<Positive>;
  Positive bad;
  bad.n = -1;
  CORBA::Any sent;
  Holder::insert_copy(sent, Positive::_tao_any_destructor, &positive_tc, bad);
  // The received TypeCode is a counted one; a failed extraction must give
  // back every reference it took (the sanitizer build checks for leaks).
  CORBA::Any received = through_wire(sent);
  const Positive *got = nullptr;
  EXPECT_FALSE(Holder::extract(received, Positive::_tao_any_destructor, &positive_tc, got));
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(received.impl()->encoded());

  // A value that decodes still extracts from the same kind of Any.
  Positive good;
  good.n = 4;
  Holder::insert_copy(sent, Positive::_tao_any_destructor, &positive_tc, good);
  received = through_wire(sent);
  ASSERT_TRUE(Holder::extract(received, Positive::_tao_any_destructor, &positive_tc, got));
  EXPECT_EQ(got->n, 4);
}

// A value for which memory has run out: every non-throwing allocation fails.
struct Scarce {
  CORBA::Long n = 0;
  static void *operator new(size_t, const std::nothrow_t &) noexcept { return nullptr; }
  static void *operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void *p) { ::operator delete(p); }
  static void _tao_any_destructor(void *p) { delete static_cast<Scarce *>(p); }
};
CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const Scarce &v) { return cdr.write_long(v.n); }
CORBA::Boolean operator>>(TAO_InputCDR &cdr, Scarce &v) { return cdr.read_long(v.n); }

TEST(Any, OutOfMemorySetsErrno) {
  using Holder = TAO::Any_Dual_Impl_T<Scarce>;
  CORBA::Any any;
  any <<= CORBA::Long(5);
  const TAO::Any_Impl *before = any.impl();
  errno = 0;
  Holder::insert_copy(any, Scarce::_tao_any_destructor, CORBA::_tc_long, Scarce());
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(any.impl(), before);  // unchanged

  // Extraction from an encoded Any needs an empty value first.
  CORBA::Any received = through_wire(any);
  const Scarce *got = nullptr;
  errno = 0;
  EXPECT_FALSE(Holder::extract(received, Scarce::_tao_any_destructor, CORBA::_tc_long, got));
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_TRUE(received.impl()->encoded());
}

TEST(Any, EnumerationsTravelAsTheirNumber) {
  CORBA::Any any;
  Colour_Holder::insert(any, sample::_tc_Colour, sample::BLUE);
  sample::Colour c = sample::RED;
  ASSERT_TRUE(Colour_Holder::extract(through_wire(any), sample::_tc_Colour, c));
  EXPECT_EQ(c, sample::BLUE);

  // A number past the last enumerator is kept as it is.
  Colour_Holder::insert(any, sample::_tc_Colour, static_cast<sample::Colour>(3));
  ASSERT_TRUE(Colour_Holder::extract(through_wire(any), sample::_tc_Colour, c));
  EXPECT_EQ(static_cast<int>(c), 3);
}

TEST(Any, ExceptionsCarryTheirIdAheadOfTheMembers) {
  CORBA::Any any;
  Failure_Holder::insert_copy(any, sample::Failure::_tao_any_destructor, sample::_tc_Failure,
                              sample::Failure(42, "why not"));
  const sample::Failure *f = nullptr;
  const CORBA::Any sent = through_wire(any);
  ASSERT_TRUE(
      Failure_Holder::extract(sent, sample::Failure::_tao_any_destructor, sample::_tc_Failure, f));
  EXPECT_EQ(f->code, 42);
  EXPECT_STREQ(f->why, "why not");

  // The id that precedes the members is read, not compared.
  TAO_OutputCDR out;
  ASSERT_TRUE(out << sample::_tc_Failure);
  out.write_string("IDL:something/Else:1.0");
  out.write_long(7);
  out.write_string("w");
  TAO_InputCDR in(out);
  CORBA::Any received;
  ASSERT_TRUE(in >> received);
  ASSERT_TRUE(Failure_Holder::extract(received, sample::Failure::_tao_any_destructor,
                                      sample::_tc_Failure, f));
  EXPECT_EQ(f->code, 7);

  // Some ORBs write the members alone; the value is read and kept with its id.
  TAO_OutputCDR bare;
  ASSERT_TRUE(bare << sample::_tc_Failure);
  bare.write_long(8);
  bare.write_string("no id");
  TAO_InputCDR bare_in(bare);
  ASSERT_TRUE(bare_in >> received);
  EXPECT_EQ(bare_in.length(), 0u);
  const CORBA::Any resent = through_wire(received);
  ASSERT_TRUE(Failure_Holder::extract(resent, sample::Failure::_tao_any_destructor,
                                      sample::_tc_Failure, f));
  EXPECT_EQ(f->code, 8);
  EXPECT_STREQ(f->why, "no id");
}

TEST(Any, ExtractionAcceptsAnEquivalentTypeCode) {
  // A peer may describe the member without the alias: the TypeCodes are
  // equivalent, so the value extracts.
  const sample::Field plain_fields[] = {{"n", &CORBA::_tc_long}, {"label", &CORBA::_tc_string}};
  sample::Struct_TC plain(CORBA::tk_struct, "", "", plain_fields, 2);
  CORBA::Any any;
  Item_Holder::insert_copy(any, sample::Item::_tao_any_destructor, &plain, item(9, "nine"));
  const sample::Item *got = nullptr;
  ASSERT_TRUE(Item_Holder::extract(any, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
  EXPECT_EQ(got->n, 9);
  CORBA::Any received = through_wire(any);
  ASSERT_TRUE(
      Item_Holder::extract(received, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
  EXPECT_STREQ(got->label, "nine");
}

TEST(Any, ExtractionAcceptsAnEnumerationWithOtherEnumerators) {
  // sample::Colour as a peer that knows a fourth enumerator describes it:
  // its values travel as they do for us, and any value decodes.
  test::Cdr_Bytes b;
  b.ulong(CORBA::tk_enum);
  const size_t at = b.open();
  b.string("IDL:sample/Colour:1.0").string("Colour").ulong(4);
  b.string("RED").string("GREEN").string("BLUE").string("GREY");
  b.close(at);
  b.ulong(3);
  TAO_InputCDR in = b.input();
  CORBA::Any any;
  ASSERT_TRUE(in >> any);
  sample::Colour c = sample::RED;
  ASSERT_TRUE(Colour_Holder::extract(any, sample::_tc_Colour, c));
  EXPECT_EQ(c, 3);
}

template <typename T>
T basic_round_trip(const T &v) {
  CORBA::Any any;
  any <<= v;
  CORBA::Any received = through_wire(any);
  T decoded{}, local{};
  EXPECT_TRUE(any >>= local);
  EXPECT_TRUE(received >>= decoded);
  EXPECT_EQ(local, decoded);
  return decoded;
}

TEST(Any, BasicTypes) {
  EXPECT_EQ(basic_round_trip<CORBA::Short>(-3), -3);
  EXPECT_EQ(basic_round_trip<CORBA::UShort>(65535), 65535);
  EXPECT_EQ(basic_round_trip<CORBA::Long>(-70000), -70000);
  EXPECT_EQ(basic_round_trip<CORBA::ULong>(4000000000u), 4000000000u);
  EXPECT_EQ(basic_round_trip<CORBA::LongLong>(-(1LL << 40)), -(1LL << 40));
  EXPECT_EQ(basic_round_trip<CORBA::ULongLong>(1ULL << 63), 1ULL << 63);
  EXPECT_EQ(basic_round_trip<CORBA::Float>(1.5f), 1.5f);
  EXPECT_EQ(basic_round_trip<CORBA::Double>(-2.25), -2.25);

  // Types that share a C++ type in some mappings go through from_ and to_.
  CORBA::Any any;
  any <<= CORBA::Any::from_boolean(true);
  CORBA::Boolean b = false;
  EXPECT_TRUE(through_wire(any) >>= CORBA::Any::to_boolean(b));
  EXPECT_TRUE(b);
  CORBA::Octet o = 0;
  EXPECT_FALSE(any >>= CORBA::Any::to_octet(o));
  any <<= CORBA::Any::from_octet(0xfe);
  EXPECT_TRUE(through_wire(any) >>= CORBA::Any::to_octet(o));
  EXPECT_EQ(o, 0xfe);
  any <<= CORBA::Any::from_char('q');
  CORBA::Char c = 0;
  EXPECT_TRUE(through_wire(any) >>= CORBA::Any::to_char(c));
  EXPECT_EQ(c, 'q');
  any <<= CORBA::Any::from_wchar(L'\u00e9');
  CORBA::WChar w = 0;
  EXPECT_TRUE(through_wire(any) >>= CORBA::Any::to_wchar(w));
  EXPECT_EQ(w, L'\u00e9');
  CORBA::Long l = 0;
  EXPECT_FALSE(any >>= l);
}

TEST(Any, Strings) {
  CORBA::Any any;
  any <<= "text";
  const char *s = nullptr;
  CORBA::Any received = through_wire(any);
  ASSERT_TRUE(received >>= s);
  EXPECT_STREQ(s, "text");

  any <<= L"wide \u00e9";
  const CORBA::WChar *ws = nullptr;
  received = through_wire(any);
  ASSERT_TRUE(received >>= ws);
  EXPECT_EQ(std::wstring(ws), L"wide \u00e9");

  // A bounded string has its own TypeCode; a longer one is not inserted.
  any <<= CORBA::Any::from_string("abc", 3);
  received = through_wire(any);
  EXPECT_FALSE(received >>= s);
  ASSERT_TRUE(received >>= CORBA::Any::to_string(s, 3));
  EXPECT_STREQ(s, "abc");
  any <<= CORBA::Any::from_string(CORBA::string_dup("too long"), 3, true);
  EXPECT_TRUE(any >>= CORBA::Any::to_string(s, 3));
  EXPECT_STREQ(s, "abc");
}

// The code sets of a connection whose server takes strings in UTF-8 only,
// or in the native ISO 8859-1.
broker::detail::Code_Set_Choice code_sets(bool utf8) {
  broker::detail::IIOP_Profile p;
  p.has_code_sets = true;
  p.code_sets.for_char.native_code_set =
      utf8 ? broker::detail::kCodeSetUtf8 : broker::detail::kCodeSetIso8859_1;
  broker::detail::Code_Set_Choice c;
  EXPECT_TRUE(broker::detail::negotiate_code_sets(p, c));
  return c;
}

// What the peer of a connection of these code sets reads of the Any sent on
// it: still encoded.
CORBA::Any across(const broker::detail::Code_Set_Choice &code_sets, const CORBA::Any &any) {
  TAO_OutputCDR sent;
  broker::detail::install_translators(code_sets, sent);
  EXPECT_TRUE(sent << any);
  TAO_InputCDR received(sent);
  broker::detail::install_translators(code_sets, received);
  CORBA::Any kept;
  EXPECT_TRUE(received >> kept);
  return kept;
}

// An Any read from one connection and extracted, or sent on another, holds
// the characters that were sent, whichever code sets carry them.
TEST(Any, StringsKeepTheirCharactersAcrossCodeSets) {
  const char *const text = "\xe9t\xe9";
  for (bool from_utf8 : {false, true}) {
    for (bool to_utf8 : {false, true}) {
      SCOPED_TRACE(std::string(from_utf8 ? "UTF-8" : "ISO 8859-1") + " to " +
                   (to_utf8 ? "UTF-8" : "ISO 8859-1"));
      CORBA::Any any;
      any <<= text;
      const CORBA::Any kept = across(code_sets(from_utf8), any);
      // Sent on the other connection while still encoded.
      const CORBA::Any peer = across(code_sets(to_utf8), kept);
      const char *s = nullptr;
      EXPECT_TRUE((peer >>= s) && std::strcmp(s, text) == 0);
      EXPECT_TRUE((kept >>= s) && std::strcmp(s, text) == 0);
    }
  }
}

TEST(Any, TypeCodesAndNestedAnys) {
  CORBA::Any inner;
  Item_Holder::insert_copy(inner, sample::Item::_tao_any_destructor, sample::_tc_Item,
                           item(8, "eight"));
  CORBA::Any outer;
  outer <<= inner;
  CORBA::Any received = through_wire(outer);
  const CORBA::Any *nested = nullptr;
  ASSERT_TRUE(received >>= nested);
  const sample::Item *got = nullptr;
  ASSERT_TRUE(
      Item_Holder::extract(*nested, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
  EXPECT_EQ(*got, item(8, "eight"));

  CORBA::Any tc_any;
  tc_any <<= sample::_tc_Pair;
  received = through_wire(tc_any);
  CORBA::TypeCode_ptr tc = nullptr;
  ASSERT_TRUE(received >>= tc);
  EXPECT_TRUE(tc->equal(sample::_tc_Pair));
  EXPECT_NE(tc, sample::_tc_Pair);  // decoded, owned by the Any

  CORBA::TypeCode_ptr adopted = tc->get_compact_typecode();
  tc_any <<= &adopted;
  ASSERT_TRUE(tc_any >>= tc);
  EXPECT_EQ(tc, adopted);
}

TEST(Any, CopiesShareAndTypeCanBeReplacedByAnEquivalentOne) {
  CORBA::Any a;
  a <<= CORBA::Long(12);
  CORBA::Any b(a);
  CORBA::Any c;
  c = a;
  c = c;
  EXPECT_EQ(b.impl(), a.impl());
  EXPECT_EQ(c.impl(), a.impl());
  b.type(sample::_tc_Count);
  EXPECT_EQ(b._tao_get_typecode(), sample::_tc_Count);
  EXPECT_THROW(b.type(CORBA::_tc_short), CORBA::BAD_TYPECODE);
  CORBA::Long l = 0;
  EXPECT_TRUE(c >>= l);
  EXPECT_EQ(l, 12);

  CORBA::Any empty;
  EXPECT_EQ(empty._tao_get_typecode(), CORBA::_tc_null);
  CORBA::Any received = through_wire(empty);
  EXPECT_EQ(received._tao_get_typecode()->kind(), CORBA::tk_null);
  EXPECT_FALSE(received >>= l);
}

// An alias of Item, and a TypeCode that claims Item's id for other members.
sample::Alias_TC item_alias_tc(CORBA::tk_alias, "IDL:sample/ItemAlias:1.0", "ItemAlias",
                               &sample::_tc_Item);
const sample::Field swapped_item_fields[] = {{"label", &CORBA::_tc_string},
                                             {"n", &CORBA::_tc_long}};
sample::Struct_TC swapped_item_tc(CORBA::tk_struct, "IDL:sample/Item:1.0", "Item",
                                  swapped_item_fields, 2);

// A new TypeCode belongs to the Any it is given, not to its copies, and must
// describe the value as it is encoded.
TEST(Any, TypeIsReplacedInThatAnyAloneAndOnlyByATypeOfTheSameEncoding) {
  CORBA::Any decoded;
  Item_Holder::insert_copy(decoded, sample::Item::_tao_any_destructor, sample::_tc_Item,
                           item(3, "three"));
  for (const CORBA::Any &source : {decoded, through_wire(decoded)}) {
    SCOPED_TRACE(source.impl()->encoded() ? "encoded" : "decoded");
    CORBA::Any original(source);
    CORBA::Any retyped(original);
    const CORBA::TypeCode_ptr before = original._tao_get_typecode();
    EXPECT_THROW(retyped.type(&swapped_item_tc), CORBA::BAD_TYPECODE);
    EXPECT_EQ(retyped._tao_get_typecode(), before);

    retyped.type(&item_alias_tc);
    EXPECT_EQ(retyped._tao_get_typecode(), &item_alias_tc);
    EXPECT_EQ(original._tao_get_typecode(), before);
    for (const CORBA::Any &any : {original, retyped, through_wire(retyped)}) {
      const sample::Item *got = nullptr;
      ASSERT_TRUE(
          Item_Holder::extract(any, sample::Item::_tao_any_destructor, sample::_tc_Item, got));
      EXPECT_EQ(*got, item(3, "three"));
    }
    EXPECT_TRUE(through_wire(retyped)._tao_get_typecode()->equal(&item_alias_tc));
  }
}

// A Pair { {1, "first"}, {2, "second"} } and a double 3.25 as Anys in CDR of
// the given byte order.
std::vector<test::Cdr_Bytes> foreign_anys(bool big_endian) {
  std::vector<test::Cdr_Bytes> anys(2, test::Cdr_Bytes(big_endian));
  test::Cdr_Bytes &pair = anys[0];
  pair.ulong(CORBA::tk_struct);
  const size_t at = pair.open();
  pair.string("IDL:sample/Pair:1.0").string("Pair").ulong(2).string("first");
  const size_t item = test::write_item_typecode(pair);
  pair.string("second").indirection(item);
  pair.close(at);
  pair.ulong(1).string("first").ulong(2).string("second");
  test::Cdr_Bytes &d = anys[1];
  d.ulong(CORBA::tk_double).ulong(0);  // 0x400a000000000000 is 3.25, after padding
  if (big_endian)
    d.ulong(0x400a0000).ulong(0);
  else
    d.ulong(0).ulong(0x400a0000);
  return anys;
}

TEST(Any, EncodedValueIsRewrittenForAnotherLayout) {
  sample::Pair p;
  p.first = item(1, "first");
  p.second = item(2, "second");
  for (bool big : {false, true}) {
    for (const test::Cdr_Bytes &bytes : foreign_anys(big)) {
      TAO_InputCDR from_peer = bytes.input();
      CORBA::Any received;
      ASSERT_TRUE(from_peer >> received) << big;
      for (int offset = 0; offset < 8; ++offset) {
        TAO_OutputCDR out;
        for (int i = 0; i < offset; ++i) out.write_octet(0);
        ASSERT_TRUE(out << received);
        TAO_InputCDR in(out);
        in.skip_bytes(offset);
        CORBA::Any again;
        ASSERT_TRUE(in >> again) << big << offset;
        EXPECT_TRUE(again._tao_get_typecode()->equal(received._tao_get_typecode()));
        CORBA::Double d = 0;
        const sample::Pair *got = nullptr;
        if (again._tao_get_typecode()->kind() == CORBA::tk_double) {
          ASSERT_TRUE(again >>= d);
          EXPECT_EQ(d, 3.25) << big << offset;
        } else {
          ASSERT_TRUE(Pair_Holder::extract(again, sample::Pair::_tao_any_destructor,
                                           sample::_tc_Pair, got));
          EXPECT_EQ(got->first, p.first) << big << offset;
          EXPECT_EQ(got->second, p.second) << big << offset;
        }
      }
    }
  }
}

TEST(Any, HolderConversions) {
  CORBA::Any any;
  any <<= sample::_tc_Item;
  CORBA::Object *obj = nullptr;
  CORBA::ValueBase *val = nullptr;
  CORBA::AbstractBase_ptr abs = nullptr;
  EXPECT_FALSE(any.impl()->to_object(obj));
  EXPECT_FALSE(any.impl()->to_value(val));
  EXPECT_FALSE(any.impl()->to_abstract_base(abs));
}

void item_seq_typecode(test::Cdr_Bytes &b) {
  b.ulong(CORBA::tk_sequence);
  const size_t at = b.open();
  test::write_item_typecode(b);
  b.ulong(0);
  b.close(at);
}

void nested_anys(test::Cdr_Bytes &b, int n) {
  for (int i = 0; i < n; ++i) b.ulong(CORBA::tk_any);
  b.ulong(CORBA::tk_long).ulong(5);
}

struct Wire_Case {
  const char *what;
  void (*write)(test::Cdr_Bytes &);
};

TEST(Any, RejectsMalformedValues) {
  const Wire_Case cases[] = {
      {"sequence count beyond the bytes",
       [](test::Cdr_Bytes &b) {
         item_seq_typecode(b);
         b.ulong(0x10000000);
       }},
      {"string length beyond the bytes",
       [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_string).ulong(0).ulong(0x7ffffff0).octet('a'); }},
      {"string longer than its bound",
       [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_string).ulong(2).string("abc"); }},
      {"sequence longer than its bound",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_sequence);
         const size_t at = b.open();
         b.ulong(CORBA::tk_octet).ulong(2);
         b.close(at);
         b.ulong(3).octet(1).octet(2).octet(3);
       }},
      {"object reference with more profiles than bytes",
       [](test::Cdr_Bytes &b) {
         b.ulong(CORBA::tk_objref);
         const size_t at = b.open();
         b.string("IDL:sample/Echo:1.0").string("Echo");
         b.close(at);
         b.string("IDL:sample/Echo:1.0").ulong(1000).ulong(0);
       }},
      {"Anys nested deeper than the bound", [](test::Cdr_Bytes &b) { nested_anys(b, 70); }},
      {"TypeCode value that is malformed",
       [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_TypeCode).ulong(CORBA::tk_union); }},
  };
  for (const Wire_Case &c : cases) {
    test::Cdr_Bytes b;
    c.write(b);
    TAO_InputCDR in = b.input();
    CORBA::Any any;
    any <<= CORBA::Long(1);
    const TAO::Any_Impl *before = any.impl();
    EXPECT_FALSE(in >> any) << c.what;
    EXPECT_EQ(any.impl(), before) << c.what;
  }

  test::Cdr_Bytes b;
  nested_anys(b, 10);
  TAO_InputCDR in = b.input();
  CORBA::Any any;
  EXPECT_TRUE(in >> any);
}

// Flattened bytes of what out holds.
std::vector<char> flat(const TAO_OutputCDR &out) {
  std::vector<char> v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

TEST(Any, SequencesOfElementsThatTakeNoBytesReadAndWriteAlike) {
  const auto memberless = [](CORBA::ULong kind) {
    return [kind](test::Cdr_Bytes &b) {
      b.ulong(kind);
      const size_t at = b.open();
      b.string("IDL:sample/Nothing:1.0").string("Nothing").ulong(0);
      b.close(at);
    };
  };
  const struct {
    const char *what;
    std::function<void(test::Cdr_Bytes &)> element;
    CORBA::ULong most;  // the largest count that is taken
  } elements[] = {
      {"null", [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_null); }, UINT32_MAX},
      {"void", [](test::Cdr_Bytes &b) { b.ulong(CORBA::tk_void); }, UINT32_MAX},
      {"structure without members", memberless(CORBA::tk_struct), UINT32_MAX},
      // Sent without their ids: each element gets one when the Any is kept,
      // as long as that leaves the copy not much larger than what was sent.
      {"exception without members", memberless(CORBA::tk_except), 1000},
  };
  for (const auto &e : elements)
    for (CORBA::ULong n : {0u, 1u, 3u, 60000u}) {
      SCOPED_TRACE(std::string(e.what) + " x" + std::to_string(n));
      test::Cdr_Bytes b;
      b.ulong(CORBA::tk_sequence);
      const size_t at = b.open();
      e.element(b);
      b.ulong(0);
      b.close(at);
      b.ulong(n);
      // Whatever follows the Any in the stream does not change what it takes.
      for (int i = 0; i < 512; ++i) b.ulong(0xEEEEEEEE);
      TAO_InputCDR in = b.input();
      CORBA::Any any;
      if (n > e.most) {
        EXPECT_FALSE(in >> any);
        continue;
      }
      ASSERT_TRUE(in >> any);
      EXPECT_EQ(in.length(), 2048u);
      // What the Any writes reads back whole and writes the same again.
      TAO_OutputCDR first;
      ASSERT_TRUE(first << any);
      const CORBA::Any received = through_wire(any);
      TAO_OutputCDR second;
      ASSERT_TRUE(second << received);
      EXPECT_EQ(flat(first), flat(second));
    }
}

// Elements that take no bytes cost steps all the same: the Anys read from one
// stream share one budget of them, so that a message of many such Anys
// cannot take time out of proportion to its bytes.
TEST(Any, AnysOfOneStreamShareTheStepsOfElementsThatTakeNoBytes) {
  constexpr int anys = 32;
  test::Cdr_Bytes b;
  for (int i = 0; i < anys; ++i) {
    b.ulong(CORBA::tk_sequence);
    const size_t at = b.open();
    b.ulong(CORBA::tk_null).ulong(0);
    b.close(at);
    b.ulong(1u << 16);
  }
  TAO_InputCDR in = b.input();
  int taken = 0;
  for (CORBA::Any any; taken < anys && in >> any;) ++taken;
  EXPECT_EQ(taken, 16);
}

// The ids that the kept copy gives exceptions sent without them are bounded
// by what the peer sent, however long the id and however many the elements.
TEST(Any, IdsGivenToExceptionsAreBoundedByWhatWasSent) {
  const std::string id = "IDL:sample/" + std::string(1000, 'x') + ":1.0";
  const struct {
    CORBA::ULong n;
    bool taken;
  } cases[] = {{4, true}, {1u << 16, false}};
  for (const auto &c : cases) {
    test::Cdr_Bytes b;
    b.ulong(CORBA::tk_sequence);
    const size_t at = b.open();
    b.ulong(CORBA::tk_except);
    const size_t except = b.open();
    b.string(id.c_str()).string("Long").ulong(0);
    b.close(except);
    b.ulong(0);
    b.close(at);
    b.ulong(c.n);
    TAO_InputCDR in = b.input();
    CORBA::Any any;
    EXPECT_EQ(static_cast<bool>(in >> any), c.taken) << c.n;
  }
}

// A sequence of records of many members that take no bytes and an octet
// that does: walking it takes many steps a byte. Whether it is taken does
// not depend on what follows it in the stream.
TEST(Any, StepsAreBoundedByTheValuesOwnBytes) {
  constexpr CORBA::ULong members = 1000, elements = 1000;
  bool taken[2] = {};
  for (int trailing = 0; trailing < 2; ++trailing) {
    test::Cdr_Bytes b;
    b.ulong(CORBA::tk_sequence);
    const size_t at = b.open();
    b.ulong(CORBA::tk_struct);
    const size_t record = b.open();
    b.string("IDL:sample/Sparse:1.0").string("Sparse").ulong(members + 1);
    for (CORBA::ULong i = 0; i < members; ++i) b.string("").ulong(CORBA::tk_void);
    b.string("o").ulong(CORBA::tk_octet);
    b.close(record);
    b.ulong(0);
    b.close(at);
    b.ulong(elements);
    for (CORBA::ULong i = 0; i < elements; ++i) b.octet(1);
    if (trailing == 1)
      for (int i = 0; i < (1 << 20); ++i) b.octet(0);
    TAO_InputCDR in = b.input();
    CORBA::Any any;
    taken[trailing] = static_cast<bool>(in >> any);
  }
  EXPECT_EQ(taken[0], taken[1]);
}

TEST(Any, ExtractionRefusesATypeCodeThatEncodesOtherMembersUnderTheSameId) {
  // sample::Item's id, with a third member the type does not have.
  test::Cdr_Bytes b;
  b.ulong(15);  // tk_struct
  const size_t at = b.open();
  b.string("IDL:sample/Item:1.0").string("Item").ulong(3);
  b.string("n").ulong(CORBA::tk_long).string("label").ulong(CORBA::tk_string).ulong(0);
  b.string("extra").ulong(CORBA::tk_long);
  b.close(at);
  b.ulong(1).string("x").ulong(5);
  TAO_InputCDR in = b.input();
  CORBA::Any any;
  ASSERT_TRUE(in >> any);
  const sample::Item *item = nullptr;
  EXPECT_FALSE(
      Item_Holder::extract(any, sample::Item::_tao_any_destructor, sample::_tc_Item, item));
  // The Any still holds the value it read, and writes all of it.
  through_wire(any);
}

// An Any takes a string value only when the stream's own string reader would
// take it (the Any passes over strings without decoding them).
// The little-endian value of a GIOP 1.2 wide string of these UTF-16 units,
// marked little-endian, or unmarked (big-endian); `at` units of 'a' first.
std::vector<uint8_t> wide_value(size_t at, std::vector<uint16_t> units, bool marked) {
  units.insert(units.begin(), at, 'a');
  std::vector<uint8_t> v;
  const uint32_t count = static_cast<uint32_t>(2 * (units.size() + (marked ? 1 : 0)));
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(count >> (8 * i)));
  if (marked) units.insert(units.begin(), 0xFEFF);
  for (uint16_t u : units) {
    v.push_back(static_cast<uint8_t>(marked ? u : u >> 8));
    v.push_back(static_cast<uint8_t>(marked ? u >> 8 : u));
  }
  return v;
}

TEST(Any, StringsAreCheckedAsTheirReaderChecksThem) {
  struct Case {
    const char *what;
    CORBA::TCKind kind;
    CORBA::Octet minor;  // GIOP 1.minor
    CORBA::ULong bound;
    std::vector<uint8_t> value;  // little-endian
    bool taken;
  };
  const Case cases[] = {
      {"string", CORBA::tk_string, 2, 0, {4, 0, 0, 0, 'a', 'b', 'c', 0}, true},
      {"string of count 0", CORBA::tk_string, 2, 0, {0, 0, 0, 0}, true},
      {"string without its NUL", CORBA::tk_string, 2, 0, {3, 0, 0, 0, 'a', 'b', 'c'}, false},
      {"string beyond the bytes", CORBA::tk_string, 2, 0, {9, 0, 0, 0, 'a', 0}, false},
      {"string ending early, within its bound",
       CORBA::tk_string,
       2,
       1,
       {4, 0, 0, 0, 'a', 0, 'c', 0},
       true},
      {"string over its bound", CORBA::tk_string, 2, 2, {4, 0, 0, 0, 'a', 'b', 'c', 0}, false},
      {"wide string, marked little-endian",
       CORBA::tk_wstring,
       2,
       0,
       {6, 0, 0, 0, 0xFF, 0xFE, 'a', 0, 'b', 0},
       true},
      {"wide string, unmarked", CORBA::tk_wstring, 2, 0, {4, 0, 0, 0, 0, 'a', 0, 'b'}, true},
      {"wide string, odd count", CORBA::tk_wstring, 2, 0, {3, 0, 0, 0, 0, 'a', 0}, false},
      {"wide string, lone surrogate",
       CORBA::tk_wstring,
       2,
       0,
       {4, 0, 0, 0, 0xFF, 0xFE, 0, 0xD8},
       false},
      {"wide string, NUL inside",
       CORBA::tk_wstring,
       2,
       0,
       {6, 0, 0, 0, 0xFF, 0xFE, 'a', 0, 0, 0},
       false},
      {"wide string, unmarked pair",
       CORBA::tk_wstring,
       2,
       0,
       {4, 0, 0, 0, 0xD8, 0x3D, 0xDE, 0},
       true},
      {"wide string, two high surrogates and a low",
       CORBA::tk_wstring,
       2,
       0,
       {8, 0, 0, 0, 0xFF, 0xFE, 0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE},
       false},
      {"wide string, low surrogate first",
       CORBA::tk_wstring,
       2,
       0,
       {6, 0, 0, 0, 0xFF, 0xFE, 0x00, 0xDE, 0x3D, 0xD8},
       false},
      {"wide string, one pair within bound 1",
       CORBA::tk_wstring,
       2,
       1,
       {6, 0, 0, 0, 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE},
       true},
      {"wide string over its bound",
       CORBA::tk_wstring,
       2,
       1,
       {6, 0, 0, 0, 0xFF, 0xFE, 'a', 0, 'b', 0},
       false},
      // Long strings are checked several units at a time.
      {"long wide string, a pair across units 7 and 8", CORBA::tk_wstring, 2, 0,
       wide_value(7, {0xD834, 0xDD1E, 'b', 'c', 'd'}, true), true},
      {"long unmarked wide string, a pair across units 7 and 8", CORBA::tk_wstring, 2, 0,
       wide_value(7, {0xD834, 0xDD1E, 'b', 'c', 'd'}, false), true},
      {"long wide string, NUL inside", CORBA::tk_wstring, 2, 0,
       wide_value(3, {0, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, true), false},
      {"long wide string, high surrogate before a letter", CORBA::tk_wstring, 2, 0,
       wide_value(7, {0xD834, 'b', 'c', 'd', 'e'}, true), false},
      {"long wide string, low surrogate after a letter", CORBA::tk_wstring, 2, 0,
       wide_value(8, {0xDD1E, 'b', 'c', 'd'}, true), false},
      {"long wide string ending in a high surrogate", CORBA::tk_wstring, 2, 0,
       wide_value(15, {0xD834}, true), false},
      // Short ones four units at a time.
      {"wide string of seven, a pair before four letters", CORBA::tk_wstring, 2, 0,
       wide_value(1, {0xD834, 0xDD1E, 'b', 'c', 'd', 'e'}, true), true},
      {"unmarked wide string of seven, a pair before four letters", CORBA::tk_wstring, 2, 0,
       wide_value(1, {0xD834, 0xDD1E, 'b', 'c', 'd', 'e'}, false), true},
      {"wide string of five, NUL inside", CORBA::tk_wstring, 2, 0,
       wide_value(2, {'b', 0, 'c'}, true), false},
      {"wide string of seven ending in a low surrogate", CORBA::tk_wstring, 2, 0,
       wide_value(4, {'b', 'c', 0xDD1E}, true), false},
      {"GIOP 1.0 long wide string, a pair across units 7 and 8",
       CORBA::tk_wstring,
       0,
       0,
       {12,  0, 0,   0, 'a',  0,    'a',  0,    'a', 0, 'a', 0, 'a', 0,
        'a', 0, 'a', 0, 0x34, 0xD8, 0x1E, 0xDD, 'b', 0, 'c', 0, 0,   0},
       true},
      {"GIOP 1.0 wide string", CORBA::tk_wstring, 0, 0, {3, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}, true},
      {"GIOP 1.0 wide string of count 0", CORBA::tk_wstring, 0, 0, {0, 0, 0, 0}, true},
      {"GIOP 1.0 wide string without its NUL",
       CORBA::tk_wstring,
       0,
       0,
       {2, 0, 0, 0, 'a', 0, 'b', 0},
       false},
      {"GIOP 1.0 wide string beyond the bytes",
       CORBA::tk_wstring,
       0,
       0,
       {9, 0, 0, 0, 'a', 0},
       false},
  };
  for (const Case &c : cases) {
    // The reader alone, on the value.
    test::Cdr_Bytes value(false);
    for (uint8_t v : c.value) value.octet(v);
    TAO_InputCDR alone = value.input();
    alone.set_version(1, c.minor);
    bool read = false;
    if (c.kind == CORBA::tk_string) {
      CORBA::String_var s;
      read = alone.read_string(s.out()) && (c.bound == 0 || std::strlen(s.in()) <= c.bound);
    } else {
      CORBA::WString_var s;
      read = alone.read_wstring(s.out()) && (c.bound == 0 || std::wcslen(s.in()) <= c.bound);
    }
    EXPECT_EQ(read, c.taken) << c.what;

    test::Cdr_Bytes b(false);
    b.ulong(c.kind).ulong(c.bound);
    for (uint8_t v : c.value) b.octet(v);
    TAO_InputCDR in = b.input();
    in.set_version(1, c.minor);
    CORBA::Any any;
    EXPECT_EQ(static_cast<bool>(in >> any), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(in.length(), alone.length()) << c.what;
    }
  }
}

// A sequence of structures of every kind of member that the walk passes over
// without decoding: a long behind an alias, a bounded string, a wide string,
// a bounded octet sequence, and a nested structure of long long, short and
// boolean. Long sequences are walked by another route than short ones.
struct Record_Case {
  const char *what;
  const char *label;
  std::vector<uint8_t> wide;  // little-endian count and units
  uint32_t key_count;
  bool taken;
};

void record_seq_typecode(test::Cdr_Bytes &b) {
  b.ulong(CORBA::tk_sequence);
  const size_t seq = b.open();
  b.ulong(CORBA::tk_struct);
  const size_t rec = b.open();
  b.string("IDL:sample/Record:1.0").string("Record").ulong(5).string("n");
  b.ulong(CORBA::tk_alias);
  const size_t count = b.open();
  b.string("IDL:sample/Count:1.0").string("Count").ulong(CORBA::tk_long);
  b.close(count);
  b.string("label").ulong(CORBA::tk_string).ulong(3);
  b.string("w").ulong(CORBA::tk_wstring).ulong(0);
  b.string("key").ulong(CORBA::tk_sequence);
  const size_t key = b.open();
  b.ulong(CORBA::tk_octet).ulong(2);
  b.close(key);
  b.string("inner").ulong(CORBA::tk_struct);
  const size_t inner = b.open();
  b.string("IDL:sample/Inner:1.0").string("Inner").ulong(3);
  b.string("ll").ulong(CORBA::tk_longlong).string("s").ulong(CORBA::tk_short);
  b.string("b").ulong(CORBA::tk_boolean);
  b.close(inner);
  b.close(rec);
  b.ulong(0);
  b.close(seq);
}

void write_record(test::Cdr_Bytes &b, uint32_t n, const char *label,
                  const std::vector<uint8_t> &wide, uint32_t key_count) {
  b.ulong(n).string(label);
  while (b.size() % 4 != 0) b.octet(0);
  for (uint8_t v : wide) b.octet(v);
  b.ulong(key_count);
  for (uint32_t i = 0; i < key_count; ++i) b.octet(static_cast<uint8_t>(i));
  while (b.size() % 8 != 0) b.octet(0);
  for (int i = 0; i < 8; ++i) b.octet(static_cast<uint8_t>(n + i));
  while (b.size() % 2 != 0) b.octet(0);
  b.octet(7).octet(0).octet(1);
}

TEST(Any, SequencesOfStructuresAreCheckedAlikeShortOrLong) {
  const std::vector<uint8_t> ab = {6, 0, 0, 0, 0xFF, 0xFE, 'a', 0, 'b', 0};
  const Record_Case cases[] = {
      {"well formed", "abc", ab, 2, true},
      {"a wide string holding a pair", "", wide_value(7, {0xD834, 0xDD1E}, true), 0, true},
      {"a string over its bound", "abcd", ab, 2, false},
      {"an octet sequence over its bound", "abc", ab, 3, false},
      {"a wide string with a lone surrogate", "abc", {4, 0, 0, 0, 0xFF, 0xFE, 0, 0xD8}, 1, false},
      {"a wide string of odd count", "abc", {3, 0, 0, 0, 0xFF, 0xFE, 'a'}, 1, false},
  };
  for (const Record_Case &c : cases) {
    for (uint32_t elements : {1u, 9u}) {
      // The case's member values are in the last element.
      test::Cdr_Bytes b;
      record_seq_typecode(b);
      b.ulong(elements);
      for (uint32_t i = 1; i < elements; ++i) write_record(b, i, "xy", ab, 1);
      write_record(b, elements, c.label, c.wide, c.key_count);
      const std::string what = std::string(c.what) + ", " + std::to_string(elements);
      TAO_InputCDR whole = b.input();
      whole.set_version(1, 2);
      CORBA::Any any;
      any <<= CORBA::Long(1);
      const TAO::Any_Impl *before = any.impl();
      ASSERT_EQ(static_cast<bool>(whole >> any), c.taken) << what;
      if (!c.taken) {
        EXPECT_EQ(any.impl(), before) << what;
        continue;
      }
      EXPECT_EQ(whole.length(), 0u) << what;
      // Cut anywhere, the value is refused.
      for (size_t n = 0; n < b.size(); ++n) {
        TAO_InputCDR in = b.input(n);
        in.set_version(1, 2);
        CORBA::Any cut;
        EXPECT_FALSE(in >> cut) << what << ", cut at " << n;
      }
    }
  }
}

TEST(Any, LongSequencesOfWideStructuresAreRead) {
  // More members than a structure can have to be walked by a list of steps.
  constexpr uint32_t members = 40, elements = 9;
  test::Cdr_Bytes b;
  b.ulong(CORBA::tk_sequence);
  const size_t seq = b.open();
  b.ulong(CORBA::tk_struct);
  const size_t wide = b.open();
  b.string("IDL:sample/Wide:1.0").string("Wide").ulong(members);
  for (uint32_t i = 0; i < members; ++i) b.string("m").ulong(CORBA::tk_long);
  b.close(wide);
  b.ulong(0);
  b.close(seq);
  b.ulong(elements);
  for (uint32_t i = 0; i < members * elements; ++i) b.ulong(i);
  TAO_InputCDR in = b.input();
  CORBA::Any any;
  ASSERT_TRUE(in >> any);
  EXPECT_EQ(in.length(), 0u);
  TAO_InputCDR cut = b.input(b.size() - 1);
  EXPECT_FALSE(cut >> any);
}

// A structure whose members take no bytes, counting how often the walk asks
// for a member's type.
class Counting_Struct : public sample::Struct_TC {
 public:
  Counting_Struct(const sample::Field *fields, CORBA::ULong n)
      : sample::Struct_TC(CORBA::tk_struct, "IDL:sample/Voids:1.0", "Voids", fields, n) {}
  CORBA::TypeCode_ptr member_type_i(CORBA::ULong i) const override {
    ++reads;
    return sample::Struct_TC::member_type_i(i);
  }
  mutable size_t reads = 0;
};

TEST(Any, EmptySequencesCostNoWalkOverTheirElementType) {
  // A sequence of many empty sequences of a wide structure, then one that
  // holds an element: the work is the one element's, not the structure's
  // width again for every empty sequence.
  constexpr CORBA::ULong members = 1000, empty = 1000;
  const std::vector<sample::Field> fields(members, sample::Field{"", &CORBA::_tc_void});
  Counting_Struct voids(fields.data(), members);
  CORBA::TypeCode_ptr const voids_tc = &voids;
  sample::Sequence_TC inner(CORBA::tk_sequence, &voids_tc, 0);
  CORBA::TypeCode_ptr const inner_tc = &inner;
  sample::Sequence_TC outer(CORBA::tk_sequence, &inner_tc, 0);

  test::Cdr_Bytes b;
  b.ulong(empty + 1);
  for (CORBA::ULong i = 0; i < empty; ++i) b.ulong(0);
  b.ulong(1);
  TAO_InputCDR in = b.input();
  TAO::Unknown_IDL_Type *value = new TAO::Unknown_IDL_Type(&outer, in);
  value->_remove_ref();
  EXPECT_EQ(in.length(), 0u);
  EXPECT_LE(voids.reads, 4 * members);
}

TEST(Any, RejectsEveryTruncation) {
  test::Cdr_Bytes b;
  item_seq_typecode(b);
  b.ulong(2).ulong(1).string("one").ulong(2).string("two");
  {
    TAO_InputCDR in = b.input();
    CORBA::Any whole;
    ASSERT_TRUE(in >> whole);
  }
  for (size_t n = 0; n < b.size(); ++n) {
    TAO_InputCDR in = b.input(n);
    CORBA::Any any;
    EXPECT_FALSE(in >> any) << n;
    EXPECT_EQ(any.impl(), nullptr) << n;
  }
}

}  // namespace
