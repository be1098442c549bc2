/*
 * Turns the text of a corbaloc reference into an IOR. parse_corbaloc splits it at the first slash,
 * decodes the key once, then hands each comma-separated address to parse_address, which checks
 * version, host and port and fills an IIOP_Profile; for ssliop, make_tls then moves the port into
 * a TLS component. Every profile gets the same key before it is encoded. One bad address fails the
 * whole reference, and the caller's IOR changes only on success.
 */
#include "iiop/corbaloc.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "iiop/profile.h"
#include "naming/string_name.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

constexpr CORBA::ULong kBadAddress = 8;
constexpr CORBA::ULong kBadKey = 9;
constexpr CORBA::UShort kDefaultPort = 2809;

bool decode_key(const std::string &s, std::vector<CORBA::Octet> &key) {
  std::string decoded;
  if (!decode_url_escapes(s, decoded)) return false;
  key.assign(decoded.begin(), decoded.end());
  return true;
}

bool parse_port(const std::string &s, CORBA::UShort &port) {
  // Five digits at most keep v at 99999 or below, so it cannot overflow. The range check then
  // refuses 0 and, say, 70000, while 02809 passes as 2809.
  if (s.empty() || s.size() > 5) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  port = static_cast<CORBA::UShort>(v);
  return true;
}

bool valid_host_name(const std::string &h) {
  if (h.empty() || h.size() > 255) return false;
  for (char c : h)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
      return false;
  return h.front() != '-' && h.front() != '.';
}

bool valid_ipv6(const std::string &h) {
  in6_addr addr;
  return inet_pton(AF_INET6, h.c_str(), &addr) == 1;
}

// TLS profiles carry their port in a component, which GIOP 1.0 profiles
// cannot hold: they speak GIOP 1.2 unless told 1.1.
void make_tls(IIOP_Profile &p) {
  p.has_ssl = true;
  p.ssl.target_supports = kIntegrity | kConfidentiality | kEstablishTrustInTarget;
  p.ssl.target_requires = kIntegrity | kConfidentiality;
  // The port has to be copied before the plain one is zeroed, and the component encoded after
  // that: encode_iiop_profile writes p.components but not p.ssl, so only the component reaches the
  // IOR.
  p.ssl.port = p.endpoint.port;
  p.endpoint.port = 0;
  Tagged_Component c;
  c.tag = kTagSslSecTrans;
  encode_ssl_component(p.ssl, c.data);
  p.components.push_back(std::move(c));
}

// One <obj_addr>: "iiop:", ":" or "ssliop:", then [major.minor@]host[:port].
bool parse_address(std::string addr, IIOP_Profile &p) {
  bool tls = false;
  if (strncasecmp(addr.c_str(), "iiop:", 5) == 0) {
    addr.erase(0, 5);
  } else if (strncasecmp(addr.c_str(), "ssliop:", 7) == 0) {
    addr.erase(0, 7);
    tls = true;
  } else if (!addr.empty() && addr[0] == ':') {
    addr.erase(0, 1);
  } else {
    return false;
  }
  p.major = 1;
  p.minor = tls ? 2 : 0;
  // For 1.1@host:900, at is 3 and v is "1.1", so minor becomes 1 and host:900 is left to parse.
  const size_t at = addr.find('@');
  if (at != std::string::npos) {
    const std::string v = addr.substr(0, at);
    if (v.size() != 3 || v[0] != '1' || v[1] != '.' || v[2] < '0' || v[2] > '2') return false;
    p.minor = static_cast<CORBA::Octet>(v[2] - '0');
    if (tls && p.minor == 0) return false;
    addr.erase(0, at + 1);
  }
  std::string port;
  // An IPv6 address contains colons itself, so the brackets mark where it ends: [::1]:900 gives
  // host ::1 and tail :900.
  if (!addr.empty() && addr[0] == '[') {
    const size_t close = addr.find(']');
    if (close == std::string::npos) return false;
    p.endpoint.host = addr.substr(1, close - 1);
    if (!valid_ipv6(p.endpoint.host)) return false;
    const std::string tail = addr.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return false;
      port = tail.substr(1);
      if (port.empty()) return false;
    }
  } else {
    const size_t colon = addr.find(':');
    p.endpoint.host = addr.substr(0, colon);
    if (!valid_host_name(p.endpoint.host)) return false;
    if (colon != std::string::npos) {
      port = addr.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  p.endpoint.port = kDefaultPort;
  // An empty port here means that no colon was given, since a colon with nothing after it has been
  // refused above; the default then stands, for TLS too.
  if (!port.empty() && !parse_port(port, p.endpoint.port)) return false;
  if (tls) make_tls(p);
  return true;
}

}  // namespace

CORBA::ULong parse_corbaloc(const char *rest, IOP::IOR &ior) {
  if (rest == nullptr) return kBadAddress;
  const std::string s(rest);
  const size_t slash = s.find('/');
  const std::string addresses = s.substr(0, slash);
  std::vector<CORBA::Octet> key;
  // Decoded before any address is looked at, so a reference wrong in both reports kBadKey. Further
  // slashes belong to the key; without a slash the key is empty.
  if (slash != std::string::npos && !decode_key(s.substr(slash + 1), key)) return kBadKey;

  IOP::IOR out;
  out.type_id = "";
  size_t start = 0;
  while (true) {
    const size_t comma = addresses.find(',', start);
    IIOP_Profile p;
    // For the last address comma is npos, and substr cuts the huge length to what is left. An
    // empty piece, as after a trailing comma, has no protocol prefix and is refused.
    if (!parse_address(addresses.substr(start, comma - start), p)) return kBadAddress;
    p.object_key = key;
    IOP::TaggedProfile tp;
    tp.tag = IOP::TAG_INTERNET_IOP;
    if (!encode_iiop_profile(p, tp.profile_data)) return kBadAddress;
    out.profiles.push_back(std::move(tp));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  ior = std::move(out);
  return 0;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
