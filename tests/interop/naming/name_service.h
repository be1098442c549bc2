// omniNames as the test's naming service: started on a free loopback port
// with a fresh data directory, its root context reported, stopped (and its
// directory removed) at the end.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../support/child_process.h"

namespace naming_peer {

// A loopback port that was free a moment ago.
inline unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

class Name_Service {
 public:
  // options: further command-line options of omniNames.
  explicit Name_Service(const std::vector<std::string> &options = {})
      : port_(free_port()), dir_(make_dir()), child_(arguments(options), output()) {
    if (!child_.started()) throw std::runtime_error(child_.error());
    // "... Root context is IOR:...", to the end of the line.
    const interop_support::ReadResult read = child_.ReadStdout(
        [](const std::string &text) {
          const size_t at = text.find("Root context is");
          return at != std::string::npos && text.find('\n', at) != std::string::npos;
        },
        std::chrono::seconds(20));
    if (read.end != interop_support::ReadEnd::kComplete)
      throw std::runtime_error("omniNames did not start: " + read.text);
    const size_t ior = read.text.find("IOR:", read.text.find("Root context is"));
    if (ior != std::string::npos)
      root_ior_ = read.text.substr(ior, read.text.find_first_of(" \r\n", ior) - ior);
  }
  // The root context's IOR, as omniNames prints it.
  const std::string &root_ior() const { return root_ior_; }
  ~Name_Service() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Name_Service(const Name_Service &) = delete;
  Name_Service &operator=(const Name_Service &) = delete;

  unsigned short port() const { return port_; }
  // "127.0.0.1:PORT", the address of corbaloc: and corbaname: URLs.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string corbaloc() const { return "corbaloc::" + address() + "/NameService"; }

  void stop() {
    if (!child_.running()) return;
    child_.Signal(SIGTERM);
    if (child_.Wait(std::chrono::seconds(10)) < 0) child_.Kill();
  }

 private:
  static std::string make_dir() {
    char name[] = "/tmp/interop_names_XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    return name;
  }
  std::vector<std::string> arguments(const std::vector<std::string> &options) const {
    const std::string port = std::to_string(port_);
    std::vector<std::string> args = {
        OMNINAMES, "-start", port, "-datadir", dir_, "-ORBendPoint", "giop:tcp:127.0.0.1:" + port};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
  static interop_support::ChildOptions output() {
    interop_support::ChildOptions options;
    options.stdin_file = "/dev/null";
    options.stderr_to = interop_support::StderrTo::kStdout;
    return options;
  }

  unsigned short port_;
  std::string dir_;
  std::string root_ior_;
  interop_support::ChildProcess child_;
};

}  // namespace naming_peer
