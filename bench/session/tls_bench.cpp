// logout over TLS through the module library and the broker: setting up a
// connection (TCP, the TLS handshake and the first call on it), and calls on
// an established one.
#include <benchmark/benchmark.h>

#include <chrono>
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

zOLTsm::SecurityToken make_token() {
  zOLTsm::SecurityToken token(bench_session::token_length);
  token.length(bench_session::token_length);
  for (unsigned i = 0; i < bench_session::token_length; ++i)
    token[i] = bench_session::token_octet(i);
  return token;
}

// A new ORB for each connection; only the first call on it is timed.
void tls_connection_setup(benchmark::State &state) {
  const zOLTsm::SecurityToken token = make_token();
  for (auto _ : state) {
    CORBA::ORB_var orb = make_orb();
    CORBA::Object_var obj = orb->string_to_object(bench_session::reference());
    zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_unchecked_narrow(obj.in());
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
  zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_unchecked_narrow(obj.in());
  const zOLTsm::SecurityToken token = make_token();
  session->logout(token);  // connected
  for (auto _ : state) session->logout(token);
  orb->destroy();
}
BENCHMARK(tls_logout_steady)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
