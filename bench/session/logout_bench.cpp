// logout round trips through the module library and the broker.
#include <benchmark/benchmark.h>

#include "bench_token.h"
#include "zOLTsm/SMCommon.h"

namespace {

// Each invocation builds its own ORB and a token of one length, 16, 4096 or 1048576 octets; this
// setup precedes the loop in run_logouts, so it is not timed.
void logout_round_trip(benchmark::State &state) {
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Object_var obj = orb->string_to_object(bench_session::reference());
  zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_narrow(obj.in());
  zOLTsm::SecurityToken token;
  bench_session::fill_token(token, state);
  // Capturing token by reference keeps a copy of it out of the figures.
  bench_session::run_logouts(state, [&] { session->logout(token); });
  orb->destroy();
}
BENCHMARK(logout_round_trip)->Apply(bench_session::register_lengths)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
