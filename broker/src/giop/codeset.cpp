/*
 * Settles which code sets a connection uses for char and wchar data and puts the matching
 * translators on its streams. negotiate_code_sets compares the server's published sets with the
 * ones usable here and fills a Code_Set_Choice. code_set_context turns that choice into the
 * service context to send, and install_translators applies it to each stream. The translators are
 * shared static objects, so a choice only borrows its pointers. A refused character fails the
 * stream and leaves a reason with it.
 */
#include "giop/codeset.h"

#include <algorithm>
#include <cstring>

#include "broker/string.h"
#include "cdr/stream_failure.h"
#include "cdr/translators.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

// True when p starts a well-formed UTF-8 sequence of two to four octets
// within the left octets: a character, though maybe not one of ISO 8859-1.
bool utf8_character(const unsigned char *p, size_t left) {
  // Smallest code point that needs each length, indexed by length. It rejects overlong forms: E0
  // 80 80 decodes to 0, below the 0x800 required of three octets.
  static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  const unsigned char c = p[0];
  // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so none of them
  // counts as a lead octet.
  const size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
  if (len == 0 || len > left) return false;
  // The shift leaves just the payload bits of the lead octet: mask 0x1F for two octets, 0x0F for
  // three, 0x07 for four.
  unsigned long code = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return false;
    code = code << 6 | (p[k] & 0x3F);
  }
  return code >= least[len] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// Native ISO 8859-1 carried as UTF-8. Characters of the native set above
// U+007F take two octets in strings; single chars and char arrays carry one
// octet each, so only ASCII fits there.
class UTF8_Translator : public ACE_Char_Codeset_Translator {
 public:
  // The class has no fields of its own, so one instance serves every connection. Callers must not
  // delete it.
  static UTF8_Translator *instance() {
    static UTF8_Translator t;
    return &t;
  }

  ACE_CDR::Boolean read_char(ACE_InputCDR &in, ACE_CDR::Char &x) override {
    ACE_CDR::Octet o = 0;
    if (!read_1(in, &o) || o >= 0x80) return false;
    x = static_cast<ACE_CDR::Char>(o);
    return true;
  }

