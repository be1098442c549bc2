// Canonical values of the module's types, identical in every IDL-to-C++
// mapping of the module: `fill(v, variant)` sets `v` to the value that `variant`
// stands for, and `equal(a, b, &why)` compares two values member by member.
//
// Include the mapping's declarations of zOLTsm and zOLTcommon first. Nothing
// here names a class of a particular mapping: the kind of a value is read off
// its C++ type (a sequence has length(), a narrow string is assignable from
// const char *, a wide one from const CORBA::WChar *, an enumeration is an
// enum), and structures and exceptions are walked member by member from
// types.def. Equal variants therefore give equal logical values in all mappings.
//
// The value of a variant:
//   signed integers   non-zero, negative for odd variants
//   unsigned integers non-zero
//   booleans          true for odd variants, false for even ones
//   enumerations      enumerator variant % count (always a valid enumerator)
//   narrow strings    ASCII text with the variant in it
//   wide strings      non-ASCII text: Latin-1, a BMP character (U+20AC) and
//                     one outside the BMP (U+1D11E), then the variant
//   octet sequences   three octets: 0x00, 0xFF and one taken from the variant
//   other sequences   two elements
//   structures        every member, each with its own variant
//
// A character outside the BMP is one CORBA::WChar in a mapping whose wide
// strings hold code points, and a surrogate pair of two in one whose wide
// strings hold UTF-16 units whatever the size of wchar_t (omniORB's). Such a
// mapping defines MODEL_VALUES_WIDE_UTF16_UNITS before including this file.
// Either way, the wire carries the same UTF-16 text.
//
// Every element and member draws its variant from its parent's variant and its
// position, so no two places of a value look alike.

