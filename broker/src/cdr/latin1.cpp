// The native narrow code set on input streams, with strings checked for the
// terminating NUL their length counts.
#include <cstring>

#include "broker/cdr.h"
#include "broker/string.h"
#include "cdr/stream_failure.h"
#include "cdr/string_skip.h"
#include "cdr/translators.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

Latin1_Reader *Latin1_Reader::instance() {
  static Latin1_Reader reader;
  return &reader;
}

ACE_CDR::Boolean Latin1_Reader::read_char(ACE_InputCDR &in, ACE_CDR::Char &x) {
  return read_1(in, reinterpret_cast<ACE_CDR::Octet *>(&x));
}

namespace {

// Reads the octet count of a string and checks that the octets are there and
// end in the NUL; n is 0 for a count of 0, which has no room even for the
// NUL and is taken, as ACE takes it, for an empty string.
bool string_extent(ACE_InputCDR &in, ACE_CDR::ULong &n) {
  n = 0;
  if (!read_number(in, n)) return false;
  if (n != 0 && (n > in.length() || in.rd_ptr()[n - 1] != '\0')) {
    fail(in, Stream_Failure::malformed);
    return false;
  }
  return true;
}

}  // namespace

bool skip_string(ACE_InputCDR &in, ACE_CDR::ULong bound) {
  ACE_CDR::ULong n = 0;
  if (!string_extent(in, n)) return false;
  if (n == 0) return true;
  // The decoded string ends at its first NUL.
  if (bound != 0 && std::strlen(in.rd_ptr()) > bound) return false;
  char *past = nullptr;  // adjust: skip_bytes, inline
  return in.adjust(n, 1, past) == 0;
}

ACE_CDR::Boolean Latin1_Reader::read_string(ACE_InputCDR &in, ACE_CDR::Char *&x) {
  x = nullptr;
  ACE_CDR::ULong n = 0;
  if (!string_extent(in, n)) return false;
  if (n == 0) {
    x = CORBA::string_alloc(0);
    if (x == nullptr) return false;
    x[0] = '\0';
    return true;
  }
  ACE_CDR::Char *s = CORBA::string_alloc(n - 1);
  if (s == nullptr) return false;
  std::memcpy(s, in.rd_ptr(), n);
  char *past = nullptr;
  in.adjust(n, 1, past);
  x = s;
  return true;
}

ACE_CDR::Boolean Latin1_Reader::read_char_array(ACE_InputCDR &in, ACE_CDR::Char *x,
                                                ACE_CDR::ULong length) {
  return read_array(in, x, 1, 1, length);
}

ACE_CDR::Boolean Latin1_Reader::write_char(ACE_OutputCDR &out, ACE_CDR::Char x) {
  return write_1(out, reinterpret_cast<const ACE_CDR::Octet *>(&x));
}

ACE_CDR::Boolean Latin1_Reader::write_string(ACE_OutputCDR &out, ACE_CDR::ULong length,
                                             const ACE_CDR::Char *x) {
  const ACE_CDR::ULong n = x == nullptr ? 1 : length + 1;
  static const ACE_CDR::Char nul = '\0';
  return out.write_ulong(n) && (x == nullptr || length == 0 || write_array(out, x, 1, 1, length)) &&
         write_1(out, reinterpret_cast<const ACE_CDR::Octet *>(&nul));
}

ACE_CDR::Boolean Latin1_Reader::write_char_array(ACE_OutputCDR &out, const ACE_CDR::Char *x,
                                                 ACE_CDR::ULong length) {
  return write_array(out, x, 1, 1, length);
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
