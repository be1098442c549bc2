// corbaloc: references (the iiop protocol and its ":" shorthand).
#pragma once

#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// Parses what follows "corbaloc:" into an IOR with one IIOP profile per
// address, the %-escapes of the key decoded. Returns 0, or the OMG minor code
// of CORBA::BAD_PARAM that describes what is wrong: 8 for a bad address
// (protocol, version, host or port), 9 for a bad key.
CORBA::ULong parse_corbaloc(const char *rest, IOP::IOR &ior);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
