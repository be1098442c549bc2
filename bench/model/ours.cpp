// bench_model_ours: our encoding and decoding of the model workloads, measured
// by bench/model/run against the omniORB twin (omni.cpp) under the same names.
//
// encode/NAME writes the value into a fresh output stream; decode/NAME reads
// it from its encoding into a fresh value. Both report the encoding's size in
// the counter "bytes". Each value is decoded once before timing and compared
// with the original, so a broken codec cannot produce figures.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zOLTsm/SMCommon.h"

#include "workloads.h"  // after the library's declarations

namespace {

template <class T>
std::vector<char> Encode(const T &value) {
  TAO_OutputCDR stream;
  if (!(stream << value)) return {};
  std::vector<char> bytes;
  for (const ACE_Message_Block *mb = stream.begin(); mb != nullptr; mb = mb->cont())
    bytes.insert(bytes.end(), mb->rd_ptr(), mb->wr_ptr());
  return bytes;
}

template <class T>
bool Decode(const std::vector<char> &bytes, T &value) {
  TAO_InputCDR stream(bytes.data(), bytes.size());
  return static_cast<bool>(stream >> value);
}

}  // namespace

int main(int argc, char **argv) {
  int orb_argc = 1;
  char *orb_argv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv);

  model_workloads::ForEach([](const char *name, auto make) {
    using T = decltype(make());
    const auto value = std::make_shared<const T>(make());
    const auto bytes = std::make_shared<const std::vector<char>>(Encode(*value));
    T check;
    std::string why;
    if (!Decode(*bytes, check) || !model_values::equal(check, *value, &why)) {
      std::fprintf(stderr, "bench_model_ours: %s does not decode to itself: %s\n", name,
                   why.c_str());
      std::exit(1);
    }
    const double size = static_cast<double>(bytes->size());
    benchmark::RegisterBenchmark((std::string("encode/") + name).c_str(),
                                 [value, size](benchmark::State &state) {
                                   for (auto _ : state) {
                                     TAO_OutputCDR stream;
                                     stream << *value;
                                     benchmark::DoNotOptimize(stream.begin());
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
