/*
 * Splits the text at its first '#' into a location and a stringified name, then splits the
 * location at its first '/' into addresses and key. An initial reference is handled here; other
 * addresses go to parse_corbaloc, whose minor code is passed on. Results gather in a local
 * Corbaname that is moved to the caller only on success.
 */
#include "naming/corbaname.h"

#include <strings.h>

#include "iiop/corbaloc.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

const char kNameServiceKey[] = "NameService";

namespace {

constexpr CORBA::ULong kBadAddress = 8;
constexpr CORBA::ULong kBadSchemeSpecificPart = 9;

}  // namespace

CORBA::ULong parse_corbaname(const char *rest, Corbaname &url) {
  if (rest == nullptr) return kBadAddress;
  const std::string text(rest);
  const size_t hash = text.find('#');
  const std::string location = text.substr(0, hash);
  const size_t slash = location.find('/');
  const std::string addresses = location.substr(0, slash);
  // For "rir:/Foo#a/b" this gives addresses "rir:", key "Foo" and, later, name "a/b"; cutting at
  // '#' first keeps the name's slashes out of the split.
  const std::string key = slash == std::string::npos ? std::string() : location.substr(slash + 1);

  Corbaname parsed;
  if (strncasecmp(addresses.c_str(), "rir:", 4) == 0) {
    if (addresses.size() != 4) return kBadAddress;
    if (!decode_url_string(key, parsed.rir_key)) return kBadSchemeSpecificPart;
    if (parsed.rir_key.empty()) parsed.rir_key = kNameServiceKey;
    parsed.rir = true;
  } else {
    const CORBA::ULong minor = parse_corbaloc(
        (addresses + "/" + (key.empty() ? kNameServiceKey : key)).c_str(), parsed.context);
    if (minor != 0) return minor;
  }

  if (hash != std::string::npos) {
    std::string name;
    if (!decode_url_string(text.substr(hash + 1), name)) return kBadSchemeSpecificPart;
    if (!name.empty() && !parse_string_name(name, parsed.name)) return kBadSchemeSpecificPart;
  }
  url = std::move(parsed);
  return 0;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
