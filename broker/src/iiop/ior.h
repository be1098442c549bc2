// IORs on the wire and as "IOR:" strings.
#pragma once

#include <string>

#include "broker/object.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

bool write_ior(TAO_OutputCDR &cdr, const IOP::IOR &ior);
// Reads an IOR; false (target untouched) when it is truncated or its counts
// exceed what the stream holds.
bool read_ior(TAO_InputCDR &cdr, IOP::IOR &ior);

// "IOR:" followed by the hexadecimal encapsulation of the IOR.
std::string ior_to_string(const IOP::IOR &ior);
// Parses an "IOR:" string (prefix in any case, hex digits in any case);
// false on odd length, bad digits or a bad encapsulation.
bool string_to_ior(const char *str, IOP::IOR &ior);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
