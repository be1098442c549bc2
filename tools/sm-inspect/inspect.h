// sm-inspect: CDR values, Anys, object references and GIOP messages as JSON,
// driven by TypeCodes alone (no code for any particular type).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../common/without_controls.h"
#include "zOLTsm/SMCommon.h"

namespace inspect {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<unsigned char>;

// Bad input: one line saying where it failed. Never quotes a secret.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Decode_Options {
  // SecurityToken and PasswordString values as hex instead of "<redacted N octets>".
  bool show_secrets = false;
};

// Deeper nesting than this is refused as hostile.
constexpr unsigned max_nesting = 64;

// Whether values of tc are secrets (a session token or a password).
bool is_secret(CORBA::TypeCode_ptr tc);

// Reads values of any TypeCode from a CDR stream. Offsets in failures count
// from origin, the first byte of the buffer the stream reads, plus base.
class Value_Decoder {
 public:
  Value_Decoder(TAO_InputCDR &in, const char *origin, std::size_t base, Decode_Options options);

  // One value of type tc; what is the member path of failures.
  Json value(CORBA::TypeCode_ptr tc, const std::string &what);
  // The members of a structure or exception (an exception without its id).
  Json members(CORBA::TypeCode_ptr tc, const std::string &what);

  std::size_t offset() const;

 private:
  Json walk(CORBA::TypeCode_ptr tc, unsigned depth);
  Json walk_members(CORBA::TypeCode_ptr tc, unsigned depth);
  Json sequence(CORBA::TypeCode_ptr tc, unsigned depth);
  Json octets(CORBA::ULong n, bool secret);
  Json object_reference();
  CORBA::ULong count(const char *of);
  template <typename T>
  T number(ACE_CDR::Boolean (ACE_InputCDR::*read)(T &), const char *what, std::size_t at);
  [[noreturn]] void fail(const std::string &why, std::size_t at) const;
  [[noreturn]] void truncated(const char *what, std::size_t at) const;

  TAO_InputCDR &in_;
  const char *origin_;
  std::size_t base_;
  Decode_Options options_;
  std::string path_;
  std::size_t end_;  // offset of the end of the input
};

// Writes values of any TypeCode from their JSON form, as Value_Decoder prints
// them (with secrets shown).
class Value_Encoder {
 public:
  explicit Value_Encoder(TAO_OutputCDR &out) : out_(out) {}
  void value(CORBA::TypeCode_ptr tc, const Json &v, const std::string &what);

 private:
  void walk(CORBA::TypeCode_ptr tc, const Json &v, unsigned depth);
  [[noreturn]] void fail(const std::string &why) const;
  template <typename T>
  T integer(const Json &v, const char *kind);
  double floating(const Json &v);
  std::string text(const Json &v);
  TAO_OutputCDR &out_;
  std::string path_;
};

// One value of tc that takes all of bytes, in the given byte order
// (ACE_CDR::BYTE_ORDER_BIG_ENDIAN or _LITTLE_ENDIAN).
Json decode_value(CORBA::TypeCode_ptr tc, const Bytes &bytes, int byte_order,
                  Decode_Options options);
// The CDR encoding of v as a value of tc, in this machine's byte order.
Bytes encode_value(CORBA::TypeCode_ptr tc, const Json &v);

// A TypeCode as JSON: kind, id and name, members, content.
Json typecode_json(CORBA::TypeCode_ptr tc, unsigned depth = 0);
const char *kind_name(CORBA::TCKind kind);

// Text conversions: narrow strings travel as ISO 8859-1, wide ones as UTF-32 here.
std::string latin1_to_utf8(const char *s);
std::string wide_to_utf8(const CORBA::WChar *s, std::size_t n);
// False when s is not valid UTF-8 or (for Latin-1) holds a character above U+00FF.
bool utf8_to_latin1(const std::string &s, std::string &out);
bool utf8_to_wide(const std::string &s, std::vector<CORBA::WChar> &out);
using tools::without_controls;

// An object reference: type id and decoded profiles with their components.
Json ior_json(TAO_InputCDR &in, const std::string &what);
// An "IOR:" string's octets decoded, or a Failure.
Json ior_string_json(const std::string &ior);
// A code set id with its registered name where known ("0x00010001 ISO-8859-1").
std::string code_set_name(CORBA::ULong id);

// Input: the bytes of FILE, or of standard input for "-". Hex text (digits and
// white space only) is decoded unless raw is set.
Bytes read_input(const std::string &file, bool raw);
// Copies data into a buffer aligned for CDR (8 bytes).
class Aligned {
 public:
  Aligned(const unsigned char *data, std::size_t size);
  const char *data() const { return block_.rd_ptr(); }
  std::size_t size() const { return block_.length(); }

 private:
  ACE_Message_Block block_;
};

// GIOP: every message of a capture (raw bytes, hex or libpcap), fragments joined.
Json giop_json(const Bytes &input, Decode_Options options);
// The TCP payload of a libpcap capture, reassembled per direction and in
// order; empty when input is not a libpcap file. Each stream is one direction
// of one connection ("127.0.0.1:40000 -> 127.0.0.1:2809").
struct Tcp_Stream {
  std::string name;
  Bytes data;
};
bool is_pcap(const Bytes &input);
std::vector<Tcp_Stream> pcap_streams(const Bytes &input);

}  // namespace inspect