  ACE_CDR::Boolean read_string(ACE_InputCDR &in, ACE_CDR::Char *&x) override {
    ACE_CDR::ULong n = 0;
    // The length includes the terminating zero, so 0 is invalid. Checking it against what is left
    // in the stream must come before p[n - 1] is read and before memory is allocated for it.
    if (!in.read_ulong(n) || n == 0 || n > in.length()) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.rd_ptr());
    if (p[n - 1] != 0) return false;
    ACE_CDR::Char *s = CORBA::string_alloc(n - 1);
    if (s == nullptr) return false;
    // Each character consumes at least as many octets as it yields, so out never passes i and the
    // n - 1 characters allocated are enough.
    size_t out = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
      const unsigned char c = p[i];
      if (c < 0x80 && c != 0) {
        s[out++] = static_cast<char>(c);
      } else if ((c == 0xC2 || c == 0xC3) && i + 2 < n && (p[i + 1] & 0xC0) == 0x80) {
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9. The test on i + 2 keeps the second octet in front of
        // the terminator.
        s[out++] = static_cast<char>(((c & 0x03) << 6) | (p[i + 1] & 0x3F));
        ++i;
      } else {
        // x is still unset here, so the partial copy has to be freed. E2 82 AC is well formed but
        // means U+20AC, hence unconvertible; a zero inside the string or a stray FF is malformed.
        CORBA::string_free(s);
        // A character beyond ISO 8859-1 cannot be held here; anything else
        // is not UTF-8.
        fail(in, utf8_character(p + i, n - 1 - i) ? Stream_Failure::unconvertible
                                                  : Stream_Failure::malformed);
        return false;
      }
    }
    s[out] = '\0';
    in.skip_bytes(n);
    x = s;
    return true;
  }

  ACE_CDR::Boolean read_char_array(ACE_InputCDR &in, ACE_CDR::Char *x,
                                   ACE_CDR::ULong length) override {
    // The octets reach x before they are checked, so x may already be overwritten when this
    // returns false.
    if (!read_array(in, x, 1, 1, length)) return false;
    for (ACE_CDR::ULong i = 0; i < length; ++i)
      if (static_cast<unsigned char>(x[i]) >= 0x80) return false;
    return true;
  }

  ACE_CDR::Boolean write_char(ACE_OutputCDR &out, ACE_CDR::Char x) override {
    const ACE_CDR::Octet o = static_cast<ACE_CDR::Octet>(x);
    if (o >= 0x80) return refuse(out);
    return write_1(out, &o);
  }

  ACE_CDR::Boolean write_string(ACE_OutputCDR &out, ACE_CDR::ULong len,
                                const ACE_CDR::Char *x) override {
    // A null pointer is sent as the empty string: length 1, then the terminator.
    if (x == nullptr) len = 0;
    // Counted in 64 bits: a string of more than 2 GiB can take more octets
    // than a length can say.
    size_t n = 0;
    for (ACE_CDR::ULong i = 0; i < len; ++i) n += static_cast<unsigned char>(x[i]) < 0x80 ? 1 : 2;
    // n + 1 goes out as a 32-bit length, and n = 0xFFFFFFFF would wrap it to 0.
    if (n >= 0xFFFFFFFFu) {
      good_bit(out, false);
      return false;
    }
    if (!out.write_ulong(static_cast<ACE_CDR::ULong>(n + 1))) return false;
    char *buf = nullptr;
    // Reserves the whole string at once. The loop below writes without bounds checks, so it must
    // produce exactly the n octets counted above, plus the terminator.
    if (adjust(out, n + 1, 1, buf) != 0) return false;
    for (ACE_CDR::ULong i = 0; i < len; ++i) {
      const unsigned char c = static_cast<unsigned char>(x[i]);
      if (c < 0x80) {
        *buf++ = static_cast<char>(c);
      } else {
        *buf++ = static_cast<char>(0xC0 | (c >> 6));
        *buf++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    *buf = '\0';
    return true;
  }

  ACE_CDR::Boolean write_char_array(ACE_OutputCDR &out, const ACE_CDR::Char *x,
                                    ACE_CDR::ULong length) override {
    // The whole array is checked first, so a refusal puts none of it on the stream.
    for (ACE_CDR::ULong i = 0; i < length; ++i)
      if (static_cast<unsigned char>(x[i]) >= 0x80) return refuse(out);
    return write_array(out, x, 1, 1, length);
  }

  ACE_CDR::ULong ncs() override { return kCodeSetIso8859_1; }
  ACE_CDR::ULong tcs() override { return kCodeSetUtf8; }

 private:
  // A char above U+007F takes two octets of UTF-8, where one must do.
  bool refuse(ACE_OutputCDR &out) {
    // Returning false alone would leave the stream looking good to a caller that tests only its
    // state afterwards.
    good_bit(out, false);
    note_failure(out, Stream_Failure::unconvertible);
    return false;
  }
};

// Stands in for a wchar code set when the server offers none we can use:
// every wide-character read or write fails and marks the thread.
class No_WChar_Translator : public ACE_WChar_Codeset_Translator {
 public:
  static No_WChar_Translator *instance() {
    static No_WChar_Translator t;
    return &t;
  }
  ACE_CDR::Boolean read_wchar(ACE_InputCDR &in, ACE_CDR::WChar &) override { return refuse(in); }
  ACE_CDR::Boolean read_wstring(ACE_InputCDR &in, ACE_CDR::WChar *&) override { return refuse(in); }
  ACE_CDR::Boolean read_wchar_array(ACE_InputCDR &in, ACE_CDR::WChar *, ACE_CDR::ULong) override {
    return refuse(in);
  }
  ACE_CDR::Boolean write_wchar(ACE_OutputCDR &out, ACE_CDR::WChar) override { return refuse(out); }
  ACE_CDR::Boolean write_wstring(ACE_OutputCDR &out, ACE_CDR::ULong,
                                 const ACE_CDR::WChar *) override {
    return refuse(out);
  }
  ACE_CDR::Boolean write_wchar_array(ACE_OutputCDR &out, const ACE_CDR::WChar *,
                                     ACE_CDR::ULong) override {
    return refuse(out);
  }
  ACE_CDR::ULong ncs() override { return kCodeSetUtf16; }
  // Matches the tcs_w of 0 in a choice without wide characters.
  ACE_CDR::ULong tcs() override { return 0; }

 private:
  static bool refuse(ACE_InputCDR &in) {
    fail(in, Stream_Failure::no_wchar_code_set);
    return false;
  }
  bool refuse(ACE_OutputCDR &out) {
    good_bit(out, false);
    note_failure(out, Stream_Failure::no_wchar_code_set);
    return false;
  }
};

// A server can take a code set as its native one or through conversion; either is enough.
bool offers(const Code_Set_Component &c, CORBA::ULong cs) {
  return c.native_code_set == cs ||
         std::find(c.conversion_code_sets.begin(), c.conversion_code_sets.end(), cs) !=
             c.conversion_code_sets.end();
}

}  // namespace

