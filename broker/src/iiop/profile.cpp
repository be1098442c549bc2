/*
 * Converts IIOP profile bodies and their tagged components between CDR bytes and structs, and
 * picks the endpoints a call may use. decode_iiop_profile opens the body as an encapsulation,
 * reads the raw components, then interprets the known tags, each body being an encapsulation of
 * its own. usable_endpoints works on the fields this fills. Counts from the stream are checked
 * against the bytes left before anything is sized by them, and the public decoders build their
 * result aside, so a failure leaves the caller's output alone.
 */
#include "iiop/profile.h"

#include <algorithm>
#include <cstring>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

bool read_octets(TAO_InputCDR &cdr, std::vector<CORBA::Octet> &out) {
  CORBA::ULong n = 0;
  if (!cdr.read_ulong(n) || n > cdr.length()) return false;
  std::vector<CORBA::Octet> tmp(n);
  if (n != 0 && !cdr.read_octet_array(tmp.data(), n)) return false;
  out.swap(tmp);
  return true;
}

bool write_octets(TAO_OutputCDR &cdr, const std::vector<CORBA::Octet> &in) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(in.size());
  if (!cdr.write_ulong(n)) return false;
  return n == 0 || cdr.write_octet_array(in.data(), n);
}

// The order octet is read through the stream, not cut off beforehand, so that the read position
// already stands behind it when the byte order is switched for the values that follow.
std::unique_ptr<TAO_InputCDR> open_encapsulation(const std::vector<CORBA::Octet> &data) {
  if (data.empty() || data[0] > 1) return nullptr;
  std::unique_ptr<TAO_InputCDR> cdr(
      new TAO_InputCDR(reinterpret_cast<const char *>(data.data()), data.size()));
  CORBA::Octet order = 0;
  cdr->read_octet(order);
  cdr->reset_byte_order(order);
  return cdr;
}

// The output stream may be a chain of message blocks; the bytes between rd_ptr and wr_ptr of each
// are joined in chain order.
void stream_bytes(const TAO_OutputCDR &cdr, std::vector<CORBA::Octet> &out) {
  out.clear();
  out.reserve(cdr.total_length());
  for (const ACE_Message_Block *mb = cdr.begin(); mb != nullptr; mb = mb->cont())
    out.insert(out.end(), reinterpret_cast<const CORBA::Octet *>(mb->rd_ptr()),
               reinterpret_cast<const CORBA::Octet *>(mb->wr_ptr()));
}

