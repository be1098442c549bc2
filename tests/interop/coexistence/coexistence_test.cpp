// One process, two ORBs: omniORB and ours, each used from its own translation
// unit. Calls of both reach the reference server, and each ORB's exceptions are
// caught by its own handlers only (the exception types share their source
// names, so a shared mangled name would let one ORB's handler take the other's).
#include <gtest/gtest.h>

#include <cstdio>

#include "reference_server.h"
#include "sides.h"

namespace {

using session_peer::Octets;
using session_peer::Reference_Server;
using session_peer::Server_Options;

TEST(TwoOrbs, BothCallAndEachCatchesItsOwnExceptions) {
  const Octets token(16, 7);
  Server_Options options;
  options.accepted = {token};
  Reference_Server server(REFERENCE_SERVER, options);

  omni_side::start();
  our_side::start();

  const bool omni_call = omni_side::call_server(server.ior(), token);
  std::printf("omniORB: _is_a(SessionCommon) on the reference server: %s\n",
              omni_call ? "true" : "false");
  EXPECT_TRUE(omni_call);
  const bool our_call = our_side::call_server(server.ior(), token);
  std::printf("ours:    logout of the accepted token: %s\n", our_call ? "ended" : "failed");
  EXPECT_TRUE(our_call);

  struct Case {
    const char *what;
    std::string got;
    const char *expected;
  } cases[] = {
      {"omniORB: dead endpoint, caught as", omni_side::call_dead_endpoint(), "TRANSIENT"},
      {"ours:    dead endpoint, caught as", our_side::call_dead_endpoint(), "TRANSIENT"},
      {"omniORB's handler, omniORB's TRANSIENT:",
       omni_side::run_under_own_handler(omni_side::throw_own), "own handler"},
      {"our handler, our TRANSIENT:           ",
       our_side::run_under_own_handler(our_side::throw_own), "own handler"},
      {"omniORB's handler, our TRANSIENT:     ",
       omni_side::run_under_own_handler(our_side::throw_own), "passed on"},
      {"our handler, omniORB's TRANSIENT:     ",
       our_side::run_under_own_handler(omni_side::throw_own), "passed on"},
  };
  for (const Case &c : cases) {
    std::printf("%s %s\n", c.what, c.got.c_str());
    EXPECT_EQ(c.got, c.expected) << c.what;
  }

  our_side::stop();
  omni_side::stop();
}

}  // namespace
