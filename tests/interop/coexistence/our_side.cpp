// Our side: only our headers.
#include "sides.h"
#include "zOLTsm/SMCommon.h"

namespace our_side {
namespace {
const char *const orb_id = nullptr;
}

#include "side_calls.inc"

// Ends the session of an accepted token.
bool call_server(const std::string &ior, const std::vector<unsigned char> &token) {
  CORBA::Object_var obj = orb->string_to_object(ior.c_str());
  zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_narrow(obj.in());
  if (CORBA::is_nil(session.in())) return false;
  zOLTsm::SecurityToken t(static_cast<CORBA::ULong>(token.size()));
  t.length(static_cast<CORBA::ULong>(token.size()));
  for (CORBA::ULong i = 0; i < t.length(); ++i) t[i] = token[i];
  session->logout(t);
  return true;
}

}  // namespace our_side
