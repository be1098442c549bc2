/*
 * Copies names component by component, in order, between the CORBA sequence and the plain parts;
 * to_text goes through to_parts to reach the string formatter.
 */
#include "naming/names.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

CosNaming::Name to_name(const Name_Parts &parts) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(parts.size());
  CosNaming::Name name(n);
  name.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) {
    // Assigning a const char * makes the CORBA string member copy the text, so the returned name
    // does not depend on parts.
    name[i].id = parts[i].id.c_str();
    name[i].kind = parts[i].kind.c_str();
  }
  return name;
}

Name_Parts to_parts(const CosNaming::Name &name) {
  Name_Parts parts;
  for (CORBA::ULong i = 0; i < name.length(); ++i)
    parts.push_back({name[i].id.in(), name[i].kind.in()});
  return parts;
}

std::string to_text(const CosNaming::Name &name) {
  std::string text;
  return format_string_name(to_parts(name), text) ? text : std::string("(empty)");
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
