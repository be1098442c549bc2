// What both logout benchmarks send: the reference from the environment and
// one synthetic token that the run script has the server accept every time.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace bench_session {

constexpr unsigned token_length = 16;

inline unsigned char token_octet(unsigned i) { return static_cast<unsigned char>(i); }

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
