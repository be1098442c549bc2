// A client built against an installed copy of the libraries: it reports the
// version it was compiled with, moves a value of the module through an Any, and
// gets the right system exception from a reference nobody serves.
#include <cstdio>

#include "zOLTsm/SMCommon.h"

int main(int argc, char *argv[]) {
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  std::printf("SMCommon %s\n", SMCOMMON_VERSION_STRING);

  CORBA::Any any;
  any <<= zOLTsm::SM_INVALID_TOKEN(zOLTsm::BE_DELETED);
  const zOLTsm::SM_INVALID_TOKEN *held = nullptr;
  if (!(any >>= held) || held->InType != zOLTsm::BE_DELETED) {
    std::printf("Any round trip failed\n");
    return 1;
  }
  std::printf("Any: %s\n", zOLTsm::_tc_SM_INVALID_TOKEN->id());

  // Port 1 on loopback: nothing listens there.
  try {
    CORBA::Object_var obj = orb->string_to_object("corbaloc:iiop:1.2@127.0.0.1:1/SessionCommon");
    zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_narrow(obj.in());
    std::printf("unexpected: a server answered\n");
    return 1;
  } catch (const CORBA::TRANSIENT &e) {
    std::printf("no server: %s\n", e._name());
  }
  orb->destroy();
  return 0;
}
