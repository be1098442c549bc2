// A program that a test runs as its child process: started with pipes on its
// standard streams (or standard input from a file, standard error left to the
// test or joined to standard output), its output read against a deadline,
// stopped by the end of its input or a signal, waited for with a bound. A
// child still running when the object goes is killed and reaped, so no test
// leaves one behind. POSIX only, independent of any ORB; header-only, so that
// a test uses it by including this file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace interop_support {

using Clock = std::chrono::steady_clock;

// Why a read stopped: the predicate held, the input ended, or time ran out.
enum class ReadEnd { kComplete, kEndOfInput, kDeadline };

struct ReadResult {
  std::string text;  // everything read, also past the point where the predicate held
  ReadEnd end;
};

// Reads from fd until complete(text read so far) holds, the input ends or the
// deadline passes. fd may be any readable descriptor (a pipe, a socket); -1
// reads as an empty input.
template <class Complete>
ReadResult ReadUntil(int fd, Complete &&complete, Clock::time_point deadline) {
  ReadResult result{std::string(), ReadEnd::kEndOfInput};
  while (fd >= 0) {
    if (complete(static_cast<const std::string &>(result.text))) {
      result.end = ReadEnd::kComplete;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.end = ReadEnd::kDeadline;
      break;
    }
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<decltype(left)>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
  return result;
}

// Predicates for ReadUntil: n complete lines, or everything up to the end.
inline auto Lines(std::size_t n) {
  return [n](const std::string &text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= n;
  };
}
inline bool ToEnd(const std::string &) { return false; }

// Where the child's standard error goes.
enum class StderrTo { kInherit, kPipe, kStdout };

struct ChildOptions {
  // "NAME=value" entries, set in the child over the environment it inherits.
  std::vector<std::string> environment;
  // Standard input read from this file; empty: from a pipe (see CloseStdin).
  std::string stdin_file;
  StderrTo stderr_to = StderrTo::kInherit;
};

class ChildProcess {
 public:
  // Starts args[0] with args as its argument vector (standard output always
  // on a pipe); started() tells whether it started, error() why not.
  explicit ChildProcess(std::vector<std::string> args, const ChildOptions &options = {}) {
    if (args.empty()) {
      error_ = "no program to start";
      return;
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool piped_in = options.stdin_file.empty();
    const bool piped_err = options.stderr_to == StderrTo::kPipe;
    if ((piped_in && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
        (piped_err && pipe2(err, O_CLOEXEC) != 0)) {
      error_ = "pipe: " + std::string(std::strerror(errno));
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) Close(fd);
      return;
    }

    // The pipes' ends are closed on exec; the child keeps only the copies
    // made onto its standard streams.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped_in) {
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdin_file.c_str(), O_RDONLY,
                                       0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (piped_err) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (options.stderr_to == StderrTo::kStdout) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }

    std::vector<std::string> environment = Environment(options.environment);
    std::vector<char *> argv = Pointers(args);
    std::vector<char *> envp = Pointers(environment);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(),
                                    options.environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in[0], out[1], err[1]}) Close(fd);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (spawned != 0) {
      pid_ = -1;
      error_ = "cannot start " + args[0] + ": " + std::strerror(spawned);
      for (int *fd : {&stdin_, &stdout_, &stderr_}) {
        Close(*fd);
        *fd = -1;
      }
    }
  }

  ~ChildProcess() {
    Kill();
    for (int fd : {stdin_, stdout_, stderr_}) Close(fd);
  }

  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool started() const { return pid_ > 0; }
  const std::string &error() const { return error_; }
  // Started and not yet reaped.
  bool running() const { return pid_ > 0 && !ended_; }

  // The parent's ends of the pipes; -1 for a stream that is not a pipe.
  int stdin_fd() const { return stdin_; }
  int stdout_fd() const { return stdout_; }
  int stderr_fd() const { return stderr_; }

  // Each read starts afresh: what an earlier read took past its predicate is
  // not seen again.
  template <class Complete>
  ReadResult ReadStdout(Complete &&complete, Clock::duration bound) const {
    return ReadUntil(stdout_, complete, Clock::now() + bound);
  }
  template <class Complete>
  ReadResult ReadStderr(Complete &&complete, Clock::duration bound) const {
    return ReadUntil(stderr_, complete, Clock::now() + bound);
  }

  // Ends the child's standard input (a pipe), which many peers take as the
  // request to stop.
  void CloseStdin() {
    Close(stdin_);
    stdin_ = -1;
  }

  // Sends signo to the child while it has not been reaped.
  void Signal(int signo) {
    if (running()) ::kill(pid_, signo);
  }

  // Waits up to bound for the child to end and returns its exit status: its
  // exit code, or 128 + the number of the signal that ended it (signalled()
  // tells which); -1 if it has not ended in time or never started.
  int Wait(Clock::duration bound) {
    const auto deadline = Clock::now() + bound;
    while (running() && !Reap(WNOHANG) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return running() ? -1 : status_;
  }
  bool signalled() const { return signalled_; }

  // Kills the child at once (SIGKILL) and reaps it.
  void Kill() {
    Signal(SIGKILL);
    while (running() && !Reap(0)) {
    }
  }

 private:
  static void Close(int fd) {
    if (fd >= 0) ::close(fd);
  }

  static std::vector<char *> Pointers(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
  }

  // The inherited environment with the entries of `set` in place of the ones
  // of the same name.
  static std::vector<std::string> Environment(const std::vector<std::string> &set) {
    std::vector<std::string> result;
    if (set.empty()) return result;
    auto name = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const bool replaced = std::any_of(
          set.begin(), set.end(), [&](const std::string &s) { return name(s) == name(entry); });
      if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), set.begin(), set.end());
    return result;
  }

  // One waitpid; true once the child is reaped (or, gone without a status,
  // can no longer be).
  bool Reap(int flags) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, flags);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    ended_ = true;
    if (r == pid_) {
      signalled_ = WIFSIGNALED(status);
      status_ = signalled_ ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    return true;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  bool signalled_ = false;
  int status_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string error_;
};

}  // namespace interop_support
