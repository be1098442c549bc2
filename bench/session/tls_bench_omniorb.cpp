// The omniORB twin of tls_bench: the same calls through omniORB's stubs and
// its SSL transport.
#include <SMCommon.hh>

#include "bench_tls.h"
#include "omni_tls.h"

namespace {

CORBA::ORB_ptr make_orb() {
  if (sslContext::singleton == nullptr) {
    omni_tls::Files files;
    files.ca = bench_tls::ca_file();
    files.verify_server = true;
    omni_tls::install(files);
  }
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

zOLTsm::SessionCommon_ptr session_of(CORBA::ORB_ptr orb) {
  CORBA::Object_var obj = orb->string_to_object(bench_session::reference());
  return zOLTsm::SessionCommon::_unchecked_narrow(obj);
}

BENCH_TLS_LOGOUT(CORBA::ORB_var, zOLTsm::SessionCommon_var, zOLTsm::SecurityToken);

}  // namespace

BENCHMARK_MAIN();
