// CDR encoding and decoding of a module's values, generic over the held
// type of each member or element and over the descriptions of structures and
// exceptions. Everything resolves at compile time: a structure's operator is
// the sequence of its members' primitive reads or writes.
//
// Writes of numbers, enumeration values, counts and strings are guarded: the
// stream's fragmentation hook is asked first and may refuse, and the result is
// the stream's state after the write. Nothing written is taken back on
// failure. Reads stop at the first failure; what the target then holds:
//  - numbers, booleans: whatever the failed read left;
//  - strings: the old string is released before the read, the member is null
//    or what the read left;
//  - enumerations and sequences: unchanged (sequences decode into a temporary
//    that is exchanged with the target only when complete);
//  - members after the failing one: untouched.
#pragma once

#include <ace/Message_Block.h>

#include <algorithm>
#include <limits>

#include "broker/cdr.h"
#include "broker/mapping/description.h"
#include "broker/orb.h"

// The walks over members and elements take every inline step of the streams
// into their own body (the compiler would keep some out of line).
#if defined(__GNUC__)
#define BROKER_MAPPING_FLAT __attribute__((flatten))
#else
#define BROKER_MAPPING_FLAT
#endif

namespace broker {
namespace mapping {

template <class Write>
inline bool guarded(TAO_OutputCDR &cdr, ::CORBA::ULong alignment, ::CORBA::ULong size,
                    Write write) {
  if (!cdr.fragment_stream(alignment, size)) return false;
  write();
  return cdr.good_bit();
}

inline bool write_count(TAO_OutputCDR &cdr, ::CORBA::ULong n) {
  return guarded(cdr, 4, 4, [&] { cdr.write_number(n); });
}

inline bool read_count(TAO_InputCDR &cdr, ::CORBA::ULong &n) {
  n = 0;
  return cdr.read_number(n) && cdr.good_bit();
}

// Narrow and wide strings: their stream calls and fragmentation unit.
template <class charT>
struct String_Rules;
template <>
struct String_Rules<char> {
  static constexpr ::CORBA::ULong unit = 1;
  static void write(TAO_OutputCDR &cdr, const char *s) { cdr.write_string(s); }
  static bool read(TAO_InputCDR &cdr, char *&s) { return cdr.read_string(s); }
};
template <>
struct String_Rules<::CORBA::WChar> {
  static constexpr ::CORBA::ULong unit = 2;
  static void write(TAO_OutputCDR &cdr, const ::CORBA::WChar *s) { cdr.write_wstring(s); }
  static bool read(TAO_InputCDR &cdr, ::CORBA::WChar *&s) { return cdr.read_wstring(s); }
};

template <class charT>
inline bool write_string(TAO_OutputCDR &cdr, const charT *s) {
  return guarded(cdr, String_Rules<charT>::unit, String_Rules<charT>::unit,
                 [&] { String_Rules<charT>::write(cdr, s); });
}

// Reads into a slot that holds no string.
template <class charT>
inline bool read_string(TAO_InputCDR &cdr, charT *&slot) {
  return String_Rules<charT>::read(cdr, slot) && cdr.good_bit();
}

template <class S>
bool write_members(TAO_OutputCDR &cdr, const S &s);
template <class S>
bool read_members(TAO_InputCDR &cdr, S &s);
template <class T>
bool write_sequence(TAO_OutputCDR &cdr, const ::TAO::unbounded_value_sequence<T> &seq);
template <class T>
bool read_sequence(TAO_InputCDR &cdr, ::TAO::unbounded_value_sequence<T> &target);

// The codec of one member or element, by its held type. Types without a rule
// of their own (sequences, foreign types) use their operators; a structure of
// a module is walked in place by its description, as its operator would
// (every source that encodes one includes its description).
template <class M, class = void>
struct Codec {
  static bool write(TAO_OutputCDR &cdr, const M &v) { return cdr << v; }
  static bool read(TAO_InputCDR &cdr, M &v) { return cdr >> v; }
};

template <class N>
struct Codec<N, std::enable_if_t<::broker::detail::is_cdr_number<N>>> {
  static bool write(TAO_OutputCDR &cdr, N v) {
    return guarded(cdr, sizeof(N), sizeof(N), [&] { cdr.write_number(v); });
  }
  static bool read(TAO_InputCDR &cdr, N &v) { return cdr.read_number(v) && cdr.good_bit(); }
};

template <>
struct Codec<::CORBA::Boolean> {
  static bool write(TAO_OutputCDR &cdr, ::CORBA::Boolean v) {
    cdr.write_octet_value(v ? 1 : 0);
    return cdr.good_bit();
  }
  static bool read(TAO_InputCDR &cdr, ::CORBA::Boolean &v) { return cdr.read_boolean_value(v); }
};

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum<E>::value>> {
  static bool write(TAO_OutputCDR &cdr, E v) { return write_count(cdr, v); }
  static bool read(TAO_InputCDR &cdr, E &v) {
    ::CORBA::ULong ordinal;
    if (!read_count(cdr, ordinal)) return false;
    v = static_cast<E>(ordinal);
    return true;
  }
};

template <class charT>
struct Codec<::TAO::String_Manager_T<charT>> {
  static bool write(TAO_OutputCDR &cdr, const ::TAO::String_Manager_T<charT> &v) {
    return write_string(cdr, v.in());
  }
  static bool read(TAO_InputCDR &cdr, ::TAO::String_Manager_T<charT> &v) {
    charT *&slot = v.out();  // releases the old string
    return read_string(cdr, slot);
  }
};

template <class S>
struct Codec<S, std::void_t<typename S::_mapping_structure>> {
  static bool write(TAO_OutputCDR &cdr, const S &v) { return write_members(cdr, v); }
  static bool read(TAO_InputCDR &cdr, S &v) { return read_members(cdr, v); }
};

// A nested sequence of numbers is written in place too, as its operator
// would (octet sequences have rules of their own).
template <class T>
std::is_same<T, T> number_sequence_test(const ::TAO::unbounded_value_sequence<T> *);
std::false_type number_sequence_test(...);
template <class T>
using Number_sequence_of = decltype(number_sequence_test(static_cast<const T *>(nullptr)));
template <class T>
struct Codec<T, std::enable_if_t<Number_sequence_of<T>::value
                                     && ::broker::detail::is_cdr_number<typename T::value_type>>> {
  static bool write(TAO_OutputCDR &cdr, const T &v) { return write_sequence(cdr, v); }
  static bool read(TAO_InputCDR &cdr, T &v) { return read_sequence(cdr, v); }
};

// The fewest bytes an encoded value of a type can take. A sequence count is
// checked against the unread bytes divided by this, so that a count can never
// make the decoder allocate more slots than the stream can still fill.
template <class T, class = void>
struct Wire_Minimum;  // a type without a rule here needs one (or a description)

template <class T>
struct Wire_Minimum<T, std::enable_if_t<std::is_arithmetic<T>::value || std::is_enum<T>::value>> {
  static constexpr ::CORBA::ULong value = std::is_enum<T>::value ? 4 : sizeof(T);
};
template <class charT>
struct Wire_Minimum<::TAO::String_Manager_T<charT>> {
  static constexpr ::CORBA::ULong value = 4;  // the length field
};

template <class T>
std::true_type is_sequence_test(const ::TAO::unbounded_value_sequence<T> *);
template <class charT>
std::true_type is_sequence_test(const ::TAO::unbounded_basic_string_sequence<charT> *);
std::false_type is_sequence_test(...);
template <class T>
using Is_sequence = decltype(is_sequence_test(static_cast<const T *>(nullptr)));

template <class T>
struct Wire_Minimum<T, std::enable_if_t<Is_sequence<T>::value>> {
  static constexpr ::CORBA::ULong value = 4;  // the count
};

template <class Members>
struct Members_Minimum;
template <class... M>
struct Members_Minimum<std::tuple<M...>> {
  static constexpr ::CORBA::ULong value = (0 + ... + Wire_Minimum<typename M::member_type>::value);
};
template <class S>
struct Wire_Minimum<S, std::void_t<typename S::_mapping_structure>> {
  static constexpr ::CORBA::ULong value = Members_Minimum<Members_of<S>>::value;
};

// A count that the unread bytes cannot hold fails the stream as malformed.
inline bool count_fits(TAO_InputCDR &cdr, ::CORBA::ULong count, ::CORBA::ULong minimum) {
  if (count <= cdr.length() / minimum) return true;
  cdr.fail(::broker::Stream_Failure::malformed);
  return false;
}

// Structures and exceptions, member by member.
template <class S>
BROKER_MAPPING_FLAT bool write_members(TAO_OutputCDR &cdr, const S &s) {
  return std::apply(
      [&](const auto &...m) {
        return (Codec<typename std::decay_t<decltype(m)>::member_type>::write(cdr, s.*(m.ptr)) &&
                ...);
      },
      Description<S>::members);
}

template <class S>
BROKER_MAPPING_FLAT bool read_members(TAO_InputCDR &cdr, S &s) {
  return std::apply(
      [&](const auto &...m) {
        return (Codec<typename std::decay_t<decltype(m)>::member_type>::read(cdr, s.*(m.ptr)) &&
                ...);
      },
      Description<S>::members);
}

// An exception travels as its repository id followed by its members; reading
// it takes the members only, the id having been read by whoever dispatched.
template <class X>
bool write_exception(TAO_OutputCDR &cdr, const X &x) {
  return write_string(cdr, x._rep_id()) && write_members(cdr, x);
}

// How a value lies in memory beside its encoding. A type with an image
// (unit != 0) is held as `units` packed numbers of `unit` bytes, in the order
// they are encoded, so that its encoding in the host's byte order is its
// memory and in the other order the same units swapped: numbers of two and
// four bytes, enumerations, and structures of such members that leave no
// padding. Booleans have none (any non-zero octet reads as true).
template <class T, class = void>
struct Image {
  static constexpr ::CORBA::ULong unit = 0, units = 0;
};
template <class T>
struct Image<T, std::enable_if_t<(::broker::detail::is_cdr_number<T> && sizeof(T) <= 4) ||
                                 (std::is_enum<T>::value && sizeof(T) == 4)>> {
  static constexpr ::CORBA::ULong unit = sizeof(T), units = 1;
};

template <class Members>
struct Members_Image;
template <class... M>
struct Members_Image<std::tuple<M...>> {
  static constexpr ::CORBA::ULong first =
      std::get<0>(std::make_tuple(Image<typename M::member_type>::unit..., 0u));
  static constexpr bool same = ((Image<typename M::member_type>::unit == first) && ...);
  static constexpr ::CORBA::ULong unit = same ? first : 0;
  static constexpr ::CORBA::ULong units = (0 + ... + Image<typename M::member_type>::units);
};
template <class S>
struct Image<S, std::void_t<typename S::_mapping_structure>> {
  typedef Members_Image<Members_of<S>> Of;
  static constexpr bool packed = Of::unit != 0 && std::is_standard_layout<S>::value &&
                                 sizeof(S) == Of::unit * Of::units && alignof(S) == Of::unit;
  static constexpr ::CORBA::ULong unit = packed ? Of::unit : 0;
  static constexpr ::CORBA::ULong units = packed ? Of::units : 0;
};

// True when the members of v lie at base + next, next + unit, ... in the
// order of the description (declaration and description agree); moves next
// past them.
template <class T>
bool image_in_order(const T &v, const char *base, size_t &next) {
  if constexpr (Image<T>::units == 1 && !std::is_class<T>::value) {
    const bool here = reinterpret_cast<const char *>(&v) - base == static_cast<ptrdiff_t>(next);
    next += sizeof(T);
    return here;
  } else {
    return std::apply(
        [&](const auto &...m) { return (image_in_order(v.*(m.ptr), base, next) && ...); },
        Description<T>::members);
  }
}

// Sequences of types with an image travel as one array of units, checked
// once per type; structures only on streams without a fragmentation hook,
// where nobody sees the per-member calls that the copy leaves out.
template <class T>
bool whole_image(const TAO_OutputCDR *cdr) {
  if constexpr (Image<T>::unit == 0) {
    return false;
  } else if constexpr (!std::is_class<T>::value) {
    return true;
  } else {
    static const bool in_order = [] {
      const T v{};
      size_t next = 0;
      return image_in_order(v, reinterpret_cast<const char *>(&v), next);
    }();
    return in_order && (cdr == nullptr || cdr->fragmentation_strategy() == nullptr);
  }
}

// Sequences: the count, then the elements: one array of units for a type
// with an image (above), otherwise one by one through the element's codec.
// Numbers other than long and short, and enumerations, keep their guarded
// writes one by one whenever a fragmentation hook is installed.
template <class T>
struct Elements {
  BROKER_MAPPING_FLAT static bool write(TAO_OutputCDR &cdr, const T *buffer, ::CORBA::ULong n) {
    constexpr bool always_whole =
        std::is_same<T, ::CORBA::Long>::value || std::is_same<T, ::CORBA::Short>::value;
    if (n <= std::numeric_limits<::CORBA::ULong>::max() /
                 std::max<::CORBA::ULong>(Image<T>::units, 1) &&
        whole_image<T>(always_whole ? nullptr : &cdr))
      return cdr.write_units(buffer, Image<T>::unit, n * Image<T>::units);
    for (::CORBA::ULong i = 0; i < n; ++i)
      if (!Codec<T>::write(cdr, buffer[i])) return false;
    return true;
  }
  // n fits the stream (read_sequence checks it against the wire minimum).
  BROKER_MAPPING_FLAT static bool read(TAO_InputCDR &cdr, T *buffer, ::CORBA::ULong n) {
    if (whole_image<T>(nullptr)) return cdr.read_units(buffer, Image<T>::unit, n * Image<T>::units);
    for (::CORBA::ULong i = 0; i < n; ++i)
      if (!Codec<T>::read(cdr, buffer[i])) return false;
    return true;
  }
};

template <class T>
BROKER_MAPPING_FLAT bool write_sequence(TAO_OutputCDR &cdr,
                                        const ::TAO::unbounded_value_sequence<T> &seq) {
  const ::CORBA::ULong n = seq.length();
  // Without a hook, a count and an array of units go in one step.
  if (cdr.fragmentation_strategy() == nullptr && n != 0 && whole_image<T>(&cdr) &&
      n <= std::numeric_limits<::CORBA::ULong>::max() / Image<T>::units)
    return cdr.write_counted_units(n, seq.get_buffer(), Image<T>::unit, n * Image<T>::units) &&
           cdr.good_bit();
  if (!write_count(cdr, n)) return false;
  return n == 0 || Elements<T>::write(cdr, seq.get_buffer(), n);
}

template <class T>
BROKER_MAPPING_FLAT bool read_sequence(TAO_InputCDR &cdr,
                                       ::TAO::unbounded_value_sequence<T> &target) {
  ::CORBA::ULong count;
  if (!read_count(cdr, count) || !count_fits(cdr, count, Wire_Minimum<T>::value)) return false;
  ::TAO::unbounded_value_sequence<T> decoded(count);
  decoded.length(count);
  if (count != 0 && !Elements<T>::read(cdr, decoded.get_buffer(false), count)) return false;
  target.swap(decoded);
  return true;
}

template <class charT>
bool write_sequence(TAO_OutputCDR &cdr, const ::TAO::unbounded_basic_string_sequence<charT> &seq) {
  const ::CORBA::ULong n = seq.length();
  if (!write_count(cdr, n)) return false;
  if (n == 0) return true;
  const charT *const *buffer = seq.get_buffer();
  for (::CORBA::ULong i = 0; i < n; ++i)
    if (!write_string(cdr, buffer[i])) return false;
  return true;
}

template <class charT>
bool read_sequence(TAO_InputCDR &cdr, ::TAO::unbounded_basic_string_sequence<charT> &target) {
  typedef ::TAO::unbounded_basic_string_sequence<charT> Sequence;
  ::CORBA::ULong count;
  if (!read_count(cdr, count) || !count_fits(cdr, count, 4)) return false;
  Sequence decoded(count, count, Sequence::allocbuf_null(count), true);
  for (::CORBA::ULong i = 0; i < count; ++i) {
    charT *s = nullptr;
    if (!read_string(cdr, s)) {
      ::TAO::String_Traits<charT>::free(s);
      return false;
    }
    decoded[i] = s;
  }
  target.swap(decoded);
  return true;
}

// Octet sequences: one array write, or straight from the message block the
// sequence refers to.
typedef ::TAO::unbounded_value_sequence<::CORBA::Octet> Octets;

// The octets may stay where they are when the stream reads a buffer that the
// ORB handed over to it: not a caller's buffer (those carry the don't-delete
// flag), and from an ORB whose reply buffers come from a locked allocator, so
// that the buffer may outlive the stream and be released from any thread.
inline bool can_share(TAO_InputCDR &cdr) {
  if ((cdr.start()->flags() & ACE_Message_Block::DONT_DELETE) != 0) return false;
  TAO_ORB_Core *core = cdr.orb_core();
  return core != nullptr && core->resource_factory()->input_cdr_allocator_type_locked() == 1;
}

// A stream that chains a block of octets in place of copying them grows
// afterwards with that block's allocator. Only blocks from the stream's own
// allocator may be chained, so that the stream's padding stays zeroed; the
// octets of any other block (a reply buffer, say) are copied.
inline bool can_chain(const TAO_OutputCDR &cdr, const ACE_Message_Block &mb) {
  return mb.data_block()->allocator_strategy() == cdr.begin()->data_block()->allocator_strategy();
}

inline bool write_octets(TAO_OutputCDR &cdr, const Octets &seq) {
  const ::CORBA::ULong n = seq.length();
  if (!write_count(cdr, n)) return false;
  const ACE_Message_Block *mb = seq.mb();
  if (mb != nullptr && can_chain(cdr, *mb)) return cdr.write_octet_array_mb(mb);
  if (mb != nullptr)
    return mb->length() == 0 ||
           cdr.write_octet_array(reinterpret_cast<const ::CORBA::Octet *>(mb->rd_ptr()),
                                 mb->length());
  return n == 0 || cdr.write_octet_array(seq.get_buffer(), n);
}

// Decodes by reference to the stream's buffer when the stream owns a reply
// buffer of the ORB (no copy), by one array read otherwise.
inline bool read_octets(TAO_InputCDR &cdr, Octets &target) {
  ::CORBA::ULong count;
  if (!read_count(cdr, count) || !count_fits(cdr, count, 1)) return false;
  if (can_share(cdr)) {
    // Refer to the stream's block, narrowed to exactly the octets.
    Octets shared;
    shared.replace(count, cdr.start());
    shared.mb()->wr_ptr(shared.mb()->rd_ptr() + count);
    cdr.skip_bytes(count);
    target.swap(shared);
    return true;
  }
  Octets copied(count);
  copied.length(count);
  if (count != 0 && !cdr.read_octet_array(copied.get_buffer(false), count)) return false;
  target.swap(copied);
  return true;
}

inline bool write_sequence(TAO_OutputCDR &cdr,
                           const ::TAO::unbounded_value_sequence<::CORBA::Octet> &seq) {
  return write_octets(cdr, seq);
}
inline bool read_sequence(TAO_InputCDR &cdr,
                          ::TAO::unbounded_value_sequence<::CORBA::Octet> &target) {
  return read_octets(cdr, target);
}

}  // namespace mapping
}  // namespace broker

#undef BROKER_MAPPING_FLAT
