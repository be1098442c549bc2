// UTF-16 on the wire for the native UTF-32 wchar_t.
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "broker/cdr.h"
#include "broker/string.h"
#include "cdr/stream_failure.h"
#include "cdr/string_skip.h"
#include "cdr/translators.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

constexpr ACE_CDR::UShort kByteOrderMark = 0xFEFF;
constexpr ACE_CDR::UShort kSwappedMark = 0xFFFE;

bool is_high_surrogate(ACE_CDR::ULong u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(ACE_CDR::ULong u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes the UTF-16 units of a UTF-32 string (at most two per character) to
// out and counts them; false when a character cannot be represented (a
// surrogate code point or a value above U+10FFFF).
bool to_utf16(const ACE_CDR::WChar *s, ACE_CDR::ULong n, ACE_CDR::UShort *out,
              ACE_CDR::ULong &units) {
  ACE_CDR::UShort *const first = out;
  for (ACE_CDR::ULong i = 0; i < n; ++i) {
    ACE_CDR::ULong c = static_cast<ACE_CDR::ULong>(s[i]);
    if (c < 0xD800 || c - 0xE000 < 0x2000) {  // one unit of its own
      *out++ = static_cast<ACE_CDR::UShort>(c);
    } else if (c <= 0xFFFF || c > 0x10FFFF) {
      return false;
    } else {
      c -= 0x10000;
      *out++ = static_cast<ACE_CDR::UShort>(0xD800 + (c >> 10));
      *out++ = static_cast<ACE_CDR::UShort>(0xDC00 + (c & 0x3FF));
    }
  }
  units = static_cast<ACE_CDR::ULong>(out - first);
  return true;
}

// Where the characters of a decoded wide string go: into a new string, or
// only counted (a string that is skipped).
class Wide_Copy {
 public:
  static constexpr bool only_checks = false;
  ~Wide_Copy() { CORBA::wstring_free(s_); }
  bool start(ACE_CDR::ULong units) {
    s_ = CORBA::wstring_alloc(units);
    return s_ != nullptr;
  }
  void put(ACE_CDR::WChar c) { s_[n_++] = c; }
#if defined(__SSE2__)
  // Eight characters, four 32-bit lanes in each half.
  void put8(__m128i first, __m128i second) {
    static_assert(sizeof(ACE_CDR::WChar) == 4, "UTF-32 wide characters");
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s_ + n_), first);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s_ + n_ + 4), second);
    n_ += 8;
  }
  // Four characters in the 32-bit lanes.
  void put4(__m128i chars) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(s_ + n_), chars);
    n_ += 4;
  }
#endif
  // The string decoded, or null when none was started.
  ACE_CDR::WChar *release() {
    if (s_ == nullptr) return nullptr;
    s_[n_] = 0;
    ACE_CDR::WChar *s = s_;
    s_ = nullptr;
    return s;
  }

 private:
  ACE_CDR::WChar *s_ = nullptr;
  ACE_CDR::ULong n_ = 0;
};

class Wide_Count {
 public:
  static constexpr bool only_checks = false;
  bool start(ACE_CDR::ULong) { return true; }
  void put(ACE_CDR::WChar) { ++n_; }
#if defined(__SSE2__)
  void put8(__m128i, __m128i) { n_ += 8; }
  void put4(__m128i) { n_ += 4; }
#endif
  ACE_CDR::ULong count() const { return n_; }

 private:
  ACE_CDR::ULong n_ = 0;
};

// Neither keeps nor counts the characters: the string is only checked.
class Wide_Check {
 public:
  static constexpr bool only_checks = true;
  bool start(ACE_CDR::ULong) { return true; }
  void put(ACE_CDR::WChar) {}
};

