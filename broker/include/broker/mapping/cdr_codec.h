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

#include "broker/cdr.h"
#include "broker/mapping/description.h"
#include "broker/orb.h"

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
  return guarded(cdr, 4, 4, [&] { cdr.write_ulong(n); });
}

inline bool read_count(TAO_InputCDR &cdr, ::CORBA::ULong &n) {
  n = 0;
  return cdr.read_ulong(n) && cdr.good_bit();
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

// The codec of one member or element, by its held type. Types without a rule
// of their own (sequences, foreign types) use their operators; a structure of
// a module is walked in place by its description, as its operator would
// (every source that encodes one includes its description).
template <class M, class = void>
struct Codec {
  static bool write(TAO_OutputCDR &cdr, const M &v) { return cdr << v; }
  static bool read(TAO_InputCDR &cdr, M &v) { return cdr >> v; }
};

#define BROKER_MAPPING_NUMBER_CODEC(TYPE, NAME)                                                   \
  template <>                                                                                     \
  struct Codec<TYPE> {                                                                            \
    static bool write(TAO_OutputCDR &cdr, TYPE v) {                                               \
      return guarded(cdr, sizeof(TYPE), sizeof(TYPE), [&] { cdr.write_##NAME(v); });              \
    }                                                                                             \
    static bool read(TAO_InputCDR &cdr, TYPE &v) { return cdr.read_##NAME(v) && cdr.good_bit(); } \
  };
BROKER_MAPPING_NUMBER_CODEC(::CORBA::Long, long)
BROKER_MAPPING_NUMBER_CODEC(::CORBA::Short, short)
BROKER_MAPPING_NUMBER_CODEC(::CORBA::UShort, ushort)
#undef BROKER_MAPPING_NUMBER_CODEC

template <>
struct Codec<::CORBA::Boolean> {
  static bool write(TAO_OutputCDR &cdr, ::CORBA::Boolean v) {
    cdr.write_boolean(v);
    return cdr.good_bit();
  }
  static bool read(TAO_InputCDR &cdr, ::CORBA::Boolean &v) { return cdr.read_boolean(v); }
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
bool write_members(TAO_OutputCDR &cdr, const S &s) {
  return std::apply(
      [&](const auto &...m) {
        return (Codec<typename std::decay_t<decltype(m)>::member_type>::write(cdr, s.*(m.ptr)) &&
                ...);
      },
      Description<S>::members);
}

template <class S>
bool read_members(TAO_InputCDR &cdr, S &s) {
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

// Sequences: the count, then the elements. Elements without a bulk rule go
// one by one through their codec.
template <class T>
struct Elements {
  static bool write(TAO_OutputCDR &cdr, const T *buffer, ::CORBA::ULong n) {
    for (::CORBA::ULong i = 0; i < n; ++i)
      if (!Codec<T>::write(cdr, buffer[i])) return false;
    return true;
  }
  static bool read(TAO_InputCDR &cdr, T *buffer, ::CORBA::ULong n) {
    for (::CORBA::ULong i = 0; i < n; ++i)
      if (!Codec<T>::read(cdr, buffer[i])) return false;
    return true;
  }
};

#define BROKER_MAPPING_BULK_ELEMENTS(TYPE, NAME)                                  \
  template <>                                                                     \
  struct Elements<TYPE> {                                                         \
    static bool write(TAO_OutputCDR &cdr, const TYPE *buffer, ::CORBA::ULong n) { \
      return cdr.write_##NAME##_array(buffer, n);                                 \
    }                                                                             \
    static bool read(TAO_InputCDR &cdr, TYPE *buffer, ::CORBA::ULong n) {         \
      return cdr.read_##NAME##_array(buffer, n);                                  \
    }                                                                             \
  };
BROKER_MAPPING_BULK_ELEMENTS(::CORBA::Long, long)
BROKER_MAPPING_BULK_ELEMENTS(::CORBA::Short, short)
#undef BROKER_MAPPING_BULK_ELEMENTS

template <class T>
bool write_sequence(TAO_OutputCDR &cdr, const ::TAO::unbounded_value_sequence<T> &seq) {
  const ::CORBA::ULong n = seq.length();
  if (!write_count(cdr, n)) return false;
  return n == 0 || Elements<T>::write(cdr, seq.get_buffer(), n);
}

template <class T>
bool read_sequence(TAO_InputCDR &cdr, ::TAO::unbounded_value_sequence<T> &target) {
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
