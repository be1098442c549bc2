// Object references: profiles and tagged components as JSON.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "broker/hex.h"
#include "inspect.h"

namespace inspect {

namespace {

constexpr CORBA::ULong tag_internet_iop = 0;
constexpr CORBA::ULong tag_multiple_components = 1;

struct Named_Id {
  CORBA::ULong id;
  const char *name;
};

const Named_Id code_sets[] = {
    {0x00010001, "ISO-8859-1"},    {0x00010002, "ISO-8859-2"},      {0x00010003, "ISO-8859-3"},
    {0x00010004, "ISO-8859-4"},    {0x00010005, "ISO-8859-5"},      {0x00010006, "ISO-8859-6"},
    {0x00010007, "ISO-8859-7"},    {0x00010008, "ISO-8859-8"},      {0x00010009, "ISO-8859-9"},
    {0x0001000f, "ISO-8859-15"},   {0x00010020, "ISO-646 (ASCII)"}, {0x00010100, "UCS-2 level 1"},
    {0x00010101, "UCS-2 level 2"}, {0x00010102, "UCS-2 level 3"},   {0x00010104, "UCS-4"},
    {0x00010109, "UTF-16"},        {0x05010001, "UTF-8"},
};

const Named_Id component_tags[] = {
    {0, "TAG_ORB_TYPE"},
    {1, "TAG_CODE_SETS"},
    {2, "TAG_POLICIES"},
    {3, "TAG_ALTERNATE_IIOP_ADDRESS"},
    {5, "TAG_ASSOCIATION_OPTIONS"},
    {20, "TAG_SSL_SEC_TRANS"},
    {25, "TAG_JAVA_CODEBASE"},
    {33, "TAG_CSI_SEC_MECH_LIST"},
    {34, "TAG_NULL_TAG"},
    {36, "TAG_TLS_SEC_TRANS"},
};

// The association options of the security service, one bit each.
const char *const association_options[] = {
    "NoProtection",           "Integrity",         "Confidentiality",
    "DetectReplay",           "DetectMisordering", "EstablishTrustInTarget",
    "EstablishTrustInClient", "NoDelegation",      "SimpleDelegation",
    "CompositeDelegation",    "IdentityAssertion", "DelegationByClient",
};

const Named_Id orb_types[] = {
    {0x41545400, "OmniORB"},
    {0x54414f00, "TAO"},
    {0x4a414300, "JacORB"},
};

const char *lookup(const Named_Id *table, std::size_t n, CORBA::ULong id) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].id == id) return table[i].name;
  return nullptr;
}

std::string hex32(CORBA::ULong v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", static_cast<unsigned>(v));
  return s;
}

Json options_json(CORBA::UShort bits) {
  Json names = Json::array();
  for (unsigned i = 0; i < 16; ++i)
    if (bits & (1u << i))
      names.push_back(i < sizeof association_options / sizeof association_options[0]
                          ? association_options[i]
                          : "bit " + std::to_string(i));
  return names;
}

// Reads an encapsulation: its octets, then a stream over them in their own byte order.
class Encapsulation {
 public:
  Encapsulation(const char *data, CORBA::ULong n, const std::string &what)
      : aligned_(reinterpret_cast<const unsigned char *>(data), n),
        in_(aligned_.data() + (n > 0 ? 1 : 0), n > 0 ? n - 1 : 0,
            n > 0 ? (aligned_.data()[0] & 1) : 0) {
    if (n == 0) throw Failure(what + ": empty encapsulation");
  }
  TAO_InputCDR &in() { return in_; }

 private:
  Aligned aligned_;
  TAO_InputCDR in_;
};

