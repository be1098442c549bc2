// What both logout benchmarks send: the reference from the environment and
// synthetic tokens that the run script has the server accept every time, and
// how they count the heap allocations per call.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_count.h"

namespace bench_session {

// The token lengths measured: 16 octets (the TLS benchmarks' only one),
// 4 KiB and 1 MiB.
constexpr unsigned token_length = 16;
constexpr long token_lengths[] = {token_length, 4096, 1 << 20};

inline unsigned char token_octet(unsigned i) { return static_cast<unsigned char>(i); }

// Fills a token of the mapping (an octet sequence) for the benchmark's length.
template <class Token>
void fill_token(Token &token, const benchmark::State &state) {
  const auto n = static_cast<unsigned>(state.range(0));
  token.length(n);
  for (unsigned i = 0; i < n; ++i) token[i] = token_octet(i);
}

// Runs logout(token) for every iteration after a first call (connected,
// every cache filled), and reports the allocations per call.
template <class Logout>
void run_logouts(benchmark::State &state, Logout logout) {
  logout();
  bench::start_counting_allocations();
  for (auto _ : state) logout();
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] = bench::stop_counting_allocations() / calls;
}

inline void register_lengths(benchmark::internal::Benchmark *b) {
  for (long n : token_lengths) b->Arg(n);
}

// SM_BENCH_IOR names the reference server's object.
inline const char *reference() {
  const char *ior = std::getenv("SM_BENCH_IOR");
  if (ior == nullptr) {
    std::fprintf(stderr, "SM_BENCH_IOR is not set (bench/session/run sets it)\n");
    std::exit(2);
  }
  return ior;
}

}  // namespace bench_session
