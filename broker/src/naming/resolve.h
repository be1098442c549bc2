// Resolving the references that URLs name through the ORB's initial
// references and naming contexts.
#pragma once

#include "broker/orb.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// The object a corbaname: URL names (rest follows "corbaname:"): its naming
// context, or what the name resolves to there. Raises BAD_PARAM for a
// malformed URL (minor 8 or 9), for an initial reference the ORB does not know
// and for a name that does not resolve (minor 10), and the failure of the call
// when the naming service cannot be reached. The caller owns the result.
CORBA::Object_ptr resolve_corbaname(CORBA::ORB_ptr orb, const char *rest);

// The initial reference key that a rir: URL names; BAD_PARAM (minor 10) for
// one the ORB does not know. The caller owns the result.
CORBA::Object_ptr url_initial_reference(CORBA::ORB_ptr orb, const char *key);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
