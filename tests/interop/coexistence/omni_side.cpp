// omniORB's side: only omniORB's headers.
#include <omniORB4/CORBA.h>

#include "sides.h"

namespace omni_side {
namespace {
const char *const orb_id = "omniORB4";
}

#include "side_calls.inc"

// omniORB has no stubs of the module here: the generic _is_a asks the server.
bool call_server(const std::string &ior, const std::vector<unsigned char> &) {
  CORBA::Object_var obj = orb->string_to_object(ior.c_str());
  return obj->_is_a("IDL:zOLTsm/SessionCommon:1.0");
}

}  // namespace omni_side
