// IIOP profiles: the endpoints, GIOP version, object key and tagged
// components a remote reference carries.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

constexpr IOP::ComponentId kTagAlternateIiopAddress = 3;
constexpr IOP::ComponentId kTagSslSecTrans = 20;
constexpr IOP::ComponentId kTagCsiSecMechList = 33;
constexpr IOP::ComponentId kTagTlsSecTrans = 36;

// Association options of the SSL component (a bit set).
constexpr CORBA::UShort kNoProtection = 0x01;
constexpr CORBA::UShort kIntegrity = 0x02;
constexpr CORBA::UShort kConfidentiality = 0x04;
constexpr CORBA::UShort kEstablishTrustInTarget = 0x20;
constexpr CORBA::UShort kEstablishTrustInClient = 0x40;

// TAG_SSL_SEC_TRANS: what the target offers over TLS, and its TLS port on
// the profile's host.
struct Ssl_Component {
  CORBA::UShort target_supports = 0;
  CORBA::UShort target_requires = 0;
  CORBA::UShort port = 0;
};

// The code sets a server states for one character kind.
struct Code_Set_Component {
  CORBA::ULong native_code_set = 0;
  std::vector<CORBA::ULong> conversion_code_sets;
};

struct Code_Set_Info {
  Code_Set_Component for_char;
  Code_Set_Component for_wchar;
};

struct Endpoint {
  std::string host;
  CORBA::UShort port = 0;
  bool tls = false;  // IIOP over TLS
  bool operator==(const Endpoint &o) const {
    return port == o.port && tls == o.tls && host == o.host;
  }
};

// An order of endpoints for lookups: the cheap fields first.
struct Endpoint_Order {
  bool operator()(const Endpoint &a, const Endpoint &b) const {
    if (a.port != b.port) return a.port < b.port;
    if (a.tls != b.tls) return b.tls;
    return a.host < b.host;
  }
};

struct Tagged_Component {
  IOP::ComponentId tag = 0;
  std::vector<CORBA::Octet> data;
};

struct IIOP_Profile {
  CORBA::ULong ior_index = 0;  // position among the IOR's profiles
  CORBA::Octet major = 1;
  CORBA::Octet minor = 0;
  Endpoint endpoint;
  std::vector<Endpoint> alternates;  // TAG_ALTERNATE_IIOP_ADDRESS
  std::vector<CORBA::Octet> object_key;
  std::vector<Tagged_Component> components;
  bool has_code_sets = false;
  Code_Set_Info code_sets;
  bool has_ssl = false;
  Ssl_Component ssl;
  // The TLS addresses of the security mechanism list (TAG_CSI_SEC_MECH_LIST):
  // one per TLS endpoint of the server, on any host and port.
  std::vector<Endpoint> tls_addresses;
};

class Connection;

// The connection last used for a profile.
struct Route {
  const IIOP_Profile *profile = nullptr;
  std::shared_ptr<Connection> conn;
};

// The IIOP profiles of one IOR, in IOR order, and the route invocations took
// last.
class Profile_Set {
 public:
  std::vector<IIOP_Profile> iiop;

  Route route() const {
    std::lock_guard<std::mutex> guard(route_lock_);
    return route_;
  }
  void route(Route r) const {
    std::lock_guard<std::mutex> guard(route_lock_);
    route_ = std::move(r);
  }

 private:
  mutable std::mutex route_lock_;
  mutable Route route_;
};

// Reads a length-prefixed octet sequence; false (and nothing allocated) when
// the count exceeds the bytes left in the stream.
bool read_octets(TAO_InputCDR &cdr, std::vector<CORBA::Octet> &out);
bool write_octets(TAO_OutputCDR &cdr, const std::vector<CORBA::Octet> &in);

// Decodes the body of a TAG_INTERNET_IOP profile.
bool decode_iiop_profile(const std::vector<CORBA::Octet> &data, IIOP_Profile &out);
// Encodes an IIOP profile body (GIOP 1.0 profiles carry no components).
bool encode_iiop_profile(const IIOP_Profile &profile, std::vector<CORBA::Octet> &out);
// True when the profile's target accepts no call outside TLS.
bool target_requires_tls(const IIOP_Profile &profile);
// True when the profile names a TLS port.
bool offers_tls(const IIOP_Profile &profile);
// The endpoints of profile that a call may use, in the order to try them:
// the TLS endpoints when the profile offers TLS (its host's TLS port, then
// the further TLS addresses of its mechanism list; then never a plain one);
// otherwise the plain endpoints, unless the profile or the client
// (require_tls) requires TLS. Empty when no endpoint may be used.
std::vector<Endpoint> usable_endpoints(const IIOP_Profile &profile, bool require_tls);

// TAG_SSL_SEC_TRANS component bodies.
bool decode_ssl_component(const std::vector<CORBA::Octet> &data, Ssl_Component &out);
void encode_ssl_component(const Ssl_Component &ssl, std::vector<CORBA::Octet> &out);

// The TLS addresses of a TAG_CSI_SEC_MECH_LIST component body, appended to
// out; false (out untouched) when the body is unreadable.
bool decode_csi_tls_addresses(const std::vector<CORBA::Octet> &data, std::vector<Endpoint> &out);

// Decodes a TAG_CODE_SETS component body.
bool decode_code_sets(const std::vector<CORBA::Octet> &data, Code_Set_Info &out);

// Opens an encapsulation: the first octet gives the byte order of the rest.
// Null when it is empty or the byte order is not 0 or 1. The buffer must stay
// alive while the stream is used.
std::unique_ptr<TAO_InputCDR> open_encapsulation(const std::vector<CORBA::Octet> &data);

// Copies what was written to cdr into out (an encapsulation's bytes).
void stream_bytes(const TAO_OutputCDR &cdr, std::vector<CORBA::Octet> &out);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