// Decodes the character at unit i, read through get(i), into a sink that has
// started: one unit, or a surrogate pair. The units it took, 0 when they are
// not valid UTF-16 or a NUL.
template <typename Get, typename Sink>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ACE_CDR::ULong
one_from_utf16(ACE_CDR::ULong i, ACE_CDR::ULong units, Get get, Sink &sink) {
  const ACE_CDR::ULong u = get(i);
  // Most units are characters of their own: neither NUL nor a surrogate.
  if (u - 1 < 0xD7FF || u >= 0xE000) {
    sink.put(static_cast<ACE_CDR::WChar>(u));
    return 1;
  }
  if (u == 0 || is_low_surrogate(u)) return 0;
  if (is_high_surrogate(u)) {
    const ACE_CDR::ULong lo = i + 1 < units ? get(i + 1) : 0;
    if (!is_low_surrogate(lo)) return 0;
    sink.put(static_cast<ACE_CDR::WChar>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
    return 2;
  }
  sink.put(static_cast<ACE_CDR::WChar>(u));
  return 1;
}

// Decodes the units from i on; false when they are not valid UTF-16 or hold
// a NUL.
template <typename Get, typename Sink>
bool from_utf16(ACE_CDR::ULong i, ACE_CDR::ULong units, Get get, Sink &sink) {
  while (i < units) {
    const ACE_CDR::ULong taken = one_from_utf16(i, units, get, sink);
    if (taken == 0) return false;
    i += taken;
  }
  return true;
}

// True when the units at p (big- or little-endian) are valid UTF-16 without
// a NUL: from_utf16's verdict, found without branches: every low surrogate
// right after a high one and every high one before a low one. Eight units at
// a time where the processor has the instructions for it.
#if defined(__SSE2__)
// Eight units at p in the host's order, swapped from the other.
__m128i load8(const unsigned char *p, bool swap) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  return swap ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}
// One bit a unit, from the lanes of a 16-bit comparison.
unsigned bits(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
}
#endif

bool utf16_well_formed(const unsigned char *p, ACE_CDR::ULong units, bool big_endian) {
  unsigned bad = 0, after_high = 0;
  ACE_CDR::ULong i = 0;
#if defined(__SSE2__)
  const bool swap = big_endian != (ACE_CDR_BYTE_ORDER == 0);
  const __m128i top_bits = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i high_tag = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i low_tag = _mm_set1_epi16(static_cast<short>(0xDC00));
  const __m128i none = _mm_setzero_si128();
  for (; i + 8 <= units; i += 8) {
    const __m128i v = load8(p + 2 * static_cast<size_t>(i), swap);
    const __m128i top = _mm_and_si128(v, top_bits);
    const unsigned high = bits(_mm_cmpeq_epi16(top, high_tag));
    const unsigned low = bits(_mm_cmpeq_epi16(top, low_tag));
    bad |= bits(_mm_cmpeq_epi16(v, none)) | (low ^ (((high << 1) | after_high) & 0xFF));
    after_high = high >> 7;
  }
#endif
  for (; i < units; ++i) {
    const unsigned u = big_endian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8);
    const unsigned high = (u & 0xFC00) == 0xD800, low = (u & 0xFC00) == 0xDC00;
    bad |= (u == 0) | (low ^ after_high);
    after_high = high;
  }
  return (bad | after_high) == 0;
}

// Decodes the units at p, read through get(i), into a sink that has started.
// Runs of eight or four characters of their own (neither NUL nor a
// surrogate) are widened at once; between them, one character at a time.
template <typename Get, typename Sink>
bool widen_utf16(const unsigned char *p, ACE_CDR::ULong units, bool big_endian, Get get,
                 Sink &sink) {
  ACE_CDR::ULong i = 0;
#if defined(__SSE2__)
  const bool swap = big_endian != (ACE_CDR_BYTE_ORDER == 0);
  const __m128i none = _mm_setzero_si128();
  const __m128i top_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogates = _mm_set1_epi16(static_cast<short>(0xD800));
  // Lanes that are NUL or a surrogate.
  const auto special = [&](__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(v, top_bits), surrogates),
                        _mm_cmpeq_epi16(v, none));
  };
  for (;;) {
    if (i + 8 <= units) {
      const __m128i v = load8(p + 2 * static_cast<size_t>(i), swap);
      if (bits(special(v)) == 0) {
        sink.put8(_mm_unpacklo_epi16(v, none), _mm_unpackhi_epi16(v, none));
        i += 8;
        continue;
      }
    } else if (i + 4 <= units) {
      __m128i v =
          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 2 * static_cast<size_t>(i)));
      if (swap) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      if ((bits(special(v)) & 0xF) == 0) {
        sink.put4(_mm_unpacklo_epi16(v, none));
        i += 4;
        continue;
      }
    } else {
      break;
    }
    const ACE_CDR::ULong taken = one_from_utf16(i, units, get, sink);
    if (taken == 0) return false;
    i += taken;
  }
