// Stringified names ("a.kind/b/c") and the URL escapes of the name part of a
// corbaname: URL. Pure functions over plain strings, so that URL parsing does
// not depend on the naming types.
#pragma once

#include <string>
#include <vector>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

struct Name_Part {
  std::string id;
  std::string kind;
  bool operator==(const Name_Part &o) const { return id == o.id && kind == o.kind; }
};

typedef std::vector<Name_Part> Name_Parts;

// Parses a stringified name: components separated by '/', each an id and an
// optional kind after an unescaped '.', with '\' escaping '/', '.' and '\'.
// "." alone is the component whose id and kind are both empty. False (parts
// untouched) for an empty name or component, a trailing '.', a second
// unescaped '.', a '\' before any other character, or a lone '\' at the end.
bool parse_string_name(const std::string &text, Name_Parts &parts);

// The stringified form of a name, escaping what must be; false for an empty name.
bool format_string_name(const Name_Parts &parts, std::string &text);

// Decodes the %-escapes of a URL part; false for a malformed escape or a
// character that a URL carries only escaped (space, controls, non-ASCII).
bool decode_url_escapes(const std::string &text, std::string &decoded);

// The same for a part that travels as a string (a name, an initial reference
// id): false also when it decodes to a NUL, at which the string would end.
bool decode_url_string(const std::string &text, std::string &decoded);

// Escapes every character outside the URL's unreserved and reserved sets as %XX.
std::string encode_url_escapes(const std::string &text);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
