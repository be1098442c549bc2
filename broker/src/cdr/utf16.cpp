// UTF-16 on the wire for the native UTF-32 wchar_t.
#include <cstring>
#include <vector>

#include "broker/cdr.h"
#include "broker/string.h"
#include "cdr/stream_failure.h"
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

// Reads UTF-16 units through get(i) into a new wide string; null when the
// units are not valid UTF-16 or hold a NUL.
template <typename Get>
ACE_CDR::WChar *from_utf16(ACE_CDR::ULong units, Get get) {
  ACE_CDR::WChar *s = CORBA::wstring_alloc(units);
  if (s == nullptr) return nullptr;
  ACE_CDR::ULong n = 0;
  for (ACE_CDR::ULong i = 0; i < units; ++i) {
    const ACE_CDR::ULong u = get(i);
    // Most units are characters of their own: neither NUL nor a surrogate.
    if (u - 1 < 0xD7FF || u >= 0xE000) {
      s[n++] = static_cast<ACE_CDR::WChar>(u);
      continue;
    }
    if (u == 0 || is_low_surrogate(u)) {
      CORBA::wstring_free(s);
      return nullptr;
    }
    if (is_high_surrogate(u)) {
      const ACE_CDR::ULong lo = i + 1 < units ? get(i + 1) : 0;
      if (!is_low_surrogate(lo)) {
        CORBA::wstring_free(s);
        return nullptr;
      }
      s[n++] = static_cast<ACE_CDR::WChar>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      ++i;
    } else {
      s[n++] = static_cast<ACE_CDR::WChar>(u);
    }
  }
  s[n] = 0;
  return s;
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
  if (!to_utf16(x, length, buf + 1, units) || units > 0x7FFFFFFE) {
    good_bit(out, false);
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
  ACE_CDR::ULong count = 0;
  if (!read_4(in, &count)) return false;
  const bool giop12 = major_version(in) == 1 && minor_version(in) >= 2;
  if (giop12) {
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
    ACE_CDR::WChar *s = big_endian ? from_utf16(units,
                                                [p](ACE_CDR::ULong i) -> ACE_CDR::ULong {
                                                  return (p[2 * i] << 8) | p[2 * i + 1];
                                                })
                                   : from_utf16(units, [p](ACE_CDR::ULong i) -> ACE_CDR::ULong {
                                       return p[2 * i] | (p[2 * i + 1] << 8);
                                     });
    if (s == nullptr || !in.skip_bytes(count)) {
      CORBA::wstring_free(s);
      fail(in, Stream_Failure::malformed);
      return false;
    }
    x = s;
    return true;
  }
  // GIOP 1.0 and 1.1: units including the terminating NUL, aligned to 2.
  if (count == 0) {
    x = CORBA::wstring_alloc(0);
    return x != nullptr;
  }
  if (count > in.length() / 2) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  std::vector<ACE_CDR::UShort> buf(count);
  if (!read_array(in, buf.data(), 2, 2, count)) return false;
  if (buf[count - 1] != 0) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  ACE_CDR::WChar *s =
      from_utf16(count - 1, [&buf](ACE_CDR::ULong i) -> ACE_CDR::ULong { return buf[i]; });
  if (s == nullptr) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  x = s;
  return true;
}

ACE_CDR::Boolean UTF16_Translator::write_wchar(ACE_OutputCDR &out, ACE_CDR::WChar x) {
  const ACE_CDR::ULong c = static_cast<ACE_CDR::ULong>(x);
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    good_bit(out, false);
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
