// Names between their naming-service form and the parts of their
// stringified form.
#pragma once

#include <string>

#include "broker/cosnaming.h"
#include "naming/string_name.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

CosNaming::Name to_name(const Name_Parts &parts);
Name_Parts to_parts(const CosNaming::Name &name);
// The stringified form of name; "(empty)" for the empty name.
std::string to_text(const CosNaming::Name &name);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
