// The inspector's decoders: the first byte picks the decoder (an IOR string, a
// GIOP message or capture, raw or libpcap, a CDR value of the module type the
// next byte picks, an Any) and, for values, the byte order and whether secrets
// are shown; the rest is the input. Each decoder must give JSON that prints, or
// throw inspect::Failure; any other exception is a fault. A value decoded with
// its secrets shown must encode to bytes that decode and encode the same. (Not
// to the input's bytes, nor always to the same JSON: a reference's "ior"
// repeats its octets as they came, padding and an empty type id's length 0
// included, where the encoder writes them afresh.)
#include <set>

#include "typed_input.h"

#include "inspect.h"
#include "support/giop_bytes.h"

namespace {

using inspect::Json;

enum Decoder : uint8_t { kIor, kGiop, kValue, kAny, kDecoders };

constexpr uint8_t kBigEndian = 1 << 2;
constexpr uint8_t kShowSecrets = 1 << 3;

// Which of each type's canonical values the seeds hold.
constexpr unsigned kVariant = 1;

fuzz::Bytes text(const std::string &s) { return fuzz::Bytes(s.begin(), s.end()); }

std::vector<fuzz::Bytes> seeds() {
  // The reference server's reference and one of ours with two profiles.
  std::vector<fuzz::Bytes> all{fuzz::tagged(kIor, text(giop_bytes::server_ior))};
  CORBA::Object_var obj =
      fuzz::orb()->string_to_object("corbaloc:iiop:1.0@host.example.com:1/%41%42,:[::1]:99/Key");
  CORBA::String_var ior = fuzz::orb()->object_to_string(obj.in());
  all.push_back(fuzz::tagged(kIor, text(ior.in())));
  fuzz::Bytes exchange = giop_bytes::logout_request(7);
  const fuzz::Bytes reply = giop_bytes::invalid_token_reply(7);
  exchange.insert(exchange.end(), reply.begin(), reply.end());
  all.push_back(fuzz::tagged(kGiop, exchange));
  all.push_back(fuzz::tagged(kGiop | kShowSecrets, giop_bytes::logout_capture().bytes));
  // One value of every type with its secrets shown, one Any of each kind.
  std::set<int> kinds_seen;
  for (size_t i = 0; i < fuzz::kTypes; ++i) {
    const ours_types::Row &row = ours_types::kRows[i];
    fuzz::Bytes value{static_cast<uint8_t>(i)};
    const fuzz::Bytes encoded = row.encode(kVariant);
    value.insert(value.end(), encoded.begin(), encoded.end());
    all.push_back(fuzz::tagged(kValue | kShowSecrets, value));
    if (!kinds_seen.insert(static_cast<int>(row.kind)).second) continue;
    CORBA::Any any;
    row.insert(kVariant, any);
    TAO_OutputCDR out;
    out << any;
    all.push_back(fuzz::tagged(kAny, fuzz::bytes_of(out)));
  }
  return all;
}

Json decoded(uint8_t selector, const inspect::Bytes &rest, CORBA::TypeCode_ptr &tc) {
  const int order =
      selector & kBigEndian ? ACE_CDR::BYTE_ORDER_BIG_ENDIAN : ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN;
  const inspect::Decode_Options options{(selector & kShowSecrets) != 0};
  switch (selector % kDecoders) {
    case kIor:
      return inspect::ior_string_json(std::string(rest.begin(), rest.end()));
    case kGiop:
      return inspect::giop_json(rest, options);
    case kValue:
      if (rest.empty()) return Json();
      tc = *fuzz::type_of(rest[0]).tc;
      return inspect::decode_value(tc, inspect::Bytes(rest.begin() + 1, rest.end()), order,
                                   options);
    default:
      return inspect::decode_value(CORBA::_tc_any, rest, order, options);
  }
}

void check(uint8_t selector, const inspect::Bytes &rest) {
  CORBA::TypeCode_ptr tc = nullptr;
  Json json;
  try {
    json = decoded(selector, rest, tc);
  } catch (const inspect::Failure &) {
    return;
  }
  json.dump(2);  // as the tool prints it
  if (tc == nullptr || !(selector & kShowSecrets)) return;
  try {
    const inspect::Bytes once = inspect::encode_value(tc, json);
    const Json reread = inspect::decode_value(tc, once, ACE_CDR_BYTE_ORDER, {true});
    if (inspect::encode_value(tc, reread) == once) return;
  } catch (const inspect::Failure &e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  fuzz::breach("encoding a decoded value is not a fixed point");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(seeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  try {
    check(data[0], inspect::Bytes(data + 1, data + size));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::breach("a decoder threw something other than a Failure");
  } catch (const CORBA::Exception &e) {
    std::fprintf(stderr, "%s\n", e._info().c_str());
    fuzz::breach("a decoder threw a CORBA exception");
  } catch (...) {
    fuzz::breach("a decoder threw something unknown");
  }
  return 0;
}
