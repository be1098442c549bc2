// bench_model_omni: omniORB's encoding and decoding of the model workloads,
// the twin that bench/model/run measures our mapping against.
//
// encode/NAME writes the value into a fresh memory stream; decode/NAME reads
// it from its encoding into a fresh value. Both report the encoding's size in
// the counter "bytes". Each value is decoded once before timing and compared
// with the original, so a broken codec cannot produce figures.

#include <benchmark/benchmark.h>
#include <SMCommon.hh>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define MODEL_VALUES_WIDE_UTF16_UNITS  // omniORB holds wide strings as UTF-16 units
#include "workloads.h"

namespace {

template <class T>
std::vector<CORBA::Octet> Encode(const T &value) {
  cdrMemoryStream stream;
  value >>= stream;
  const auto *begin = static_cast<const CORBA::Octet *>(stream.bufPtr());
  return std::vector<CORBA::Octet>(begin, begin + stream.bufSize());
}

template <class T>
void Decode(const std::vector<CORBA::Octet> &bytes, T &value) {
  cdrMemoryStream stream(const_cast<CORBA::Octet *>(bytes.data()), bytes.size());
  value <<= stream;
}

}  // namespace

int main(int argc, char **argv) {
  int orb_argc = 1;
  char *orb_argv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv);

  model_workloads::ForEach([](const char *name, auto make) {
    using T = decltype(make());
    const auto value = std::make_shared<const T>(make());
    const auto bytes = std::make_shared<const std::vector<CORBA::Octet>>(Encode(*value));
    T check;
    Decode(*bytes, check);
    std::string why;
    if (!model_values::equal(check, *value, &why)) {
      std::fprintf(stderr, "bench_model_omni: %s does not decode to itself: %s\n", name,
                   why.c_str());
      std::exit(1);
    }
    const double size = static_cast<double>(bytes->size());
    benchmark::RegisterBenchmark((std::string("encode/") + name).c_str(),
                                 [value, size](benchmark::State &state) {
                                   for (auto _ : state) {
                                     cdrMemoryStream stream;
                                     *value >>= stream;
                                     benchmark::DoNotOptimize(stream.bufPtr());
                                   }
                                   state.counters["bytes"] = size;
                                 });
    benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(),
                                 [bytes, size](benchmark::State &state) {
                                   for (auto _ : state) {
                                     T decoded;
                                     Decode(*bytes, decoded);
                                     benchmark::DoNotOptimize(decoded);
                                   }
                                   state.counters["bytes"] = size;
                                 });
  });

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orb->destroy();
  return 0;
}
