// The model peer as a child process: started with pipes on its standard input
// and output, its IOR read from the first line it prints, stopped by closing
// its standard input. Independent of any ORB, so that tests of either mapping
// can use it.

#ifndef SM_INTEROP_MODEL_PEER_PROCESS_H
#define SM_INTEROP_MODEL_PEER_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

#include "../support/child_process.h"

// Reads from `fd` until complete(text) holds, the end of the input or ten
// seconds, whichever comes first, and returns what it read.
template <class Complete>
std::string ReadUntil(int fd, Complete &&complete) {
  return interop_support::ReadUntil(fd, complete,
                                    interop_support::Clock::now() + std::chrono::seconds(10))
      .text;
}

class PeerProcess {
 public:
  // Starts the program and waits up to ten seconds for its IOR; ior() is
  // empty if none came.
  explicit PeerProcess(const char *program) : child_(std::vector<std::string>{program}) {
    const std::string line =
        child_.ReadStdout(interop_support::Lines(1), std::chrono::seconds(10)).text;
    const auto end = line.find('\n');
    if (end != std::string::npos && line.compare(0, 4, "IOR:") == 0) ior_ = line.substr(0, end);
  }

  // A peer that has not been stopped is stopped now, and killed if it does
  // not end in time.
  ~PeerProcess() {
    if (child_.running()) Stop();
  }

  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  const std::string &ior() const { return ior_; }

  // Closes the peer's standard input and returns its exit status, or -1 if
  // it has not ended within ten seconds.
  int Stop() {
    child_.CloseStdin();
    return child_.Wait(std::chrono::seconds(10));
  }

 private:
  interop_support::ChildProcess child_;
  std::string ior_;
};

#endif
