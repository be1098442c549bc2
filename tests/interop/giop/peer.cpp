/*
 * Launches the peer program and turns its start-up output into a table of references by name. The
 * constructor does what can fail: start the child, wait for the ready line, parse the lines before
 * it. ref() and port() only read that table, which a failed start leaves empty.
 */
#include "peer.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace interop {
namespace {

constexpr auto kStartBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(5);

std::vector<std::string> Command(const std::vector<std::string> &options) {
  // Port 0 lets the system pick a free port, so port() has to recover it from a printed reference.
  std::vector<std::string> args = {GIOP_PEER_PATH, "-ORBendPoint", "giop:tcp:127.0.0.1:0"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

bool HasReadyLine(const std::string &text) {
  // Newlines must enclose the word, so a half-received line or one merely ending in it does not
  // match.
  return text.compare(0, 6, "ready\n") == 0 || text.find("\nready\n") != std::string::npos;
}

}  // namespace

Peer::Peer(const std::vector<std::string> &options) : child_(Command(options)) {
  if (!child_.started()) {
    error_ = child_.error();
    return;
  }
  // Lines "<name> <reference>" up to "ready".
  const interop_support::ReadResult read = child_.ReadStdout(HasReadyLine, kStartBound);
  if (read.end != interop_support::ReadEnd::kComplete) {
    error_ = read.end == interop_support::ReadEnd::kDeadline
                 ? "the peer printed no \"ready\" in time"
                 : "the peer exited before it was ready";
    kill();
    return;
  }
  std::istringstream lines(read.text);
  for (std::string line; std::getline(lines, line) && line != "ready";) {
    size_t sp = line.find(' ');
    if (sp != std::string::npos) refs_[line.substr(0, sp)] = line.substr(sp + 1);
  }
}

// The end of its standard input stops the peer; one that does not end in time
// is killed as the child goes.
Peer::~Peer() {
  child_.CloseStdin();
  child_.Wait(kStopBound);
}

std::string Peer::ref(const std::string &name) const {
  auto it = refs_.find(name);
  return it == refs_.end() ? std::string() : it->second;
}

unsigned short Peer::port() const {
  // corbaloc::127.0.0.1:PORT/Echo
  std::string loc = ref("echo.corbaloc");
  size_t slash = loc.find('/');
  size_t colon = loc.rfind(':', slash);
  if (slash == std::string::npos || colon == std::string::npos) return 0;
  return static_cast<unsigned short>(std::atoi(loc.c_str() + colon + 1));
}

void Peer::kill() { child_.Kill(); }

}  // namespace interop