struct Reader {
  TAO_InputCDR &in;
  std::string what;
  [[noreturn]] void bad(const char *item) const {
    throw Failure(what + ": truncated or malformed " + item);
  }
  template <typename T>
  T get(ACE_CDR::Boolean (ACE_InputCDR::*read)(T &), const char *item) {
    T v{};
    if (!(in.*read)(v)) bad(item);
    return v;
  }
  CORBA::ULong ulong(const char *item) { return get(&ACE_InputCDR::read_ulong, item); }
  CORBA::UShort ushort(const char *item) { return get(&ACE_InputCDR::read_ushort, item); }
  CORBA::Octet octet(const char *item) { return get(&ACE_InputCDR::read_octet, item); }
  // As UTF-8: narrow strings travel as ISO 8859-1.
  std::string string(const char *item) {
    CORBA::String_var s;
    if (!in.read_string(s.out()) || s.in() == nullptr) bad(item);
    return latin1_to_utf8(s.in());
  }
  CORBA::ULong count(const char *item) {
    const CORBA::ULong n = ulong(item);
    if (n > in.length()) bad(item);
    return n;
  }
  // Counted octets: pointer into the stream and their number.
  std::pair<const char *, CORBA::ULong> octets(const char *item) {
    const CORBA::ULong n = count(item);
    const char *p = in.rd_ptr();
    in.skip_bytes(n);
    return {p, n};
  }
};

std::string printable(const char *p, CORBA::ULong n) {
  std::string s;
  for (CORBA::ULong i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    s += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
  }
  return s;
}

Json code_set_list(Reader &r) {
  Json j;
  j["native"] = code_set_name(r.ulong("native code set"));
  Json conv = Json::array();
  for (CORBA::ULong i = 0, n = r.count("conversion code sets"); i < n; ++i)
    conv.push_back(code_set_name(r.ulong("conversion code set")));
  j["conversion"] = conv;
  return j;
}

Json component_json(CORBA::ULong tag, const char *data, CORBA::ULong n, const std::string &what) {
  Json j;
  const char *name = lookup(component_tags, sizeof component_tags / sizeof component_tags[0], tag);
  j["tag"] = tag;
  if (name != nullptr) j["name"] = name;
  try {
    // The components the standard defines, each an encapsulation.
    const bool known = tag == 0 || tag == 1 || tag == 3 || tag == 20 || tag == 25 || tag == 36;
    if (known) {
      Encapsulation e(data, n, what);
      Reader r{e.in(), what};
      switch (tag) {
        case 0: {  // TAG_ORB_TYPE
          const CORBA::ULong type = r.ulong("ORB type");
          const char *orb = lookup(orb_types, sizeof orb_types / sizeof orb_types[0], type);
          j["orb_type"] = hex32(type) + (orb != nullptr ? std::string(" ") + orb : "");
          break;
        }
        case 1:  // TAG_CODE_SETS
          j["char"] = code_set_list(r);
          j["wchar"] = code_set_list(r);
          break;
        case 3:  // TAG_ALTERNATE_IIOP_ADDRESS
          j["host"] = r.string("host");
          j["port"] = r.ushort("port");
          break;
        case 20:  // TAG_SSL_SEC_TRANS
        case 36:  // TAG_TLS_SEC_TRANS
          j["target_supports"] = options_json(r.ushort("target_supports"));
          j["target_requires"] = options_json(r.ushort("target_requires"));
          if (tag == 20) {
            j["port"] = r.ushort("port");
          } else {
            Json addresses = Json::array();
            for (CORBA::ULong i = 0, k = r.count("addresses"); i < k; ++i) {
              const std::string host = r.string("host");
              addresses.push_back({{"host", host}, {"port", r.ushort("port")}});
            }
            j["addresses"] = addresses;
          }
          break;
        case 25:  // TAG_JAVA_CODEBASE
          j["codebase"] = r.string("codebase");
          break;
      }
      return j;
    }
  } catch (const Failure &f) {
    j["error"] = f.what();
  }
  j["hex"] = broker::hex_encode(data, n);
  return j;
}

