// The code-set translators every stream of the broker starts with: the
// native narrow and wide code sets as they travel.
#pragma once

#include "broker/cdr.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// The native wide-character code set (UTF-32 wchar_t) carried as UTF-16 on the
// wire, with surrogate pairs for characters outside the BMP.
//  - GIOP 1.2: an octet count, then UTF-16 code units. Encoding writes a
//    byte-order mark followed by the units in the stream's byte order; decoding
//    honours a mark of either order and assumes big-endian without one.
//  - GIOP 1.0 / 1.1: a count of 16-bit units including the terminating NUL,
//    then the units in the stream's byte order.
// A wide string that is not valid UTF-16 (a lone surrogate, an odd octet count,
// an embedded NUL) fails the read.
class UTF16_Translator : public ACE_WChar_Codeset_Translator {
 public:
  static UTF16_Translator *instance();

  ACE_CDR::Boolean read_wchar(ACE_InputCDR &in, ACE_CDR::WChar &x) override;
  ACE_CDR::Boolean read_wstring(ACE_InputCDR &in, ACE_CDR::WChar *&x) override;
  ACE_CDR::Boolean read_wchar_array(ACE_InputCDR &in, ACE_CDR::WChar *x,
                                    ACE_CDR::ULong length) override;
  ACE_CDR::Boolean write_wchar(ACE_OutputCDR &out, ACE_CDR::WChar x) override;
  ACE_CDR::Boolean write_wstring(ACE_OutputCDR &out, ACE_CDR::ULong length,
                                 const ACE_CDR::WChar *x) override;
  ACE_CDR::Boolean write_wchar_array(ACE_OutputCDR &out, const ACE_CDR::WChar *x,
                                     ACE_CDR::ULong length) override;
  ACE_CDR::ULong ncs() override { return 0x00010109; }  // UTF-16
  ACE_CDR::ULong tcs() override { return 0x00010109; }
};

// The native narrow code set, ISO 8859-1, read as it travels. Unlike ACE's
// own string read it refuses a string whose last octet is not the NUL the
// length counts, so that no decoded string runs past its buffer. Installed on
// every input stream that has no other char translator.
class Latin1_Reader : public ACE_Char_Codeset_Translator {
 public:
  static Latin1_Reader *instance();

  ACE_CDR::Boolean read_char(ACE_InputCDR &in, ACE_CDR::Char &x) override;
  ACE_CDR::Boolean read_string(ACE_InputCDR &in, ACE_CDR::Char *&x) override;
  ACE_CDR::Boolean read_char_array(ACE_InputCDR &in, ACE_CDR::Char *x,
                                   ACE_CDR::ULong length) override;
  // Output streams write the native set directly; these serve a stream that
  // was given this translator anyway, with the same bytes.
  ACE_CDR::Boolean write_char(ACE_OutputCDR &out, ACE_CDR::Char x) override;
  ACE_CDR::Boolean write_string(ACE_OutputCDR &out, ACE_CDR::ULong length,
                                const ACE_CDR::Char *x) override;
  ACE_CDR::Boolean write_char_array(ACE_OutputCDR &out, const ACE_CDR::Char *x,
                                    ACE_CDR::ULong length) override;
  ACE_CDR::ULong ncs() override { return 0x00010001; }  // ISO 8859-1
  ACE_CDR::ULong tcs() override { return 0x00010001; }
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
