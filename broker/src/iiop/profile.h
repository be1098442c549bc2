// IIOP profiles: the endpoints, GIOP version, object key and tagged
// components a remote reference carries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

constexpr IOP::ComponentId kTagAlternateIiopAddress = 3;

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
  bool operator==(const Endpoint &o) const { return port == o.port && host == o.host; }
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
};

class Connection;

// The connection last used for a profile.
struct Route {
  const IIOP_Profile *profile;
  std::shared_ptr<Connection> conn;
};

// The IIOP profiles of one IOR, in IOR order, and the route invocations took
// last (read and replaced with std::atomic_load / std::atomic_store).
class Profile_Set {
 public:
  std::vector<IIOP_Profile> iiop;
  mutable std::shared_ptr<const Route> route;
};

// Reads a length-prefixed octet sequence; false (and nothing allocated) when
// the count exceeds the bytes left in the stream.
bool read_octets(TAO_InputCDR &cdr, std::vector<CORBA::Octet> &out);
bool write_octets(TAO_OutputCDR &cdr, const std::vector<CORBA::Octet> &in);

// Decodes the body of a TAG_INTERNET_IOP profile.
bool decode_iiop_profile(const std::vector<CORBA::Octet> &data, IIOP_Profile &out);
// Encodes an IIOP profile body (GIOP 1.0 profiles carry no components).
bool encode_iiop_profile(const IIOP_Profile &profile, std::vector<CORBA::Octet> &out);
// Decodes a TAG_CODE_SETS component body.
bool decode_code_sets(const std::vector<CORBA::Octet> &data, Code_Set_Info &out);

// Opens an encapsulation: the first octet gives the byte order of the rest.
// Null when it is empty or the byte order is not 0 or 1. The buffer must stay
// alive while the stream is used.
std::unique_ptr<TAO_InputCDR> open_encapsulation(
    const std::vector<CORBA::Octet> &data);

// Copies what was written to cdr into out (an encapsulation's bytes).
void stream_bytes(const TAO_OutputCDR &cdr, std::vector<CORBA::Octet> &out);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