#else
  (void)p;
  (void)big_endian;
#endif
  return from_utf16(i, units, get, sink);
}

// Decodes the units at p into sink, or only checks them for a sink that
// keeps nothing.
template <typename Sink>
bool decode_units(const unsigned char *p, ACE_CDR::ULong units, bool big_endian, Sink &sink) {
  if constexpr (Sink::only_checks) {
    return utf16_well_formed(p, units, big_endian);
  } else {
    if (!sink.start(units)) return false;
    if (big_endian)
      return widen_utf16(
          p, units, big_endian,
          [p](ACE_CDR::ULong k) -> ACE_CDR::ULong { return (p[2 * k] << 8) | p[2 * k + 1]; }, sink);
    return widen_utf16(
        p, units, big_endian,
        [p](ACE_CDR::ULong k) -> ACE_CDR::ULong { return p[2 * k] | (p[2 * k + 1] << 8); }, sink);
  }
}

// Reads one wide string into sink, moving the stream past it; false, the
// stream failed, on anything malformed. sink has not started on a GIOP 1.0
// or 1.1 string of count 0 (taken for an empty string).
template <typename Sink>
bool read_utf16(ACE_InputCDR &in, Sink &sink) {
  ACE_CDR::ULong count = 0;
  if (!read_number(in, count)) return false;
  ACE_CDR::Octet major = 0, minor = 0;
  in.get_version(major, minor);
  if (major == 1 && minor >= 2) {
    if (count % 2 != 0 || count > in.length()) {
      fail(in, Stream_Failure::malformed);
      return false;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.rd_ptr());
    ACE_CDR::ULong units = count / 2;
    bool big_endian = true;
    if (units > 0) {
      const ACE_CDR::UShort first = static_cast<ACE_CDR::UShort>((p[0] << 8) | p[1]);
      if (first == kByteOrderMark || first == kSwappedMark) {
        big_endian = first == kByteOrderMark;
        p += 2;
        --units;
      }
    }
    const bool decoded = decode_units(p, units, big_endian, sink);
    char *past = nullptr;  // adjust: skip_bytes, inline
    if (!decoded || in.adjust(count, 1, past) != 0) {
      fail(in, Stream_Failure::malformed);
      return false;
    }
    return true;
  }
  // GIOP 1.0 and 1.1: units including the terminating NUL, aligned to 2, in
  // the stream's byte order.
  if (count == 0) return true;
  if (count > in.length() / 2) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  char *buf = nullptr;
  if (in.adjust(2 * static_cast<size_t>(count), 2, buf) != 0) return false;
  const unsigned char *units = reinterpret_cast<const unsigned char *>(buf);
  const bool big_endian = in.byte_order() == ACE_CDR::BYTE_ORDER_BIG_ENDIAN;
  const size_t last = 2 * (static_cast<size_t>(count) - 1);
  if (units[last] != 0 || units[last + 1] != 0 ||
      !decode_units(units, count - 1, big_endian, sink)) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  return true;
}

}  // namespace

ACE_CDR::Boolean UTF16_Translator::write_wstring(ACE_OutputCDR &out, ACE_CDR::ULong length,
                                                 const ACE_CDR::WChar *x) {
  if (x == nullptr) length = 0;
  if (length > 0x7FFFFFFE) {
    good_bit(out, false);
    return false;
  }
  // The units go to buf + 1, after room for the byte-order mark.
  const std::size_t room = 2 * static_cast<std::size_t>(length) + 2;
  ACE_CDR::UShort local[128];
  std::vector<ACE_CDR::UShort> heap;
  ACE_CDR::UShort *buf = local;
  if (room > sizeof local / sizeof local[0]) {
    heap.resize(room);
    buf = heap.data();
  }
  ACE_CDR::ULong units = 0;
  const bool converted = to_utf16(x, length, buf + 1, units);
  if (!converted || units > 0x7FFFFFFE) {
    good_bit(out, false);
    // A character UTF-16 cannot carry, not a string too long for the stream.
    if (!converted) note_failure(out, Stream_Failure::unconvertible);
    return false;
  }
  const bool giop12 = major_version(out) == 1 && minor_version(out) >= 2;
  // GIOP 1.2 carries a byte-order mark ahead of a non-empty string; 1.0 and
  // 1.1 carry a terminating NUL unit instead.
  ACE_CDR::ULong total;
  if (giop12) {
    total = units == 0 ? 0 : units + 1;
    buf[0] = kByteOrderMark;
    const ACE_CDR::ULong octets = total * 2;
    if (!write_4(out, &octets)) return false;
  } else {
    total = units + 1;
    ++buf;
    buf[units] = 0;
    if (!write_4(out, &total)) return false;
  }
  return total == 0 || write_array(out, buf, 2, 2, total);
}

