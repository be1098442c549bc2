// logout over TLS through the module library and the broker: setting up a
// connection (TCP, the TLS handshake and the first call on it), and calls on
// an established one.
#include <string>
#include <vector>

#include "bench_tls.h"
#include "zOLTsm/SMCommon.h"

namespace {

CORBA::ORB_ptr make_orb() {
  std::vector<std::string> args = {"bench", "-ORBSSLCAFile", bench_tls::ca_file()};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  int argc = static_cast<int>(argv.size());
  return CORBA::ORB_init(argc, argv.data());
}

zOLTsm::SessionCommon_ptr session_of(CORBA::ORB_ptr orb) {
  CORBA::Object_var obj = orb->string_to_object(bench_session::reference());
  return zOLTsm::SessionCommon::_unchecked_narrow(obj.in());
}

BENCH_TLS_LOGOUT(CORBA::ORB_var, zOLTsm::SessionCommon_var, zOLTsm::SecurityToken);

}  // namespace

BENCHMARK_MAIN();
