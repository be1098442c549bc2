// The omniORB twin of tls_bench: the same calls through omniORB's stubs and
// its SSL transport.
#include <benchmark/benchmark.h>
#include <SMCommon.hh>

#include <chrono>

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

zOLTsm::SecurityToken make_token() {
  zOLTsm::SecurityToken token;
  token.length(bench_session::token_length);
  for (unsigned i = 0; i < bench_session::token_length; ++i)
    token[i] = bench_session::token_octet(i);
  return token;
}

void tls_connection_setup(benchmark::State &state) {
  const zOLTsm::SecurityToken token = make_token();
  for (auto _ : state) {
    CORBA::ORB_var orb = make_orb();
    CORBA::Object_var obj = orb->string_to_object(bench_session::reference());
    zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_unchecked_narrow(obj);
    const auto start = std::chrono::steady_clock::now();
    session->logout(token);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    orb->destroy();
  }
}
BENCHMARK(tls_connection_setup)->UseManualTime()->MinTime(1.0);

void tls_logout_steady(benchmark::State &state) {
  CORBA::ORB_var orb = make_orb();
  CORBA::Object_var obj = orb->string_to_object(bench_session::reference());
  zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_unchecked_narrow(obj);
  const zOLTsm::SecurityToken token = make_token();
  session->logout(token);
  for (auto _ : state) session->logout(token);
  orb->destroy();
}
BENCHMARK(tls_logout_steady)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
