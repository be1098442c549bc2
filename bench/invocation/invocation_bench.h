// The invocation benchmarks, shared by the broker's client and its omniORB
// twin. Each program supplies a Client with
//   Client(int &argc, char **argv, const char *reference)
//   void ping();                        // an empty two-way call
//   size_t echo_octets();               // echo of kPayload octets: the
//                                       // number of octets that came back
// and names it in BENCH_INVOCATION_MAIN(Client), which defines main. The
// reference comes from the environment variable BENCH_REFERENCE (IOR or
// corbaloc).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "alloc_count.h"

namespace bench {

constexpr unsigned long kPayload = 64 * 1024;

// Times every call and reports the median round trip as "median_us", and the
// heap allocations per call of the whole process as "allocs_per_call".
template <class Call>
void round_trip(benchmark::State &state, Call call) {
  std::vector<double> samples;
  samples.reserve(1 << 22);
  call();  // connected, every first-call cache filled
  start_counting_allocations();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    call();
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  const std::uint64_t allocations = stop_counting_allocations();
  if (samples.empty()) return;
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / samples.size();
  auto mid = samples.begin() + samples.size() / 2;
  std::nth_element(samples.begin(), mid, samples.end());
  state.counters["median_us"] = *mid;
}

// Calls per second summed over all threads ("items_per_second").
template <class Call>
void throughput(benchmark::State &state, Call call) {
  for (auto _ : state) call();
  state.SetItemsProcessed(state.iterations());
}

template <class Client>
int run_invocation_benchmarks(int argc, char **argv) {
  const char *reference = std::getenv("BENCH_REFERENCE");
  if (reference == nullptr || *reference == '\0') {
    std::fprintf(stderr, "%s: set BENCH_REFERENCE to the echo server's reference\n", argv[0]);
    return 2;
  }
  // One client (one ORB, one object reference) for every benchmark and thread.
  static std::unique_ptr<Client> client;
  client.reset(new Client(argc, argv, reference));
  Client *c = client.get();
  auto echo = [c] {
    if (c->echo_octets() != kPayload) {
      std::fprintf(stderr, "the echo of %lu octets came back short\n", kPayload);
      std::abort();
    }
  };

  benchmark::RegisterBenchmark("ping/median", [c](benchmark::State &s) {
    round_trip(s, [c] { c->ping(); });
  })->UseRealTime();
  benchmark::RegisterBenchmark("octets_64k/median", [echo](benchmark::State &s) {
    round_trip(s, echo);
  })->UseRealTime();
  benchmark::RegisterBenchmark("ping/throughput",
                               [c](benchmark::State &s) { throughput(s, [c] { c->ping(); }); })
      ->Threads(1)
      ->Threads(4)
      ->Threads(16)
      ->Threads(64)
      ->UseRealTime();
  benchmark::RegisterBenchmark("octets_64k/throughput",
                               [echo](benchmark::State &s) { throughput(s, echo); })
      ->Threads(16)
      ->UseRealTime();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  client.reset();
  return 0;
}

}  // namespace bench

#define BENCH_INVOCATION_MAIN(CLIENT) \
  int main(int argc, char **argv) { return bench::run_invocation_benchmarks<CLIENT>(argc, argv); }