bool negotiate_code_sets(const IIOP_Profile &profile, Code_Set_Choice &choice) {
  // Built in a local, so the caller's choice stays unchanged when negotiation fails. A profile
  // without code sets succeeds with the defaults: ISO 8859-1, wide characters refused and no
  // context sent.
  Code_Set_Choice c;
  c.wchar_translator = No_WChar_Translator::instance();
  if (profile.has_code_sets) {
    const Code_Set_Info &s = profile.code_sets;
    // Tried first because it needs no conversion: char_translator stays null. A server with native
    // UTF-8 that lists ISO 8859-1 as a conversion therefore still gets ISO 8859-1.
    if (offers(s.for_char, kCodeSetIso8859_1)) {
      c.tcs_c = kCodeSetIso8859_1;
    } else if (offers(s.for_char, kCodeSetUtf8)) {
      c.tcs_c = kCodeSetUtf8;
      c.char_translator = UTF8_Translator::instance();
    } else {
      return false;
    }
    // Lacking UTF-16 does not fail the negotiation. tcs_w stays 0 and the refusing translator
    // stays in place, so only calls that carry wide characters fail.
    if (offers(s.for_wchar, kCodeSetUtf16)) {
      c.tcs_w = kCodeSetUtf16;
      c.wchar_translator = UTF16_Translator::instance();
    }
    c.send_context = true;
  }
  choice = c;
  return true;
}

Service_Context code_set_context(const Code_Set_Choice &choice) {
  TAO_OutputCDR cdr;
  // The context data is an encapsulation, which starts with its own byte order octet. Alignment
  // then adds three octets of padding, putting tcs_c at offset 4 and tcs_w at offset 8, 12 octets
  // in all.
  cdr.write_octet(ACE_CDR_BYTE_ORDER);
  cdr.write_ulong(choice.tcs_c);
  cdr.write_ulong(choice.tcs_w);
  Service_Context sc;
  sc.context_id = kCodeSetsContextId;
  stream_bytes(cdr, sc.context_data);
  return sc;
}

void install_translators(const Code_Set_Choice &choice, TAO_OutputCDR &cdr) {
  cdr.char_translator(choice.char_translator);
  cdr.wchar_translator(choice.wchar_translator);
}

void install_translators(const Code_Set_Choice &choice, TAO_InputCDR &cdr) {
  // Only the reading side replaces a null translator. The output overload passes null on, and
  // chars are then written unconverted.
  cdr.char_translator(choice.char_translator != nullptr ? choice.char_translator
                                                        : Latin1_Reader::instance());
  cdr.wchar_translator(choice.wchar_translator);
}

ACE_WChar_Codeset_Translator *no_wchar_translator() { return No_WChar_Translator::instance(); }

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