#ifndef SM_INTEROP_MODEL_VALUES_H
#define SM_INTEROP_MODEL_VALUES_H

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace model_values {

// The members of a structure or an exception: each(a, b, visit) calls
// visit(name, a.member, b.member) for every member in declaration order.
template <class T>
struct Description {
  static constexpr bool described = false;
};

// The number of enumerators of an enumeration.
template <class T>
struct EnumCount;

#define SM_MEMBER(member) visit(#member, a.member, b.member);
#define SM_DESCRIBE(type, members)                \
  template <>                                     \
  struct Description<type> {                      \
    static constexpr bool described = true;       \
    template <class A, class B, class Visit>      \
    static void each(A &a, B &b, Visit &&visit) { \
      members                                     \
    }                                             \
  };
#define SM_STRUCT(name, members) SM_DESCRIBE(::zOLTsm::name, members)
#define SM_EXCEPTION(name, members) SM_DESCRIBE(::zOLTsm::name, members)
#define SM_ENUM(name, count) \
  template <>                \
  struct EnumCount<::zOLTsm::name> : std::integral_constant<unsigned, count> {};
#include "types.def"

// The element of zOLTcommon::ParamList, the one type of another module that
// the module's records hold.
#define SM_MEMBER(member) visit(#member, a.member, b.member);
SM_DESCRIBE(::zOLTcommon::Param, SM_MEMBER(name) SM_MEMBER(value))
#undef SM_MEMBER
#undef SM_DESCRIBE

namespace detail {

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T, class = void>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<T, std::void_t<decltype(std::declval<const T &>().length())>> : std::true_type {};

template <class T>
constexpr bool kIsSequence = IsSequence<T>::value;
// A string is assignable from its characters (a member, a variable, an
// element proxy) or, when read-only, converts to them (a constant element).
template <class T, class CharT>
constexpr bool kIsString =
    !kIsSequence<T> && (std::is_assignable<T &, const CharT *>::value ||
                        std::is_convertible<const T &, const CharT *>::value);
template <class T>
constexpr bool kIsNarrowString = kIsString<T, char>;
template <class T>
constexpr bool kIsWideString = kIsString<T, CORBA::WChar>;

template <class T, class = void>
struct HasIn : std::false_type {};
template <class T>
struct HasIn<T, std::void_t<decltype(std::declval<const T &>().in())>> : std::true_type {};

// The characters of a string member, variable or sequence element.
template <class CharT, class S>
const CharT *Chars(const S &s) {
  if constexpr (HasIn<S>::value) {
    return s.in();
  } else {
    return static_cast<const CharT *>(s);
  }
}

inline std::uint32_t Scramble(unsigned variant) {
  std::uint32_t x = static_cast<std::uint32_t>(variant) * 2654435761u;
  return x ^ (x >> 15);
}

inline unsigned Child(unsigned variant, unsigned position) { return variant * 31u + position + 1u; }

inline std::string Narrow(unsigned variant) { return "text-" + std::to_string(variant); }

#ifdef MODEL_VALUES_WIDE_UTF16_UNITS
constexpr bool kUtf16Units = true;
#else
constexpr bool kUtf16Units = false;
#endif

template <class CharT>
std::basic_string<CharT> Wide(unsigned variant) {
  std::u32string code_points = U"Gr\u00FC\u00DFe \u20AC \U0001D11E ";
  for (char c : std::to_string(variant)) code_points += static_cast<char32_t>(c);
  std::basic_string<CharT> out;
  for (char32_t c : code_points) {
    if ((kUtf16Units || sizeof(CharT) == 2) && c > 0xFFFF) {
      out += static_cast<CharT>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<CharT>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<CharT>(c);
    }
  }
  return out;
}

template <class CharT>
bool SameText(const CharT *a, const CharT *b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

inline void Fail(std::string *why, const std::string &path, const std::string &what) {
  if (why != nullptr && why->empty())
    *why = (path.empty() ? std::string("value") : path) + ": " + what;
}

}  // namespace detail

template <class T>
void fill(T &v, unsigned variant) {
  using P = detail::Plain<T>;
  if constexpr (detail::kIsSequence<P>) {
    using Element = detail::Plain<decltype(v[0])>;
    if constexpr (std::is_same<Element, CORBA::Octet>::value) {
      v.length(3);
      v[0] = 0x00;
      v[1] = 0xFF;
      v[2] = static_cast<CORBA::Octet>(1 + detail::Scramble(variant) % 254);
    } else {
      v.length(2);
      for (CORBA::ULong i = 0; i < 2; ++i) {
        auto &&element = v[i];
        fill(element, detail::Child(variant, i));
      }
    }
  } else if constexpr (std::is_enum<P>::value) {
    v = static_cast<P>(variant % EnumCount<P>::value);
  } else if constexpr (std::is_same<P, bool>::value || std::is_same<P, unsigned char>::value) {
    // CORBA::Boolean is bool in one mapping and unsigned char in another; the
    // module has no octet outside octet sequences.
    v = static_cast<P>(variant & 1u);
  } else if constexpr (std::is_integral<P>::value) {
    constexpr std::uint64_t kLimit = std::numeric_limits<P>::max() < 1000000
                                         ? static_cast<std::uint64_t>(std::numeric_limits<P>::max())
                                         : 1000000;
    const P magnitude = static_cast<P>(1 + detail::Scramble(variant) % (kLimit - 1));
    if constexpr (std::is_signed<P>::value) {
      v = (variant & 1u) != 0 ? static_cast<P>(-magnitude) : magnitude;
    } else {
      v = magnitude;
    }
  } else if constexpr (detail::kIsNarrowString<P>) {
    const std::string text = detail::Narrow(variant);
    v = static_cast<const char *>(text.c_str());
  } else if constexpr (detail::kIsWideString<P>) {
    const std::basic_string<CORBA::WChar> text = detail::Wide<CORBA::WChar>(variant);
    v = static_cast<const CORBA::WChar *>(text.c_str());
  } else {
    static_assert(Description<P>::described, "no rule for this type: add it to types.def");
    unsigned position = 0;
    Description<P>::each(v, v, [&](const char *, auto &member, auto &) {
      fill(member, detail::Child(variant, position++));
    });
  }
}

// True when a and b hold the same value. Otherwise *why (when given and still
// empty) names the first place that differs, as a path like
// "users[1].user: wide strings differ"; it never shows the contents of strings
// or octets, since tokens and passwords travel in them.
template <class T>
bool equal(const T &a, const T &b, std::string *why = nullptr, const std::string &path = "") {
  using P = detail::Plain<T>;
  if constexpr (detail::kIsSequence<P>) {
    if (a.length() != b.length()) {
      detail::Fail(why, path,
                   "length " + std::to_string(a.length()) + " != " + std::to_string(b.length()));
      return false;
    }
    for (CORBA::ULong i = 0; i < a.length(); ++i) {
      const auto &x = a[i];
      const auto &y = b[i];
      if (!equal(x, y, why, path + "[" + std::to_string(i) + "]")) return false;
    }
    return true;
  } else if constexpr (std::is_enum<P>::value || std::is_integral<P>::value) {
    if (a == b) return true;
    detail::Fail(why, path, "different numbers");
    return false;
  } else if constexpr (detail::kIsNarrowString<P>) {
    if (detail::SameText(detail::Chars<char>(a), detail::Chars<char>(b))) return true;
    detail::Fail(why, path, "strings differ");
    return false;
  } else if constexpr (detail::kIsWideString<P>) {
    if (detail::SameText(detail::Chars<CORBA::WChar>(a), detail::Chars<CORBA::WChar>(b))) {
      return true;
    }
    detail::Fail(why, path, "wide strings differ");
    return false;
  } else {
    static_assert(Description<P>::described, "no rule for this type: add it to types.def");
    bool same = true;
    Description<P>::each(a, b, [&](const char *name, const auto &x, const auto &y) {
      if (same) same = equal(x, y, why, path.empty() ? std::string(name) : path + "." + name);
    });
    return same;
  }
}

}  // namespace model_values

#endif