ACE_CDR::Boolean UTF16_Translator::read_wstring(ACE_InputCDR &in, ACE_CDR::WChar *&x) {
  x = nullptr;
  Wide_Copy copy;
  if (!read_utf16(in, copy)) return false;
  x = copy.release();
  if (x == nullptr) x = CORBA::wstring_alloc(0);  // GIOP 1.0 / 1.1, count 0
  return x != nullptr;
}

bool skip_wstring(ACE_InputCDR &in, ACE_CDR::ULong bound) {
  if (bound == 0) {
    Wide_Check check;
    return read_utf16(in, check);
  }
  Wide_Count count;
  return read_utf16(in, count) && count.count() <= bound;
}

ACE_CDR::Boolean UTF16_Translator::write_wchar(ACE_OutputCDR &out, ACE_CDR::WChar x) {
  const ACE_CDR::ULong c = static_cast<ACE_CDR::ULong>(x);
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    good_bit(out, false);
    note_failure(out, Stream_Failure::unconvertible);
    return false;
  }
  const ACE_CDR::UShort unit = static_cast<ACE_CDR::UShort>(c);
  if (major_version(out) == 1 && minor_version(out) >= 2) {
    // An octet count, then the unit big-endian with no byte-order mark.
    const ACE_CDR::Octet bytes[3] = {2, static_cast<ACE_CDR::Octet>(unit >> 8),
                                     static_cast<ACE_CDR::Octet>(unit & 0xFF)};
    return write_1(out, &bytes[0]) && write_1(out, &bytes[1]) && write_1(out, &bytes[2]);
  }
  return write_2(out, &unit);
}

ACE_CDR::Boolean UTF16_Translator::read_wchar(ACE_InputCDR &in, ACE_CDR::WChar &x) {
  if (major_version(in) == 1 && minor_version(in) >= 2) {
    ACE_CDR::Octet len = 0;
    if (!read_1(in, &len)) return false;
    ACE_CDR::Octet b[4] = {0, 0, 0, 0};
    if ((len != 2 && len != 4) || len > in.length()) {
      fail(in, Stream_Failure::malformed);
      return false;
    }
    for (ACE_CDR::Octet i = 0; i < len; ++i)
      if (!read_1(in, &b[i])) return false;
    bool big_endian = true;
    const ACE_CDR::Octet *p = b;
    if (len == 4) {
      const ACE_CDR::UShort mark = static_cast<ACE_CDR::UShort>((b[0] << 8) | b[1]);
      if (mark != kByteOrderMark && mark != kSwappedMark) {
        fail(in, Stream_Failure::malformed);
        return false;
      }
      big_endian = mark == kByteOrderMark;
      p += 2;
    }
    const ACE_CDR::ULong u = big_endian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
    if (is_high_surrogate(u) || is_low_surrogate(u)) {
      fail(in, Stream_Failure::malformed);
      return false;
    }
    x = static_cast<ACE_CDR::WChar>(u);
    return true;
  }
  ACE_CDR::UShort unit = 0;
  if (!read_2(in, &unit)) return false;
  if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  x = static_cast<ACE_CDR::WChar>(unit);
  return true;
}

ACE_CDR::Boolean UTF16_Translator::write_wchar_array(ACE_OutputCDR &out, const ACE_CDR::WChar *x,
                                                     ACE_CDR::ULong length) {
  for (ACE_CDR::ULong i = 0; i < length; ++i)
    if (!write_wchar(out, x[i])) return false;
  return true;
}

ACE_CDR::Boolean UTF16_Translator::read_wchar_array(ACE_InputCDR &in, ACE_CDR::WChar *x,
                                                    ACE_CDR::ULong length) {
  for (ACE_CDR::ULong i = 0; i < length; ++i)
    if (!read_wchar(in, x[i])) return false;
  return true;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
