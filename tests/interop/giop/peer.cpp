#include "peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace interop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(5);

// Waits for pid until the deadline; true when it was reaped.
bool reap(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    usleep(10000);
  }
}

}  // namespace

Peer::Peer(const std::vector<std::string> &options) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe: " + std::string(std::strerror(errno));
    return;
  }
  std::vector<std::string> args = {GIOP_PEER_PATH, "-ORBendPoint", "giop:tcp:127.0.0.1:0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  if (pid_ < 0) {
    error_ = "fork: " + std::string(std::strerror(errno));
    close(out[0]);
    return;
  }

  // Lines "<name> <reference>" up to "ready".
  std::string pending;
  const auto deadline = Clock::now() + kStartBound;
  bool ready = false;
  while (!ready) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      error_ = "the peer printed no \"ready\" in time";
      break;
    }
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) {
      error_ = "the peer exited before it was ready";
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; !ready && (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line == "ready") {
        ready = true;
      } else {
        size_t sp = line.find(' ');
        if (sp != std::string::npos) refs_[line.substr(0, sp)] = line.substr(sp + 1);
      }
    }
  }
  close(out[0]);
  if (!ready) {
    refs_.clear();
    kill();
  }
}

Peer::~Peer() { stop(); }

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

void Peer::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(pid_, Clock::now() + kStopBound);
    pid_ = -1;
  }
  stop();
}

void Peer::stop() {
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
  if (pid_ > 0) {
    if (!reap(pid_, Clock::now() + kStopBound)) {
      ::kill(pid_, SIGKILL);
      reap(pid_, Clock::now() + kStopBound);
    }
    pid_ = -1;
  }
}

}  // namespace interop
