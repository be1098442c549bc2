// corbaname: URLs: the naming context a URL names (by its addresses and key,
// or by an initial reference) and the name to resolve in it.
#pragma once

#include <string>

#include "broker/object.h"
#include "naming/string_name.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

struct Corbaname {
  // "rir:": the context is the initial reference rir_key; otherwise the
  // reference built from the URL's addresses and key.
  bool rir = false;
  std::string rir_key;
  IOP::IOR context;
  // The name after '#', its URL escapes decoded; empty: the context itself.
  Name_Parts name;
};

// The key a corbaname: URL without one names.
extern const char kNameServiceKey[];

// Parses what follows "corbaname:". Returns 0, or the OMG minor code of
// CORBA::BAD_PARAM that says what is wrong: 8 for a bad address or rir: part,
// 9 for a bad key or name (a NUL in the name or the initial reference id
// among them). url is untouched on failure.
CORBA::ULong parse_corbaname(const char *rest, Corbaname &url);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
