// Strings: allocation, managed string members and String_var, narrow and wide.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "broker/corba.h"

namespace {

// Checks who owns a heap string after each way of storing, copying or handing it over, with the
// same typed tests for narrow and wide characters. The widen helper turns plain ASCII literals
// into the character type under test, and given supplies the heap string to hand over. Pointer
// identity tells the outcome: the same address means the string was adopted, a different one means
// it was copied and the test still has to free its own. The last test covers the plain allocation
// functions in both widths.
template <typename charT>
std::basic_string<charT> widen(const char *s) {
  return std::basic_string<charT>(s, s + std::strlen(s));
}

template <typename charT>
class Strings : public ::testing::Test {
 protected:
  typedef TAO::String_Traits<charT> chars;
  typedef TAO::String_Manager_T<charT> Manager;
  typedef TAO::String_var<charT> Var;
  typedef std::basic_string<charT> text;

  // A heap string the test hands over.
  static charT *given() { return chars::dup(widen<charT>("given").c_str()); }
  // Null gets a text of its own, since it must not pass for an empty string and cannot be used to
  // build one.
  static text value(const charT *s) { return s == nullptr ? widen<charT>("<null>") : text(s); }
};
typedef ::testing::Types<char, CORBA::WChar> CharTypes;
TYPED_TEST_SUITE(Strings, CharTypes);

TYPED_TEST(Strings, ManagedMember) {
  typedef typename TestFixture::Manager Manager;
  typedef typename TestFixture::Var Var;
  typedef typename TestFixture::chars chars;
  const auto lit = widen<TypeParam>;
  struct Case {
    const char *name;
    std::function<void(Manager &, TypeParam *given)> op;
    const char *value;
    bool adopts;  // the member now holds the given pointer itself
  };
  const Case cases[] = {
      {"adopts an owned string", [](Manager &m, TypeParam *g) { m = g; }, "given", true},
      {"copies a constant string",
       [](Manager &m, TypeParam *g) { m = static_cast<const TypeParam *>(g); }, "given", false},
      {"copies another member",
       [](Manager &m, TypeParam *g) {
         // The constructor copies even from a non-const pointer, unlike assignment, which adopts
         // it. The test therefore still frees g.
         Manager other(g);
         m = other;
       },
       "given", false},
      {"copies a String_var",
       [](Manager &m, TypeParam *g) {
         Var v(static_cast<const TypeParam *>(g));
         m = v;
       },
       "given", false},
      {"self-assignment keeps the string",
       [](Manager &m, TypeParam *) {
         // Freeing the old string before duplicating the source would read freed memory here.
         Manager &alias = m;
         m = alias;
       },
       "old", false},
      {"self-adoption keeps the string", [](Manager &m, TypeParam *) { m = m.inout(); }, "old",
       false},
  };
  {
    Manager fresh;
    // A managed member starts as an empty string, not null, whereas a default String_var below
    // starts as null.
    ASSERT_NE(fresh.in(), nullptr);
    EXPECT_EQ(this->value(fresh.in()), lit(""));
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Manager m(lit("old").c_str());
    TypeParam *g = this->given();
    c.op(m, g);
    EXPECT_EQ(this->value(m.in()), lit(c.value));
    EXPECT_EQ(m.in() == g, c.adopts);
    // Also covers the two self cases, which ignore g. It follows the pointer comparison, so a
    // freed pointer is never examined.
    if (!c.adopts) chars::free(g);
  }
  Manager source(lit("deep").c_str());
  Manager copy(source);
  EXPECT_NE(copy.in(), source.in());
  EXPECT_EQ(this->value(copy.in()), lit("deep"));
}

TYPED_TEST(Strings, Var) {
  typedef typename TestFixture::Var Var;
  const auto lit = widen<TypeParam>;
  Var empty;
  EXPECT_EQ(empty.in(), nullptr);

  TypeParam *g = this->given();
  // Takes over g, so the test does not free it; the const cast below makes the next _var copy the
  // same string.
  Var adopted(g);
  EXPECT_EQ(adopted.in(), g);
  Var copied(static_cast<const TypeParam *>(g));
  EXPECT_NE(copied.in(), g);
  Var deep(adopted);
  EXPECT_NE(deep.in(), g);
  EXPECT_EQ(this->value(deep.in()), lit("given"));

  deep = deep;  // self-assignment keeps the string
  EXPECT_EQ(this->value(deep.in()), lit("given"));
  deep = static_cast<const TypeParam *>(deep.in());  // duplicates before freeing
  EXPECT_EQ(this->value(deep.in()), lit("given"));

  TypeParam *&slot = adopted.out();  // frees and empties
  EXPECT_EQ(slot, nullptr);
  // The slot is a reference to the pointer inside adopted, so this string then belongs to the
  // _var, and _retn hands it back out.
  slot = this->given();
  TypeParam *taken = adopted._retn();
  EXPECT_EQ(adopted.in(), nullptr);
  EXPECT_EQ(this->value(taken), lit("given"));
  TAO::String_Traits<TypeParam>::free(taken);

  TAO::String_out<TypeParam> out(copied);  // empties the _var it is made from
  EXPECT_EQ(copied.in(), nullptr);
  // The text is a temporary that ends with this statement, so the const form is needed to store a
  // copy. It arrives in the _var that out was made from.
  out = static_cast<const TypeParam *>(lit("filled").c_str());
  EXPECT_EQ(this->value(copied.in()), lit("filled"));
}

TEST(StringAllocation, NullAndSizes) {
  EXPECT_EQ(CORBA::string_dup(nullptr), nullptr);
  EXPECT_EQ(CORBA::wstring_dup(nullptr), nullptr);
  CORBA::string_free(nullptr);
  CORBA::wstring_free(nullptr);

  char *s = CORBA::string_alloc(5);  // room for five characters and the terminator
  ASSERT_NE(s, nullptr);
  // Six bytes: the five letters and the terminator.
  std::memcpy(s, "abcde", 6);
  char *d = CORBA::string_dup(s);
  EXPECT_NE(d, s);
  EXPECT_STREQ(d, "abcde");
  CORBA::string_free(s);
  CORBA::string_free(d);

  CORBA::WChar *w = CORBA::wstring_alloc(2);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 0);
  w[0] = L'\u00fc';
  // One element holds this character only where the wide character type has more than 16 bits.
  w[1] = L'\U0001F600';
  // Index 2 is the terminator's place, which the allocation for two characters includes.
  w[2] = 0;
  CORBA::WChar *wd = CORBA::wstring_dup(w);
  EXPECT_STREQ(wd, w);
  CORBA::wstring_free(w);
  CORBA::wstring_free(wd);
}

}  // namespace
