// Unbounded sequences: state, length growth and shrink, copies, orphaning,
// replace, string buffers and element proxies, the octet message-block form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "broker/corba.h"

namespace {

// Drives the unbounded sequence templates through their public operations and compares maximum,
// length, release flag, buffer pointer and slot contents with expected values. Typed tests run one
// body over numbers, strings and structures: Kind writes an element, show renders it, and filled
// gives the text to expect. Table-driven tests apply a lambda to a sequence, or build one in it,
// and check the state that results. A buffer passed with release false stays the test's own, so a
// test that allocated one also frees it. The octet tests follow ownership through the reference
// count of a shared data block.
typedef TAO::unbounded_value_sequence<CORBA::Long> LongSeq;
typedef TAO::unbounded_string_sequence StringSeq;
typedef TAO::unbounded_value_sequence<CORBA::Octet> OctetSeq;

// A structure with a string and a sequence member, as the module's are.
struct Item {
  TAO::String_Manager name;
  LongSeq inner;
};
typedef TAO::unbounded_value_sequence<Item> ItemSeq;

// Counts live instances, to see when a buffer is released.
struct Tracked {
  // Shared by the whole process, so a test sets it to 0 before counting. Both constructors add
  // one, which makes element copies visible as well as plain allocation.
  static int live;
  Tracked() { ++live; }
  Tracked(const Tracked &) { ++live; }
  // Assignment overwrites an instance that already exists, so the count stays as it is.
  Tracked &operator=(const Tracked &) = default;
  ~Tracked() { --live; }
};
int Tracked::live = 0;
typedef TAO::unbounded_value_sequence<Tracked> TrackedSeq;

// How each element kind is written and shown. reset is how a reset slot
// shows; fresh is how a slot straight from allocbuf shows (empty when unset).
std::string show(CORBA::Long v) { return std::to_string(v); }
// Keeps a null slot distinguishable from an empty string; building a std::string from null would
// be undefined.
std::string show(const char *s) { return s == nullptr ? "<null>" : s; }
std::string show(const Item &i) {
  // Numbers follow each other without a separator, which is enough because the tests store at most
  // one: an item set to 10 shows as "10[10]", a default one as "[]".
  std::string s = show(i.name.in()) + "[";
  for (CORBA::ULong k = 0; k < i.inner.length(); ++k) s += show(i.inner[k]);
  return s + "]";
}

// Has no general definition, so a typed test over a sequence type without a specialization does
// not compile.
template <typename Seq>
struct Kind;
template <>
struct Kind<LongSeq> {
  static void set(LongSeq &s, CORBA::ULong i, int v) { s[i] = v; }
  static constexpr const char *reset = "0";
  static constexpr const char *fresh = "";
};
template <>
struct Kind<StringSeq> {
  // c_str() yields a const pointer, so the element stores its own copy; the temporary string is
  // gone after this statement.
  static void set(StringSeq &s, CORBA::ULong i, int v) { s[i] = std::to_string(v).c_str(); }
  static constexpr const char *reset = "";
  static constexpr const char *fresh = "";
};
template <>
struct Kind<ItemSeq> {
  static void set(ItemSeq &s, CORBA::ULong i, int v) {
    // The same value goes into both members, so a copy that loses the name or shares the inner
    // sequence shows up in the rendering.
    s[i].name = std::to_string(v).c_str();
    s[i].inner.length(1);
    s[i].inner[0] = v;
  }
  static constexpr const char *reset = "[]";
  static constexpr const char *fresh = "[]";
};

// The expected rendering of element v of a filled sequence.
template <typename Seq>
std::string filled(int v) {
  // Goes through a real element, so the text has the format of the kind: 10 gives "10" for numbers
  // and strings but "10[10]" for items.
  Seq one(1);
  one.length(1);
  Kind<Seq>::set(one, 0, v);
  return show(one[0]);
}

template <typename Seq>
void fill(Seq &s, CORBA::ULong n, int base = 10) {
  // Leaves the length alone, so it must already be at least n. With the default base, three
  // elements become 10, 11 and 12, all different, so a shifted or swapped slot is noticed.
  for (CORBA::ULong i = 0; i < n; ++i) Kind<Seq>::set(s, i, base + static_cast<int>(i));
}

// Every slot up to the maximum, in the buffer the sequence holds now.
template <typename Seq>
std::vector<std::string> slots(const Seq &s) {
  std::vector<std::string> v;
  // Reads through the raw pointer because slots between length and maximum are wanted too. Those
  // must have been written or reset before, since a number straight from allocbuf has no defined
  // value to compare.
  const auto *buffer = s.get_buffer();
  for (CORBA::ULong i = 0; i < s.maximum(); ++i) v.push_back(show(buffer[i]));
  return v;
}

template <typename Seq>
class SequenceKinds : public ::testing::Test {};
typedef ::testing::Types<LongSeq, StringSeq, ItemSeq> AllKinds;
TYPED_TEST_SUITE(SequenceKinds, AllKinds);

// Length changes of owning and referring sequences. A referring sequence
// refers to a filled buffer of 5 slots of its own kind.
TYPED_TEST(SequenceKinds, LengthGrowthAndShrink) {
  typedef TypeParam Seq;
  const std::string r = Kind<Seq>::reset;
  const std::string f10 = filled<Seq>(10), f11 = filled<Seq>(11), f12 = filled<Seq>(12),
                    f13 = filled<Seq>(13), f14 = filled<Seq>(14);
  struct Case {
    const char *name;
    bool referring;
    std::vector<CORBA::ULong> lengths;  // set one after the other, from length 5
    CORBA::ULong maximum;
    CORBA::Boolean release;
    std::vector<std::string> slots;
  };
  // In the first case, length 2 keeps 10 and 11, and going back to 5 must show three reset slots,
  // not 12 to 14. The same steps on a referring sequence leave all five values, which belong to
  // someone else. In the last case only 10 survives length 1, so the new buffer of 6 holds it and
  // five reset slots.
  const Case cases[] = {
      {"owning shrink, regrow: dropped slots reset", false, {2, 5}, 5, true, {f10, f11, r, r, r}},
      {"owning grow past maximum: exactly n", false, {7}, 7, true, {f10, f11, f12, f13, f14, r, r}},
      {"referring shrink keeps values", true, {2, 5}, 5, false, {f10, f11, f12, f13, f14}},
      {"referring grow past maximum owns a copy", true, {6}, 6, true, {f10, f11, f12, f13, f14, r}},
      {"shrink then grow past maximum", false, {1, 6}, 6, true, {f10, r, r, r, r, r}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Null string slots matter here: a store through a referring sequence does not free the old
    // string, so the empty strings that allocbuf puts in would leak. The pointer also tells the
    // two kinds of case apart further down.
    typename Seq::value_type *foreign = c.referring ? Seq::allocbuf_null(5) : nullptr;
    Seq s;
    if (foreign != nullptr) {
      // A temporary referring sequence lends its element access for filling the raw buffer. With
      // release false its end leaves the buffer intact for s.
      Seq filler(5, 5, foreign, false);
      fill(filler, 5);
      s.replace(5, 5, foreign, false);
    } else {
      s.length(5);
      fill(s, 5);
    }
    // Applied in order, because what an earlier shrink dropped decides what a later growth may
    // show.
    for (CORBA::ULong n : c.lengths) s.length(n);
    EXPECT_EQ(s.length(), c.lengths.back());
    EXPECT_EQ(s.maximum(), c.maximum);
    EXPECT_EQ(s.release(), c.release);
    EXPECT_EQ(slots(s), c.slots);
    if (foreign != nullptr) {
      // Leaving the foreign buffer copies values but moves strings, whose
      // slots there are left null.
      const bool moved = s.get_buffer() != foreign && std::is_same<Seq, StringSeq>::value;
      for (CORBA::ULong i = 0; i < 5; ++i)
        EXPECT_EQ(show(foreign[i]), moved ? "<null>" : filled<Seq>(10 + static_cast<int>(i)));
      // In some cases s still points here when it goes out of scope; its release flag is false
      // then, so its destructor does not touch the freed buffer.
      Seq::freebuf(foreign);
    }
  }
}

TYPED_TEST(SequenceKinds, AllocationLeavesSlotsAsAllocated) {
  typedef TypeParam Seq;
  Seq s(10);
  // Growing from 0 to 3 stays within the 10 slots allocated by the constructor, so the maximum
  // must not drop to 3.
  s.length(3);
  EXPECT_EQ(s.maximum(), 10u);
  EXPECT_TRUE(s.release());
  if (!std::is_same<Seq, LongSeq>::value) {  // numbers are left unset
    for (CORBA::ULong i = 0; i < 3; ++i) EXPECT_EQ(show(s[i]), Kind<Seq>::fresh);
  }
}

TYPED_TEST(SequenceKinds, CopyKeepsMaximumAndResetsTheRest) {
  typedef TypeParam Seq;
  const std::string r = Kind<Seq>::reset;
  for (bool referring : {false, true}) {
    SCOPED_TRACE(referring ? "referring source" : "owning source");
    typename Seq::value_type *buffer = Seq::allocbuf_null(8);  // filled below
    // The last argument decides who frees the buffer: the source itself when owning, the freebuf
    // at the end of the loop body when referring.
    Seq source(8, 0, buffer, !referring);
    source.length(3);
    fill(source, 3);
    Seq copy(source);
    EXPECT_EQ(copy.maximum(), 8u);
    EXPECT_EQ(copy.length(), 3u);
    EXPECT_TRUE(copy.release());
    EXPECT_NE(copy.get_buffer(), source.get_buffer());
    // Three values, then reset slots up to the maximum of 8. Numbers beyond the length were never
    // written in the source, yet must read as 0 in the copy.
    const std::vector<std::string> expected = {
        filled<Seq>(10), filled<Seq>(11), filled<Seq>(12), r, r, r, r, r};
    EXPECT_EQ(slots(copy), expected);
    Kind<Seq>::set(copy, 0, 99);  // deep: the source keeps its value
    EXPECT_EQ(show(source[0]), filled<Seq>(10));
    if (referring) Seq::freebuf(buffer);
  }
}

TYPED_TEST(SequenceKinds, AssignmentCopiesAndSurvivesSelfAssignment) {
  typedef TypeParam Seq;
  Seq source(4);
  source.length(2);
  fill(source, 2);
  typename Seq::value_type *foreign = Seq::allocbuf(2);
  // Starts as a referring sequence with maximum 2, so the assignment has to change all of its
  // state: own buffer, release true, and the maximum of the source, 4.
  Seq target(2, 2, foreign, false);
  target = source;
  EXPECT_TRUE(target.release());
  EXPECT_EQ(target.maximum(), 4u);
  EXPECT_EQ(show(target[1]), filled<Seq>(11));
  Seq::freebuf(foreign);  // left untouched by the assignment

  Seq &alias = target;
  // An assignment that released the target's buffer before copying would read freed elements here;
  // length and both values have to survive.
  target = alias;
  EXPECT_EQ(target.length(), 2u);
  EXPECT_EQ(show(target[0]), filled<Seq>(10));
  EXPECT_EQ(show(target[1]), filled<Seq>(11));
}

// Sees whether a sequence holds a buffer without making one.
struct Probe : LongSeq {
  using LongSeq::LongSeq;
  // get_buffer would allocate a missing buffer and so change the very state being checked, release
  // flag included; buffer_ptr is read instead.
  bool has_buffer() const { return buffer_ptr() != nullptr; }
};

// Not obtained from allocbuf, so it must never reach freebuf: pass it with release false only.
CORBA::Long foreign_longs[4];

template <typename... Args>
std::unique_ptr<Probe> make(Args... args) {
  // Returning a pointer moves a finished sequence out of the case lambda without copying it. A
  // copy would spoil the state under test, since copying a referring sequence gives an owning one.
  return std::make_unique<Probe>(args...);
}

// Takes a reference so that exactly one copy is made; passing the source through make would copy
// it by value first and test a copy of a copy.
std::unique_ptr<Probe> copy_of(const Probe &from) { return std::make_unique<Probe>(from); }

TEST(SequenceState, ReachedByEachOperation) {
  struct Case {
    const char *name;
    std::function<std::unique_ptr<Probe>()> make;
    CORBA::ULong maximum, length;
    bool buffer;
    CORBA::Boolean release;
  };
  // Maximum and length are recorded independently of the buffer: parts 4, 2 and null report 4 and
  // 2 while no buffer exists. In the same way a maximum of 0 does not rule a buffer out, which is
  // why the buffer has its own column.
  const Case cases[] = {
      {"default", [] { return make(); }, 0, 0, false, false},
      {"from a maximum", [] { return make(10u); }, 10, 0, true, true},
      {"from parts, referring", [] { return make(4u, 2u, foreign_longs, false); }, 4, 2, true,
       false},
      {"from parts, no buffer", [] { return make(4u, 2u, nullptr, false); }, 4, 2, false, false},
      {"from parts, owning", [] { return make(4u, 1u, LongSeq::allocbuf(4), true); }, 4, 1, true,
       true},
      {"length 0 of an empty sequence allocates",
       [] {
         auto s = make();
         s->length(0);
         return s;
       },
       0, 0, true, true},
      {"length of an unallocated sequence allocates the maximum",
       [] {
         auto s = make(4u, 0u, nullptr, false);
         // The missing buffer is made for the recorded maximum, so asking for 2 still leaves a
         // maximum of 4.
         s->length(2);
         return s;
       },
       4, 2, true, true},
      {"copy of a sequence without buffer", [] { return copy_of(Probe(4, 2, nullptr, false)); }, 4,
       2, false, false},
      {"copy of a maximum-0 sequence",
       [] {
         auto from = make();
         // Gives the source an allocated buffer despite its maximum of 0; the copy must
         // nevertheless end up without one.
         from->length(0);
         return copy_of(*from);
       },
       0, 0, false, false},
      {"copy of a referring sequence owns",
       [] { return copy_of(Probe(4, 2, foreign_longs, false)); }, 4, 2, true, true},
      {"orphaned",
       [] {
         auto s = make(3u);
         // Orphaning passes ownership to the caller, so the buffer is freed here and the sequence
         // falls back to the default state.
         LongSeq::freebuf(s->get_buffer(true));
         return s;
       },
       0, 0, false, false},
      {"replace with an owned buffer",
       [] {
         auto s = make(2u, 2u, foreign_longs, false);
         // The old buffer is the static array, which the sequence refers to but must not free when
         // it takes over the new one.
         s->replace(6, 3, LongSeq::allocbuf(6), true);
         return s;
       },
       6, 3, true, true},
      {"replace with a null buffer",
       [] {
         auto s = make();
         s->length(2);
         // The owned buffer from length(2) is released, and the new parts are recorded as given, 5
         // and 1, with no buffer allocated for them.
         s->replace(5, 1, nullptr, false);
         return s;
       },
       5, 1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Probe> s = c.make();
    EXPECT_EQ(s->maximum(), c.maximum);
    EXPECT_EQ(s->length(), c.length);
    EXPECT_EQ(s->has_buffer(), c.buffer);
    EXPECT_EQ(s->release(), c.release);
  }
}

TEST(SequenceState, ConstGetBufferAllocatesOnce) {
  const LongSeq s(4, 0, nullptr, false);
  // Constness does not prevent the allocation: the first call turns a sequence with no buffer and
  // release false into an owning one, and the second call must return the same pointer.
  const CORBA::Long *b = s.get_buffer();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(s.release());
  EXPECT_EQ(s.get_buffer(), b);
  const StringSeq empty;
  // Even a maximum of 0 yields a non-null pointer, so callers of the const form need not treat an
  // empty sequence specially.
  ASSERT_NE(empty.get_buffer(), nullptr);
  EXPECT_TRUE(empty.release());
}

TEST(SequenceGetBuffer, Orphaning) {
  struct Case {
    const char *name;
    std::function<std::unique_ptr<Probe>()> make;
    bool yields;  // a buffer handed over, the sequence left empty
  };
  // The release flag decides, not the presence of a buffer. The default sequence has the flag
  // false and yields nothing, while the last case has it true without a buffer and gets one
  // allocated to hand over.
  const Case cases[] = {
      {"referring", [] { return make(4u, 4u, foreign_longs, false); }, false},
      {"empty", [] { return make(); }, false},
      {"owning",
       [] {
         auto s = make(4u);
         s->length(4);
         return s;
       },
       true},
      {"owning without buffer yet", [] { return make(4u, 0u, nullptr, true); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Probe> s = c.make();
    // Read before the call, because a successful orphaning sets both to 0 and a refused one must
    // leave them as they were.
    const CORBA::ULong maximum = s->maximum(), length = s->length();
    CORBA::Long *b = s->get_buffer(true);
    if (c.yields) {
      EXPECT_NE(b, nullptr);
      EXPECT_EQ(s->maximum(), 0u);
      EXPECT_EQ(s->length(), 0u);
      EXPECT_FALSE(s->release());
      EXPECT_FALSE(s->has_buffer());
      LongSeq::freebuf(b);
    } else {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(s->maximum(), maximum);
      EXPECT_EQ(s->length(), length);
    }
  }
}

TEST(SequenceReplace, ReleasesOnlyAnOwnedBuffer) {
  // The count is static, so it is set to a known start. The inner block ends the life of both
  // sequences before the final check.
  Tracked::live = 0;
  {
    TrackedSeq owning(3);
    // Every slot up to the maximum is constructed at once, although the length is still 0.
    ASSERT_EQ(Tracked::live, 3);
    owning.replace(0, 0, nullptr, false);
    EXPECT_EQ(Tracked::live, 0);

    Tracked *foreign = TrackedSeq::allocbuf(2);
    TrackedSeq referring(2, 2, foreign, false);
    referring.replace(5, 1, TrackedSeq::allocbuf(5), true);
    // Two foreign instances and five new ones. Had replace released the buffer it merely referred
    // to, this would be 5.
    EXPECT_EQ(Tracked::live, 7);
    EXPECT_EQ(referring.maximum(), 5u);
    EXPECT_EQ(referring.length(), 1u);
    EXPECT_TRUE(referring.release());
    TrackedSeq::freebuf(foreign);
    EXPECT_EQ(Tracked::live, 5);

    // Handing the owned buffer back in keeps it alive.
    referring.replace(5, 5, referring.get_buffer(), true);
    // Releasing the old buffer first would bring the count to 0 and leave the sequence pointing at
    // freed memory, so replace has to cope with its own pointer coming back.
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_TRUE(referring.release());
  }
  EXPECT_EQ(Tracked::live, 0);  // the destructor released the owned buffer
}

TEST(SequenceBuffers, FreebufOfNullAndOversizedRequests) {
  LongSeq::freebuf(nullptr);
  StringSeq::freebuf(nullptr);
  // More than 32 bits of bytes is refused before anything is allocated.
  EXPECT_THROW(LongSeq::allocbuf(0x40000000u), std::bad_alloc);
  // Pointers of 8 bytes reach the same limit at 0x20000000 elements.
  EXPECT_THROW(StringSeq::allocbuf(0x20000000u), std::bad_alloc);
  // The block has one slot more than requested, and adding 1 to this count wraps to 0 in 32 bits,
  // so a size computed that way would look tiny.
  EXPECT_THROW(StringSeq::allocbuf_null(0xFFFFFFFFu), std::bad_alloc);

  LongSeq s(2);
  s.length(2);
  s[1] = 7;
  // The refusal has to come before the old buffer, maximum or length is changed; the three checks
  // below would catch a growth that stopped halfway.
  EXPECT_THROW(s.length(0x40000000u), std::bad_alloc);  // and the sequence is unchanged
  EXPECT_EQ(s.maximum(), 2u);
  EXPECT_EQ(s.length(), 2u);
  EXPECT_EQ(s[1], 7);
}

TEST(StringBuffers, LayoutAndRelease) {
  char **b = StringSeq::allocbuf(3);
  // The slot before the first element records the end of the block.
  EXPECT_EQ(reinterpret_cast<char **>(b[-1]), b + 3);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(b[i], "");
  // Raw slots have no element proxy to free the old string, so it is freed by hand before the slot
  // is overwritten.
  CORBA::string_free(b[1]);
  b[1] = nullptr;  // null slots are allowed
  CORBA::string_free(b[2]);
  // The buffer owns what its slots point to, so a heap copy is needed; a literal must not be
  // stored.
  b[2] = CORBA::string_dup("x");
  StringSeq::freebuf(b);  // frees every string up to the end

  char **n = StringSeq::allocbuf_null(2);
  EXPECT_EQ(n[0], nullptr);
  EXPECT_EQ(n[1], nullptr);
  StringSeq::freebuf(n);
}

TEST(StringBuffers, GrowthMovesPointers) {
  StringSeq s(2);
  s.length(2);
  s[0] = "a";
  s[1] = "b";
  // Takes the string addresses themselves, since they are compared after the slots have moved to
  // another buffer.
  const char *a = s[0], *b = s[1];
  // Exceeds the maximum of 2, so a new buffer is made. The strings keep their addresses because
  // only the pointers are carried over, and the added slot holds an empty string.
  s.length(3);
  EXPECT_EQ(static_cast<const char *>(s[0]), a);
  EXPECT_EQ(static_cast<const char *>(s[1]), b);
  EXPECT_STREQ(s[2], "");
}

TEST(StringElements, Storing) {
  struct Case {
    const char *name;
    // The element type is a proxy, so passing it by value still writes to the slot in the
    // sequence.
    std::function<void(StringSeq::element_type)> store;
    bool adopts;  // the stored pointer is the given one
  };
  // Static, so the lambdas can use it without capturing and still fit the table. Each run stores a
  // fresh string in it.
  static char *given = nullptr;
  // Constness selects the behaviour: a plain char* is taken over, while the same pointer cast to
  // const is copied and remains the test's to free.
  const Case cases[] = {
      {"owned char*", [](StringSeq::element_type e) { e = given; }, true},
      {"const char*", [](StringSeq::element_type e) { e = static_cast<const char *>(given); },
       false},
      {"String_var",
       [](StringSeq::element_type e) {
         CORBA::String_var v(static_cast<const char *>(given));
         e = v;
       },
       false},
      {"String_Manager",
       [](StringSeq::element_type e) {
         // This constructor copies its argument even though it is not const, so given still
         // belongs to the test afterwards.
         TAO::String_Manager m(given);
         e = m;
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool owning : {true, false}) {
      SCOPED_TRACE(owning ? "owning" : "referring");
      char **foreign = StringSeq::allocbuf(1);
      // After a store through a referring sequence nothing else points at the empty string from
      // allocbuf, so its address is kept for freeing. An owning sequence frees it during the
      // store.
      char *previous = foreign[0];
      StringSeq s(1, 1, foreign, owning);
      given = CORBA::string_dup("value");
      c.store(s[0]);
      EXPECT_STREQ(s[0], "value");
      EXPECT_EQ(static_cast<const char *>(s[0]) == given, c.adopts);
      // Comes after the pointer comparison; a string that was adopted is freed with the buffer
      // instead.
      if (!c.adopts) CORBA::string_free(given);
      if (!owning) {
        CORBA::string_free(previous);  // a referring sequence left it to its owner
        StringSeq::freebuf(foreign);
      }
    }
  }
}

TEST(StringElements, CopyBetweenElementsAndConstReading) {
  StringSeq s(2);
  s.length(2);
  s[0] = "left";
  // Must duplicate the string: two slots sharing one pointer would free it twice when the buffer
  // is released.
  s[1] = s[0];
  s[0] = s[0];          // self-copy keeps the string
  // inout() gives a non-const pointer, which a store normally adopts after freeing the old string.
  // Here both are the same string, so freeing it would leave the slot dangling.
  s[0] = s[0].inout();  // and so does storing its own pointer
  const StringSeq &cs = s;
  EXPECT_STREQ(cs[0], "left");
  EXPECT_STREQ(cs[1], "left");
  EXPECT_NE(static_cast<const char *>(cs[0]), static_cast<const char *>(cs[1]));
  EXPECT_EQ(cs[1][3], 't');
}

TEST(WideStringSequence, GrowsAndCopies) {
  TAO::unbounded_wstring_sequence s;
  s.length(1);
  s[0] = L"\u00e9t\u00e9";
  // Length 1 allocated one slot, so this moves the wide string to a new buffer before the copy
  // below is made from it.
  s.length(3);
  TAO::unbounded_wstring_sequence copy(s);
  EXPECT_STREQ(copy[0], L"\u00e9t\u00e9");
  EXPECT_STREQ(copy[2], L"");
}

// The octet sequence's message-block form.
class OctetBlock : public ::testing::Test {
 protected:
  OctetBlock() : block(32) {
    block.copy("abcdefghijkl", 12);
    // The read position is off the start of the data, so a sequence that used the base of the
    // block would begin with "ab" and be noticed.
    block.rd_ptr(2);  // readable: "cdefghijkl"
  }
  // 1 while only the fixture's block holds the data; each further block over the same data adds
  // one.
  int refs() const { return block.data_block()->reference_count(); }
  static std::string octets(const OctetSeq &s) {
    const CORBA::Octet *b = s.get_buffer();
    // Built from pointer and length, not as a C string, so a zero octet inside the sequence is
    // kept and compared.
    return std::string(reinterpret_cast<const char *>(b), s.length());
  }
  ACE_Message_Block block;
};

TEST_F(OctetBlock, SharedNotCopiedAndReleasedWithTheSequence) {
  {
    OctetSeq s(4, &block);
    // One reference from the fixture's block and one from the block that the sequence made for
    // itself.
    EXPECT_EQ(refs(), 2);
    ASSERT_NE(s.mb(), nullptr);
    EXPECT_NE(s.mb(), &block);  // its own block over the same data
    EXPECT_EQ(s.get_buffer(), reinterpret_cast<CORBA::Octet *>(block.rd_ptr()));
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.maximum(), 4u);
    EXPECT_FALSE(s.release());
    EXPECT_EQ(s.mb()->length(), 4u);  // the block covers exactly the octets
    EXPECT_EQ(block.length(), 10u);   // the caller's block is untouched
    EXPECT_EQ(octets(s), "cdef");
    // Release is false for the block form, so orphaning is refused, as with a referring sequence.
    EXPECT_EQ(s.get_buffer(true), nullptr);  // not the sequence's to give away
  }
  EXPECT_EQ(refs(), 1);
}

TEST_F(OctetBlock, DecoderMayMoveTheWritePositionOfItsOwnBlock) {
  OctetSeq s;
  s.replace(3, &block);
  // Each block has its own read and write positions over the shared data, so this moves only the
  // sequence's; the caller's block still has its 10 readable octets.
  s.mb()->wr_ptr(s.mb()->rd_ptr() + 3);
  EXPECT_EQ(block.length(), 10u);
  EXPECT_EQ(octets(s), "cde");
}

TEST_F(OctetBlock, OperationsOnTheBlockForm) {
  struct Case {
    const char *name;
    std::function<void(OctetSeq &)> op;
    bool keeps_block;
    int refs;  // of the shared data block afterwards
    std::string octets;
  };
  // A count of 1 means the sequence has given up its reference. Growing from 5 to 6 has to leave
  // the block: the next octet there is 'h', but the new slot must read as 0. The last case passes
  // the sequence its own block, so the new reference must be taken before the old one is dropped.
  const Case cases[] = {
      {"copy is plain", [](OctetSeq &s) { s = OctetSeq(OctetSeq(s)); }, false, 1, "cdefg"},
      {"assignment from it is plain",
       [](OctetSeq &s) {
         OctetSeq plain;
         plain = s;
         // Puts the plain copy into s and the block form into plain, which drops its reference
         // when the lambda ends.
         s.swap(plain);
       },
       false, 1, "cdefg"},
      {"assigned to: block released",
       [](OctetSeq &s) {
         OctetSeq other(2);
         other.length(2);
         other[0] = 'x';
         other[1] = 'y';
         s = other;
       },
       false, 1, "xy"},
      {"plain replace releases the block",
       [](OctetSeq &s) { s.replace(1, 1, OctetSeq::allocbuf(1), true), s[0] = 'z'; }, false, 1,
       "z"},
      {"grown past its length: own buffer", [](OctetSeq &s) { s.length(6); }, false, 1,
       std::string("cdefg") + '\0'},
      {"shrunk: the block follows", [](OctetSeq &s) { s.length(2); }, true, 2, "cd"},
      {"swapped away",
       [](OctetSeq &s) {
         OctetSeq other;
         // Other now holds the block and releases it at the end of the lambda, which leaves s
         // empty and the count at 1.
         other.swap(s);
         EXPECT_NE(other.mb(), nullptr);
       },
       false, 1, ""},
      {"replaced by another block form", [](OctetSeq &s) { s.replace(2, s.mb()); }, true, 2, "cd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OctetSeq s(5, &block);
    c.op(s);
    EXPECT_EQ(s.mb() != nullptr, c.keeps_block);
    EXPECT_EQ(refs(), c.refs);
    EXPECT_EQ(octets(s), c.octets);
    if (c.keeps_block) {
      EXPECT_EQ(s.mb()->length(), s.length());
    }
  }
}

// The companions: _var adopts a pointer and copies a value; _out empties the
// caller's pointer.
TEST(VarAndOut, OwnershipAndIndexing) {
  TAO_VarSeq_Var_T<StringSeq> v(new StringSeq(2));
  v->length(1);
  // Indexing goes through to the elements of the held sequence, so it needs a length that covers
  // the index.
  v[0] = "one";
  EXPECT_STREQ(v[0], "one");

  StringSeq value;
  value.length(1);
  value[0] = "copied";
  TAO_VarSeq_Var_T<StringSeq> c;
  c = value;  // a copy
  c[0] = "changed";
  EXPECT_STREQ(value[0], "copied");

  TAO_VarSeq_Var_T<StringSeq> copy(v);
  // Copying a _var duplicates the sequence; a shared pointer would be deleted by both.
  EXPECT_NE(copy.ptr(), v.ptr());
  copy = copy;
  EXPECT_STREQ(copy[0], "one");

  StringSeq *held = new StringSeq;
  StringSeq *raw = held;
  // The pointer is cleared without deleting what it pointed to, so held is still valid and has to
  // be deleted here.
  TAO_Seq_Out_T<StringSeq> out(raw);  // empties the caller's pointer
  EXPECT_EQ(raw, nullptr);
  delete held;
  // Writes through to raw, which is how the caller receives the new sequence and becomes its
  // owner.
  out = new StringSeq(1);
  EXPECT_NE(raw, nullptr);
  delete raw;
  TAO_Seq_Out_T<StringSeq> out2(v);  // releases what the _var held
  EXPECT_EQ(v.ptr(), nullptr);
  out2 = new StringSeq(1);
  EXPECT_NE(v.ptr(), nullptr);
  // Hands the sequence over and leaves the _var empty, so the delete below does not collide with
  // its destructor.
  StringSeq *taken = v._retn();
  EXPECT_EQ(v.ptr(), nullptr);
  delete taken;

  TAO_Var_Var_T<Item> item;
  // For this _var, out() gives access to the pointer itself, so a heap object is stored and the
  // _var deletes it later.
  item.out() = new Item;
  EXPECT_STREQ(item->name.in(), "");

  struct Fixed {
    CORBA::Long a;
  };
  TAO_Fixed_Var_T<Fixed> f;
  // The fixed-size form holds the structure itself, so out() is filled member by member and
  // nothing is allocated by the caller.
  f.out().a = 5;
  TAO_Fixed_Var_T<Fixed> g(f);
  g->a = 6;
  EXPECT_EQ(f.in().a, 5);
  EXPECT_EQ(g.in().a, 6);
}

}  // namespace
