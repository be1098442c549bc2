// Starts the omniORB echo peer as a child process and reads the references it
// prints. The peer stops when the Peer object goes (its standard input closes).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../support/child_process.h"

namespace interop {

class Peer {
 public:
  // Starts the peer with extra command-line options; error() says why it did
  // not come up within the start-up bound (then no reference is known).
  explicit Peer(const std::vector<std::string> &options = {});
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  const std::string &error() const { return error_; }
  // The reference printed under name ("echo", "echo.corbaloc", ...); empty if none.
  std::string ref(const std::string &name) const;
  // The TCP port of the peer's endpoint, from its corbaloc form.
  unsigned short port() const;

  // Kills the peer at once (SIGKILL) and reaps it.
  void kill();

 private:
  interop_support::ChildProcess child_;
  std::map<std::string, std::string> refs_;
  std::string error_;
};

}  // namespace interop
