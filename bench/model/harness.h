// The body of a model benchmark program, the same for every mapping: for each
// workload NAME of workloads.h, encode/NAME writes the value into a fresh
// stream and decode/NAME reads it from its encoding into a fresh value (and
// lets it go); both report the encoding's size in the counter "bytes". Each
// value is decoded once before timing and compared with the original, so a
// broken codec cannot produce figures.
//
// A mapping's Codec has, for every workload type T:
//   static Bytes Encode(const T &value);             the whole encoding
//   static void EncodeOnce(const T &value);          one timed encoding
//   static bool Decode(const Bytes &bytes, T &value);
// and, for the workloads that travel in an Any:
//   static Bytes EncodeAny(const T &value);          an Any holding the value
//   template <class T, class Use>
//   static bool DecodeAny(const Bytes &bytes, Use use);  decodes the Any,
//       extracts the T and calls use(const T &) with it
// Include the mapping's declarations of zOLTsm first.

#ifndef SM_BENCH_MODEL_HARNESS_H
#define SM_BENCH_MODEL_HARNESS_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "workloads.h"

namespace model_bench {

// Registers and runs the benchmarks; the exit status of the program.
template <class Codec>
int RunWorkloads(const char *program, int argc, char **argv) {
  bool broken = false;
  model_workloads::ForEach([&](const char *name, auto make) {
    using T = decltype(make());
    const auto value = std::make_shared<const T>(make());
    const auto bytes =
        std::make_shared<const decltype(Codec::Encode(*value))>(Codec::Encode(*value));
    T check;
    std::string why;
    if (!Codec::Decode(*bytes, check) || !model_values::equal(check, *value, &why)) {
      std::fprintf(stderr, "%s: %s does not decode to itself: %s\n", program, name, why.c_str());
      broken = true;
      return;
    }
    const double size = static_cast<double>(bytes->size());
    benchmark::RegisterBenchmark((std::string("encode/") + name).c_str(),
                                 [value, size](benchmark::State &state) {
                                   for (auto _ : state) Codec::EncodeOnce(*value);
                                   state.counters["bytes"] = size;
                                 });
    benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(),
                                 [bytes, size](benchmark::State &state) {
                                   for (auto _ : state) {
                                     T decoded;
                                     Codec::Decode(*bytes, decoded);
                                     benchmark::DoNotOptimize(decoded);
                                   }
                                   state.counters["bytes"] = size;
                                 });
  });
  model_workloads::ForEachInAny([&](const char *name, auto make) {
    using T = decltype(make());
    const T value = make();
    const auto bytes =
        std::make_shared<const decltype(Codec::EncodeAny(value))>(Codec::EncodeAny(value));
    std::string why;
    bool same = false;
    if (!Codec::template DecodeAny<T>(
            *bytes, [&](const T &v) { same = model_values::equal(v, value, &why); }) ||
        !same) {
      std::fprintf(stderr, "%s: %s in an Any does not decode to itself: %s\n", program, name,
                   why.c_str());
      broken = true;
      return;
    }
    const double size = static_cast<double>(bytes->size());
    benchmark::RegisterBenchmark(
        (std::string("any_decode/") + name).c_str(), [bytes, size](benchmark::State &state) {
          for (auto _ : state)
            Codec::template DecodeAny<T>(*bytes, [](const T &v) { benchmark::DoNotOptimize(&v); });
          state.counters["bytes"] = size;
        });
  });
  if (broken) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace model_bench

#endif
