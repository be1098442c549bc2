// Child processes for the session tests and benchmarks: the reference server
// (its token files written, started on a free loopback port, its two printed
// references read, stopped again) and runs of a command-line tool.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace session_peer {

typedef std::vector<unsigned char> Octets;

inline std::string hex(const Octets &token) {
  std::string out(2 * token.size(), '0');
  for (std::size_t i = 0; i < token.size(); ++i) std::snprintf(&out[2 * i], 3, "%02x", token[i]);
  return out;
}

// A temporary file with the given content, removed with the object.
class Temp_File {
 public:
  explicit Temp_File(const std::string &content) {
    char name[] = "/tmp/session_test_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = name;
    const char *p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~Temp_File() { std::remove(path_.c_str()); }
  Temp_File(const Temp_File &) = delete;
  Temp_File &operator=(const Temp_File &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The server's token file: one token per line in hex digits.
inline std::string token_lines(const std::vector<Octets> &tokens) {
  std::string content;
  for (const Octets &t : tokens) content += hex(t) + "\n";
  return content;
}

// Starts args[0] with standard input from stdin_path and standard output
// (and, with both, standard error) into a pipe; returns the pipe's read end.
inline int spawn(std::vector<std::string> args, const std::string &stdin_path, bool both,
                 pid_t &pid) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (both) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  return out[0];
}

struct Run {
  int status;          // the exit status, or -1 when killed
  std::string output;  // standard output and standard error
};

// Runs a tool to its end, at most 30 seconds.
inline Run run(const std::vector<std::string> &args, const std::string &stdin_path) {
  pid_t pid = -1;
  const int fd = spawn(args, stdin_path, true, pid);
  Run result{-1, std::string()};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p = {fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

struct Server_Options {
  std::vector<Octets> accepted;
  std::vector<Octets> failing;
  std::string reason = "BE_UNKNOWN";
  bool reusable = false;
};

class Reference_Server {
 public:
  Reference_Server(const std::string &program, const Server_Options &options)
      : accepted_(token_lines(options.accepted)), failing_(token_lines(options.failing)) {
    std::vector<std::string> args = {program,         "--tokens", accepted_.path(), "--fail-tokens",
                                     failing_.path(), "--reason", options.reason};
    if (options.reusable) args.push_back("--reusable");
    output_ = spawn(args, "/dev/null", false, pid_);
    read_references();
  }

  ~Reference_Server() {
    stop();
    ::close(output_);
  }
  Reference_Server(const Reference_Server &) = delete;
  Reference_Server &operator=(const Reference_Server &) = delete;

  const std::string &ior() const { return ior_; }
  const std::string &corbaloc() const { return corbaloc_; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // The server prints "ior: ..." and "corbaloc: ..." once it serves.
  void read_references() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_lines(text) < 2) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd = {output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
        throw std::runtime_error("the reference server did not start in time");
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the reference server stopped at start");
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ior_ = field(text, "ior: ");
    corbaloc_ = field(text, "corbaloc: ");
  }
  static int count_lines(const std::string &text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
  static std::string field(const std::string &text, const std::string &label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) throw std::runtime_error("no " + label + "line");
    const std::size_t from = at + label.size();
    return text.substr(from, text.find('\n', from) - from);
  }

  Temp_File accepted_;
  Temp_File failing_;
  pid_t pid_ = -1;
  int output_ = -1;
  std::string ior_;
  std::string corbaloc_;
};

}  // namespace session_peer
