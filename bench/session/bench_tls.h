// What both TLS logout benchmarks use: the reference server's TLS reference
// and the CA that its certificate comes from, both from the environment
// (bench/session/run sets them), and the token of the session benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "bench_token.h"

namespace bench_tls {

inline const char *environment(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) {
    std::fprintf(stderr, "%s is not set (bench/session/run sets it)\n", name);
    std::exit(2);
  }
  return value;
}

inline const char *ca_file() { return environment("SM_BENCH_CA"); }

}  // namespace bench_tls
