// Walking one value of a TypeCode's type through a CDR stream.
#pragma once

#include <cstdint>

#include "broker/typecode.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// Reads one value of type tc from in, checking that it is well formed, and
// writes it to out unless out is null. False on anything malformed, on counts
// larger than the bytes left (for elements that may take no bytes: beyond a
// fixed budget of steps for all of them), and on nesting deeper than
// max_nesting (depth counts the levels already entered).
//
// An exception value is written with its repository id ahead of the members.
// Some ORBs leave the id out; such a value is read too, *ids_missing (when
// given) is set, and the copy written to out gets the id, unless that would
// make out hold more than out_limit bytes (the walk then fails).
bool walk_value(CORBA::TypeCode_ptr tc, TAO_InputCDR &in, TAO_OutputCDR *out, unsigned depth,
                bool *ids_missing = nullptr, size_t out_limit = SIZE_MAX);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
