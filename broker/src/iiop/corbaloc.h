// corbaloc: references (the iiop protocol and its ":" shorthand, and ssliop,
// IIOP over TLS).
#pragma once

#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// Parses what follows "corbaloc:" into an IOR with one IIOP profile per
// address, the %-escapes of the key decoded. An ssliop address gives a
// profile whose plain port is 0 and whose TLS component requires TLS.
// Returns 0, or the OMG minor code of CORBA::BAD_PARAM that describes what
// is wrong: 8 for a bad address (protocol, version, host or port), 9 for a
// bad key.
CORBA::ULong parse_corbaloc(const char *rest, IOP::IOR &ior);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
