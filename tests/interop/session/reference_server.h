// Child processes for the session tests and benchmarks: the reference server
// (its token files written, started on a free loopback port, its two printed
// references read, stopped again) and runs of a command-line tool.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../support/token_files.h"

namespace session_peer {

typedef std::vector<unsigned char> Octets;

using interop_support::hex;
using interop_support::Temp_File;
using interop_support::token_lines;

struct Run {
  int status;          // the exit status, or -1 when killed
  std::string output;  // standard output and standard error
};

// Runs a tool with standard input from stdin_path to its end, at most 30
// seconds.
inline Run run(const std::vector<std::string> &args, const std::string &stdin_path) {
  interop_support::ChildOptions options;
  options.stdin_file = stdin_path;
  options.stderr_to = interop_support::StderrTo::kStdout;
  interop_support::ChildProcess tool(args, options);
  if (!tool.started()) throw std::runtime_error("cannot start " + args[0]);
  const interop_support::ReadResult read =
      tool.ReadStdout(interop_support::ToEnd, std::chrono::seconds(30));
  if (read.end == interop_support::ReadEnd::kDeadline) tool.Kill();
  const int status = tool.Wait(std::chrono::seconds(10));
  return Run{tool.signalled() ? -1 : status, read.text};
}

struct Server_Options {
  std::vector<Octets> accepted;
  std::vector<Octets> failing;
  std::string reason = "BE_UNKNOWN";
  bool reusable = false;
  std::vector<std::string> more;  // further options, e.g. of the TLS endpoint
};

class Reference_Server {
 public:
  Reference_Server(const std::string &program, const Server_Options &options)
      : accepted_(token_lines(options.accepted)),
        failing_(token_lines(options.failing)),
        child_(arguments(program, options), quiet()) {
    if (!child_.started()) throw std::runtime_error("cannot start " + program);
    read_references();
  }

  ~Reference_Server() { stop(); }
  Reference_Server(const Reference_Server &) = delete;
  Reference_Server &operator=(const Reference_Server &) = delete;

  const std::string &ior() const { return ior_; }
  const std::string &corbaloc() const { return corbaloc_; }

  // SIGTERM, and SIGKILL if the server has not ended within ten seconds.
  void stop() {
    if (!child_.running()) return;
    child_.Signal(SIGTERM);
    if (child_.Wait(std::chrono::seconds(10)) < 0) child_.Kill();
  }

 private:
  std::vector<std::string> arguments(const std::string &program, const Server_Options &options) {
    std::vector<std::string> args = {program,         "--tokens", accepted_.path(), "--fail-tokens",
                                     failing_.path(), "--reason", options.reason};
    if (options.reusable) args.push_back("--reusable");
    args.insert(args.end(), options.more.begin(), options.more.end());
    return args;
  }
  // Standard input from /dev/null, standard error the test's own.
  static interop_support::ChildOptions quiet() {
    interop_support::ChildOptions options;
    options.stdin_file = "/dev/null";
    return options;
  }

  // The server prints "ior: ..." and "corbaloc: ..." once it serves.
  void read_references() {
    const interop_support::ReadResult read =
        child_.ReadStdout(interop_support::Lines(2), std::chrono::seconds(20));
    if (read.end == interop_support::ReadEnd::kDeadline)
      throw std::runtime_error("the reference server did not start in time");
    if (read.end == interop_support::ReadEnd::kEndOfInput)
      throw std::runtime_error("the reference server stopped at start");
    ior_ = field(read.text, "ior: ");
    corbaloc_ = field(read.text, "corbaloc: ");
  }
  static std::string field(const std::string &text, const std::string &label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) throw std::runtime_error("no " + label + "line");
    const std::size_t from = at + label.size();
    return text.substr(from, text.find('\n', from) - from);
  }

  Temp_File accepted_;
  Temp_File failing_;
  interop_support::ChildProcess child_;
  std::string ior_;
  std::string corbaloc_;
};

}  // namespace session_peer
