// The two ORBs of the coexistence test, each behind plain C++ functions: the
// omniORB side and ours are compiled in translation units of their own, and
// neither sees the other's headers.
#pragma once

#include <string>
#include <vector>

// The same set of calls for either ORB.
#define SIDE_FUNCTIONS                                                                \
  /* Starts the side's ORB. */                                                        \
  void start();                                                                       \
  /* A call to the reference server's object: true if it answered as expected. */     \
  bool call_server(const std::string &ior, const std::vector<unsigned char> &token);  \
  /* Invokes a port nobody serves; the name of what the side's own handler caught. */ \
  std::string call_dead_endpoint();                                                   \
  /* Throws the side's own CORBA::TRANSIENT. */                                       \
  void throw_own();                                                                   \
  /* Runs a call under the side's CORBA::Exception handler: which handler took what   \
     it threw ("own handler", "passed on" or "nothing thrown"). */                    \
  std::string run_under_own_handler(void (*call)());                                  \
  void stop();

namespace omni_side {
SIDE_FUNCTIONS
}
namespace our_side {
SIDE_FUNCTIONS
}

#undef SIDE_FUNCTIONS
