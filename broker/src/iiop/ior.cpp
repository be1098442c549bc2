/*
 * Converts IORs to and from CDR streams, and to and from hexadecimal strings built on the same
 * stream form. The string functions wrap write_ior and read_ior in an encapsulation, whose first
 * octet tells the reader the byte order.
 */
#include "iiop/ior.h"

#include <strings.h>
#include <cstring>

#include "broker/hex.h"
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
  // A profile takes at least 8 bytes, its tag and its length, so 40 bytes left allow 5 at most;
  // this bounds the allocation below.
  if (!cdr.read_string(type_id.out()) || !cdr.read_ulong(n) || n > cdr.length() / 8) return false;
  std::vector<IOP::TaggedProfile> profiles(n);
  for (IOP::TaggedProfile &p : profiles)
    if (!cdr.read_ulong(p.tag) || !read_octets(cdr, p.profile_data)) return false;
  // Reached only when every profile has been read, which keeps the target whole on failure.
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
  return "IOR:" + hex_encode(bytes.data(), bytes.size());
}

bool string_to_ior(const char *str, IOP::IOR &ior) {
  if (str == nullptr || strncasecmp(str, "IOR:", 4) != 0) return false;
  std::vector<CORBA::Octet> bytes;
  if (!hex_decode(str + 4, std::strlen(str + 4), bytes) || bytes.empty()) return false;
  // The stream reads from bytes, which is declared first and so outlives it.
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(bytes);
  return cdr && read_ior(*cdr, ior);
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