namespace {

// The CDR length counts the closing NUL: "abc" arrives with n = 4, p[3] must be NUL, and three
// characters are kept. A length of 0 is therefore malformed. A NUL further in is refused too,
// since encode_iiop_profile writes the host through c_str() and would cut it there.
bool read_string(TAO_InputCDR &cdr, std::string &out) {
  CORBA::ULong n = 0;
  if (!cdr.read_ulong(n) || n == 0 || n > cdr.length()) return false;
  const char *p = cdr.rd_ptr();
  if (p[n - 1] != '\0' || std::memchr(p, '\0', n - 1) != nullptr) return false;
  out.assign(p, n - 1);
  return cdr.skip_bytes(n);
}

bool read_ulongs(TAO_InputCDR &cdr, std::vector<CORBA::ULong> &out) {
  CORBA::ULong n = 0;
  if (!cdr.read_ulong(n) || n > cdr.length() / 4) return false;
  std::vector<CORBA::ULong> tmp(n);
  if (n != 0 && !cdr.read_ulong_array(tmp.data(), n)) return false;
  out.swap(tmp);
  return true;
}

bool read_code_set_component(TAO_InputCDR &cdr, Code_Set_Component &c) {
  return cdr.read_ulong(c.native_code_set) && read_ulongs(cdr, c.conversion_code_sets);
}

// On failure e may already hold a host, so the caller must drop it. tls keeps its default, false:
// alternates are plain endpoints.
bool decode_alternate(const std::vector<CORBA::Octet> &data, Endpoint &e) {
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(data);
  return cdr && read_string(*cdr, e.host) && cdr->read_ushort(e.port);
}

// Reads a sequence count, refused when the stream cannot hold that many
// elements of at least min_size bytes each.
bool read_count(TAO_InputCDR &cdr, CORBA::ULong &n, size_t min_size) {
  // Dividing the bytes left avoids the overflow that n * min_size could run into. With 20 bytes
  // left and min_size 8, a count of 2 passes and 3 does not.
  return cdr.read_ulong(n) && n <= cdr.length() / min_size;
}

// The body of a TLS_SEC_TRANS transport mechanism.
bool read_tls_sec_trans(const std::vector<CORBA::Octet> &data, std::vector<Endpoint> &out) {
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(data);
  CORBA::UShort supports = 0, required = 0;
  CORBA::ULong n = 0;
  // The smallest address takes 8 bytes: 4 for the string length, 1 for its NUL, 1 of padding and 2
  // for the port.
  if (!cdr || !cdr->read_ushort(supports) || !cdr->read_ushort(required) || !read_count(*cdr, n, 8))
    return false;
  for (CORBA::ULong i = 0; i < n; ++i) {
    Endpoint e;
    e.tls = true;
    if (!read_string(*cdr, e.host) || !cdr->read_ushort(e.port)) return false;
    // Appended as they are read, so a failure further on leaves the earlier ones in out;
    // decode_csi_tls_addresses passes a scratch vector for this reason.
    out.push_back(std::move(e));
  }
  return true;
}

// Skips the authentication and attribute layers of one mechanism.
bool skip_context_layers(TAO_InputCDR &cdr) {
  CORBA::UShort options = 0;
  std::vector<CORBA::Octet> octets;
  CORBA::ULong n = 0, syntax = 0;
  // Authentication: options, mechanism OID, target name.
  if (!cdr.read_ushort(options) || !cdr.read_ushort(options) || !read_octets(cdr, octets) ||
      !read_octets(cdr, octets))
    return false;
  // Attributes: options, privilege authorities, naming mechanisms, identity types.
  if (!cdr.read_ushort(options) || !cdr.read_ushort(options) || !read_count(cdr, n, 8))
    return false;
  for (CORBA::ULong i = 0; i < n; ++i)
    if (!cdr.read_ulong(syntax) || !read_octets(cdr, octets)) return false;
  // A naming mechanism is one octet sequence, which takes at least the 4 bytes of its length.
  if (!read_count(cdr, n, 4)) return false;
  for (CORBA::ULong i = 0; i < n; ++i)
    if (!read_octets(cdr, octets)) return false;
  return cdr.read_ulong(syntax);
}

}  // namespace

bool decode_code_sets(const std::vector<CORBA::Octet> &data, Code_Set_Info &out) {
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(data);
  Code_Set_Info tmp;
  if (!cdr || !read_code_set_component(*cdr, tmp.for_char) ||
      !read_code_set_component(*cdr, tmp.for_wchar))
    return false;
  out = std::move(tmp);
  return true;
}

