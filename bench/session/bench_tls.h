// What both TLS logout benchmarks use: the reference server's TLS reference
// and the CA that its certificate comes from, both from the environment
// (bench/session/run sets them), the token of the session benchmarks, and
// the two timed loops, written once for either ORB's types.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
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

// A new ORB (make_orb()) for each connection; session_of(orb) narrows the
// reference on it. Only the first logout, which connects, is timed.
template <class Orb_Var, class Session_Var, class Make_Orb, class Session_Of, class Token>
void connection_setup(benchmark::State &state, Make_Orb make_orb, Session_Of session_of,
                      const Token &token) {
  for (auto _ : state) {
    Orb_Var orb = make_orb();
    Session_Var session = session_of(orb.in());
    const auto start = std::chrono::steady_clock::now();
    session->logout(token);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    orb->destroy();
  }
}

// logout calls on one established connection.
template <class Orb_Var, class Session_Var, class Make_Orb, class Session_Of, class Token>
void steady_calls(benchmark::State &state, Make_Orb make_orb, Session_Of session_of,
                  const Token &token) {
  Orb_Var orb = make_orb();
  Session_Var session = session_of(orb.in());
  session->logout(token);  // connected
  for (auto _ : state) session->logout(token);
  orb->destroy();
}

// The token of the session benchmarks in either ORB's SecurityToken.
template <class Token>
Token make_token() {
  Token token;
  token.length(bench_session::token_length);
  for (unsigned i = 0; i < bench_session::token_length; ++i)
    token[i] = bench_session::token_octet(i);
  return token;
}

}  // namespace bench_tls

// Both benchmarks for one ORB, from the make_orb and session_of of the file
// that expands it.
#define BENCH_TLS_LOGOUT(ORB_VAR, SESSION_VAR, TOKEN)                                  \
  void tls_connection_setup(benchmark::State &state) {                                 \
    bench_tls::connection_setup<ORB_VAR, SESSION_VAR>(state, make_orb, session_of,     \
                                                      bench_tls::make_token<TOKEN>()); \
  }                                                                                    \
  BENCHMARK(tls_connection_setup)->UseManualTime()->MinTime(1.0);                      \
  void tls_logout_steady(benchmark::State &state) {                                    \
    bench_tls::steady_calls<ORB_VAR, SESSION_VAR>(state, make_orb, session_of,         \
                                                  bench_tls::make_token<TOKEN>());     \
  }                                                                                    \
  BENCHMARK(tls_logout_steady)->UseRealTime()->MinTime(1.0)
