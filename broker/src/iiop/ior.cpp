#include "iiop/ior.h"

#include <strings.h>
#include <cstring>

#include "iiop/profile.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

bool write_ior(TAO_OutputCDR &cdr, const IOP::IOR &ior) {
  bool ok = cdr.write_string(ior.type_id.in()) &&
            cdr.write_ulong(static_cast<CORBA::ULong>(ior.profiles.size()));
  for (const IOP::TaggedProfile &p : ior.profiles)
    ok = ok && cdr.write_ulong(p.tag) && write_octets(cdr, p.profile_data);
  return ok;
}

bool read_ior(TAO_InputCDR &cdr, IOP::IOR &ior) {
  CORBA::String_var type_id;
  CORBA::ULong n = 0;
  if (!cdr.read_string(type_id.out()) || !cdr.read_ulong(n) || n > cdr.length() / 8) return false;
  std::vector<IOP::TaggedProfile> profiles(n);
  for (IOP::TaggedProfile &p : profiles)
    if (!cdr.read_ulong(p.tag) || !read_octets(cdr, p.profile_data)) return false;
  ior.type_id = type_id._retn();
  ior.profiles.swap(profiles);
  return true;
}

std::string ior_to_string(const IOP::IOR &ior) {
  TAO_OutputCDR cdr;
  cdr.write_octet(ACE_CDR_BYTE_ORDER);
  write_ior(cdr, ior);
  std::vector<CORBA::Octet> bytes;
  stream_bytes(cdr, bytes);
  static const char digits[] = "0123456789abcdef";
  std::string s("IOR:");
  s.reserve(4 + 2 * bytes.size());
  for (CORBA::Octet b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 0xf];
  }
  return s;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool string_to_ior(const char *str, IOP::IOR &ior) {
  if (str == nullptr || strncasecmp(str, "IOR:", 4) != 0) return false;
  const char *hex = str + 4;
  const size_t len = std::strlen(hex);
  if (len == 0 || len % 2 != 0) return false;
  std::vector<CORBA::Octet> bytes(len / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<CORBA::Octet>(hi << 4 | lo);
  }
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(bytes);
  return cdr && read_ior(*cdr, ior);
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