bool decode_csi_tls_addresses(const std::vector<CORBA::Octet> &data, std::vector<Endpoint> &out) {
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(data);
  CORBA::Boolean stateful = false;
  CORBA::ULong n = 0;
  if (!cdr || !cdr->read_boolean(stateful) || !read_count(*cdr, n, 8)) return false;
  std::vector<Endpoint> found;
  // A mechanism with another transport tag adds no address, yet its layers are still skipped to
  // reach the next one. A single unreadable mechanism discards the whole list.
  for (CORBA::ULong i = 0; i < n; ++i) {
    CORBA::UShort required = 0;
    Tagged_Component transport;
    if (!cdr->read_ushort(required) || !cdr->read_ulong(transport.tag) ||
        !read_octets(*cdr, transport.data) ||
        (transport.tag == kTagTlsSecTrans && !read_tls_sec_trans(transport.data, found)) ||
        !skip_context_layers(*cdr))
      return false;
  }
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool decode_ssl_component(const std::vector<CORBA::Octet> &data, Ssl_Component &out) {
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(data);
  Ssl_Component tmp;
  if (!cdr || !cdr->read_ushort(tmp.target_supports) || !cdr->read_ushort(tmp.target_requires) ||
      !cdr->read_ushort(tmp.port))
    return false;
  out = tmp;
  return true;
}

// Writes the fields in the order decode_ssl_component reads them, behind this host's byte order
// octet; the two must change together.
void encode_ssl_component(const Ssl_Component &ssl, std::vector<CORBA::Octet> &out) {
  TAO_OutputCDR cdr;
  cdr.write_octet(ACE_CDR_BYTE_ORDER);
  cdr.write_ushort(ssl.target_supports);
  cdr.write_ushort(ssl.target_requires);
  cdr.write_ushort(ssl.port);
  stream_bytes(cdr, out);
}

bool target_requires_tls(const IIOP_Profile &p) {
  // Only the protection bits count: a target_requires of 0x20, trust in the target alone, gives
  // 0x20 & 0x06 = 0 and leaves plain calls allowed.
  return p.has_ssl && (p.ssl.target_requires & (kIntegrity | kConfidentiality)) != 0;
}

bool offers_tls(const IIOP_Profile &p) { return p.has_ssl && p.ssl.port != 0; }

std::vector<Endpoint> usable_endpoints(const IIOP_Profile &p, bool require_tls) {
  std::vector<Endpoint> out;
  if (offers_tls(p)) {
    out.push_back(Endpoint{p.endpoint.host, p.ssl.port, true});
    // The mechanism list may repeat the host's own TLS port or one address several times; each is
    // kept once, at its first place, so no endpoint is tried twice.
    for (const Endpoint &e : p.tls_addresses)
      if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return out;
  }
  // Also reached by a profile that requires TLS but names port 0: the empty result keeps the call
  // from falling back to a plain endpoint.
  if (require_tls || target_requires_tls(p)) return out;
  out.push_back(p.endpoint);
  out.insert(out.end(), p.alternates.begin(), p.alternates.end());
  return out;
}

bool decode_iiop_profile(const std::vector<CORBA::Octet> &data, IIOP_Profile &out) {
  std::unique_ptr<TAO_InputCDR> cdr = open_encapsulation(data);
  IIOP_Profile p;
  if (!cdr || !cdr->read_octet(p.major) || !cdr->read_octet(p.minor) || p.major != 1 ||
      !read_string(*cdr, p.endpoint.host) || !cdr->read_ushort(p.endpoint.port) ||
      !read_octets(*cdr, p.object_key))
    return false;
  // A 1.0 body ends after the object key, so reading a component count there would fail on a valid
  // profile.
  if (p.minor > 0) {
    CORBA::ULong n = 0;
    // Each component takes at least its tag and its length.
    if (!cdr->read_ulong(n) || n > cdr->length() / 8) return false;
    p.components.resize(n);
    for (Tagged_Component &c : p.components)
      if (!cdr->read_ulong(c.tag) || !read_octets(*cdr, c.data)) return false;
  }
  // The first code set and SSL components win and later ones are ignored, while TLS addresses and
  // alternates add up over all their components. The raw components stay in p, so encoding the
  // profile again writes them back, unknown tags included.
  for (const Tagged_Component &c : p.components) {
    if (c.tag == IOP::TAG_CODE_SETS && !p.has_code_sets) {
      if (!decode_code_sets(c.data, p.code_sets)) return false;
      p.has_code_sets = true;
    } else if (c.tag == kTagSslSecTrans && !p.has_ssl) {
      // Unreadable, it could hide that the target requires TLS.
      if (!decode_ssl_component(c.data, p.ssl)) return false;
      p.has_ssl = true;
    } else if (c.tag == kTagCsiSecMechList) {
      // It only adds TLS addresses: unreadable, it is left out.
      decode_csi_tls_addresses(c.data, p.tls_addresses);
    } else if (c.tag == kTagAlternateIiopAddress) {
      Endpoint e;
      if (decode_alternate(c.data, e)) p.alternates.push_back(std::move(e));
    }
  }
  // Replaces everything in out, ior_index included, which is 0 afterwards; a caller that needs the
  // index has to set it after this call.
  out = std::move(p);
  return true;
}

// Of the TLS, code set and alternate address fields nothing is written: they reach the bytes only
// as entries of p.components, which the caller must have filled, and only when minor is above 0.
bool encode_iiop_profile(const IIOP_Profile &p, std::vector<CORBA::Octet> &out) {
  TAO_OutputCDR cdr;
  bool ok = cdr.write_octet(ACE_CDR_BYTE_ORDER) && cdr.write_octet(p.major) &&
            cdr.write_octet(p.minor) && cdr.write_string(p.endpoint.host.c_str()) &&
            cdr.write_ushort(p.endpoint.port) && write_octets(cdr, p.object_key);
  if (ok && p.minor > 0) {
    ok = cdr.write_ulong(static_cast<CORBA::ULong>(p.components.size()));
    for (const Tagged_Component &c : p.components)
      ok = ok && cdr.write_ulong(c.tag) && write_octets(cdr, c.data);
  }
  if (!ok) return false;
  stream_bytes(cdr, out);
  return true;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
