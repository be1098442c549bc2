// The wire form of data-model values whose layout is easy to get wrong:
// nested and empty sequences, fixed-length records, records of the same form
// under different names, and the parameter list that ends the event records.
#include <gtest/gtest.h>

#include <functional>

#include "support/wire.h"

using namespace wire;
using namespace zOLTsm;

namespace {

// Callers name both types. S cannot be deduced from the arguments, and nested braces such as {{1,
// 2}, {3, 4}} have no type from which E could be.
template <class S, class E>
S seq_of(std::initializer_list<E> elements) {
  S s(static_cast<CORBA::ULong>(elements.size()));
  // The constructor argument sets the capacity alone. The length must be set before the loop,
  // since indexing is valid just below it. An empty list gives length 0 and the loop does not run.
  s.length(static_cast<CORBA::ULong>(elements.size()));
  CORBA::ULong i = 0;
  for (const E &e : elements) s[i++] = e;
  return s;
}

// T has to be named by the caller because a lambda is not itself a std::function, so T cannot be
// deduced from it.
template <class T>
std::function<bool(TAO_OutputCDR &)> writes(std::function<T()> make) {
  // make is captured by copy because the parameter is gone when the test calls the result. The
  // value is built anew at each call and lives until the insertion has finished.
  return [make](TAO_OutputCDR &cdr) { return cdr << make(); };
}

struct Encoding {
  const char *what;
  std::function<bool(TAO_OutputCDR &)> write;
  Bytes expected;
};

class ModelEncoding : public ::testing::TestWithParam<Encoding> {};

TEST_P(ModelEncoding, WritesExactlyTheseBytes) {
  // The tests are named by index, so the trace supplies the readable description when one fails.
  SCOPED_TRACE(GetParam().what);
  Output out;
  ASSERT_TRUE(GetParam().write(out.cdr()));
  EXPECT_EQ(out.bytes(), GetParam().expected);
}

// Date and Time are both three 16-bit numbers, so the same six bytes are expected of both: the
// type's name leaves no mark on the wire.
const Bytes date_or_time = bytes({{1, 0, 2, 0, 3, 0}});
// A count of 2, then 1 and -1. It serves SMIDSeq and longSeq alike, as an alias for the element
// type adds nothing to the encoding.
const Bytes one_and_minus_one = u32(2) + u32(1) + u32(0xFFFFFFFF);

INSTANTIATE_TEST_SUITE_P(
    Model, ModelEncoding,
    ::testing::Values(
        Encoding{"AccessBitSeq {[], [5, 6]}", writes<AccessBitSeq>([] {
                   // The empty inner sequence still writes its own zero count, between the outer
                   // count of 2 and the second sequence's count.
                   return seq_of<AccessBitSeq, longSeq>(
                       {longSeq(), seq_of<longSeq, CORBA::Long>({5, 6})});
                 }),
                 u32(2) + u32(0) + u32(2) + u32(5) + u32(6)},
        Encoding{"OPList {[1, 2], []}", writes<OPList>([] {
                   OPList l;
                   // The second sequence is left at its default and must still appear as the final
                   // zero count.
                   l.OPSeq = seq_of<SMIDSeq, SMID>({1, 2});
                   return l;
                 }),
                 u32(2) + u32(1) + u32(2) + u32(0)},
        Encoding{
            "SingleDevSetMOOprSetRelSeq {(1, 2), (3, 4)}", writes<SingleDevSetMOOprSetRelSeq>([] {
              // The records follow each other with no separator or count of their own: 1, 2, 3, 4
              // after the outer count.
              return seq_of<SingleDevSetMOOprSetRelSeq, SingleDevSetMOOprSetRel>({{1, 2}, {3, 4}});
            }),
            u32(2) + u32(1) + u32(2) + u32(3) + u32(4)},
        Encoding{"GroupDevOprAcc {7, empty}", writes<GroupDevOprAcc>([] {
                   GroupDevOprAcc g;
                   // Nothing but the ID is set, so the three zero counts come from
                   // default-constructed sequences.
                   g.groupID = 7;
                   return g;
                 }),
                 u32(7) + u32(0) + u32(0) + u32(0)},
        Encoding{"FullDate 2013-05-17 10:20:30", writes<FullDate>([] {
                   // The inner braces fill the date, then the time. The six 16-bit numbers take 12
                   // bytes without padding, and 2013 is 0x07DD, written DD 07.
                   return FullDate{{2013, 5, 17}, {10, 20, 30}};
                 }),
                 bytes({{0xDD, 0x07, 5, 0, 17, 0, 10, 0, 20, 0, 30, 0}})},
        Encoding{"Date {1, 2, 3}", writes<Date>([] {
                   return Date{1, 2, 3};
                 }),
                 date_or_time},
        Encoding{"Time {1, 2, 3}", writes<Time>([] {
                   return Time{1, 2, 3};
                 }),
                 date_or_time},
        Encoding{"SMIDSeq {1, -1}", writes<SMIDSeq>([] {
                   return seq_of<SMIDSeq, SMID>({1, -1});
                 }),
                 one_and_minus_one},
        Encoding{"longSeq {1, -1}", writes<longSeq>([] {
                   return seq_of<longSeq, CORBA::Long>({1, -1});
                 }),
                 one_and_minus_one},
        Encoding{"LogoutEventInfo with one parameter", writes<LogoutEventInfo>([] {
                   LogoutEventInfo e;
                   e.exeUser.userid = 1;
                   e.exeUser.user = L"a";
                   e.logoutUser.userid = 2;
                   e.logoutUser.user = L"b";
                   e.sessionID = 3;
                   // A negative time shows that the sign is kept: -4 is FC FF FF FF on the wire.
                   e.logoutTime = -4;
                   zOLTcommon::Param p;
                   p.name = "k";
                   p.value = "v";
                   // The parameter's name "k" takes 2 bytes with its terminating zero, so two
                   // bytes of padding precede the length of the value. No padding follows the
                   // value, which ends the record.
                   e.params = seq_of<zOLTcommon::ParamList, zOLTcommon::Param>({p});
                   return e;
                 }),
                 u32(1) + wide("a") + u32(2) + wide("b") + u32(3) + u32(0xFFFFFFFC) + u32(1) +
                     bytes({{2, 0, 0, 0}, "k", {0}, {0, 0}, {2, 0, 0, 0}, "v", {0}})}),
    [](const ::testing::TestParamInfo<Encoding> &info) { return std::to_string(info.index); });

// An enumeration value beyond the last enumerator travels as it is.
TEST(ModelEnumerations, OutOfRangeValuesAreKept) {
  SecurityObject o;
  o.classType = static_cast<SecurityObjectType>(5);
  o.attachDomainFlag = false;
  Output out;
  ASSERT_TRUE(out.cdr() << o);
  const Bytes encoded = out.bytes();
  // classType is the first member, so the first four bytes show what was written independently of
  // the decoder.
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 4), u32(5));
  SecurityObject back;
  Input in(encoded);
  // Decoding has to succeed too: the reader stores the number without checking it against the
  // enumerators.
  ASSERT_TRUE(in.cdr() >> back);
  EXPECT_EQ(back.classType, 5u);
}

}  // namespace