Json components_json(Reader &r) {
  Json list = Json::array();
  for (CORBA::ULong i = 0, n = r.count("component count"); i < n; ++i) {
    const CORBA::ULong tag = r.ulong("component tag");
    const auto body = r.octets("component data");
    list.push_back(
        component_json(tag, body.first, body.second, r.what + " component " + std::to_string(i)));
  }
  return list;
}

Json iiop_profile_json(const char *data, CORBA::ULong n, const std::string &what) {
  Encapsulation e(data, n, what);
  Reader r{e.in(), what};
  Json j;
  j["tag"] = tag_internet_iop;
  j["name"] = "TAG_INTERNET_IOP";
  const CORBA::Octet major = r.octet("IIOP version");
  const CORBA::Octet minor = r.octet("IIOP version");
  j["iiop_version"] = std::to_string(major) + "." + std::to_string(minor);
  j["host"] = r.string("host");
  j["port"] = r.ushort("port");
  const auto key = r.octets("object key");
  j["object_key"] = printable(key.first, key.second);
  j["object_key_hex"] = broker::hex_encode(key.first, key.second);
  if (major == 1 && minor >= 1) j["components"] = components_json(r);
  return j;
}

}  // namespace

std::string code_set_name(CORBA::ULong id) {
  const char *name = lookup(code_sets, sizeof code_sets / sizeof code_sets[0], id);
  return hex32(id) + (name != nullptr ? std::string(" ") + name : "");
}

Json ior_json(TAO_InputCDR &in, const std::string &what) {
  Reader r{in, what.empty() ? "reference" : what};
  // The stringified form repeats the reference's octets as they are: from the
  // type id's length, which is aligned as in an encapsulation of its own.
  in.align_read_ptr(4);
  const char *start = in.rd_ptr();
  const std::string type_id = r.string("type id");
  const CORBA::ULong n = r.count("profile count");
  Json profiles = Json::array();
  for (CORBA::ULong i = 0; i < n; ++i) {
    const CORBA::ULong tag = r.ulong("profile tag");
    const auto body = r.octets("profile data");
    const std::string where = r.what + " profile " + std::to_string(i);
    if (tag == tag_internet_iop) {
      profiles.push_back(iiop_profile_json(body.first, body.second, where));
    } else if (tag == tag_multiple_components) {
      Encapsulation e(body.first, body.second, where);
      Reader inner{e.in(), where};
      profiles.push_back({{"tag", tag},
                          {"name", "TAG_MULTIPLE_COMPONENTS"},
                          {"components", components_json(inner)}});
    } else {
      profiles.push_back({{"tag", tag}, {"hex", broker::hex_encode(body.first, body.second)}});
    }
  }
  if (type_id.empty() && n == 0) return nullptr;  // nil
  Json j;
  j["type_id"] = type_id;
  j["profiles"] = profiles;
  const unsigned char order[4] = {static_cast<unsigned char>(in.byte_order()), 0, 0, 0};
  j["ior"] = "IOR:" + broker::hex_encode(order, 4) +
             broker::hex_encode(start, static_cast<std::size_t>(in.rd_ptr() - start));
  return j;
}

Json ior_string_json(const std::string &text) {
  if (text.size() < 4 || strncasecmp(text.c_str(), "IOR:", 4) != 0)
    throw Failure("not an IOR: string");
  Bytes bytes;
  broker::Hex_Error error;
  if (!broker::hex_decode(text.data() + 4, text.size() - 4, bytes, broker::Hex_Spaces::refused,
                          &error))
    throw Failure("IOR string: " + std::string(error.reason) + " at character " +
                  std::to_string(error.offset + 4));
  Encapsulation e(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<CORBA::ULong>(bytes.size()), "IOR");
  Json j = ior_json(e.in(), "IOR");
  if (j.is_null()) j = Json{{"type_id", ""}, {"profiles", Json::array()}, {"nil", true}};
  return j;
}

}  // namespace inspect
