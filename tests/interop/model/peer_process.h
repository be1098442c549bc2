// The model peer as a child process: started with pipes on its standard input
// and output, its IOR read from the first line it prints, stopped by closing
// its standard input. Independent of any ORB, so that tests of either mapping
// can use it.

#ifndef SM_INTEROP_MODEL_PEER_PROCESS_H
#define SM_INTEROP_MODEL_PEER_PROCESS_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Reads from `fd` until complete(text) holds, the end of the input or ten
// seconds, whichever comes first, and returns what it read.
template <class Complete>
std::string ReadUntil(int fd, Complete &&complete) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && !complete(text)) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

class PeerProcess {
 public:
  // Starts the program and waits up to ten seconds for its IOR; ior() is
  // empty if none came.
  explicit PeerProcess(const char *program) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      execl(program, program, static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (pid_ > 0) ReadIor();
  }

  ~PeerProcess() {
    if (pid_ > 0 && Stop() < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  const std::string &ior() const { return ior_; }

  // Closes the peer's standard input and returns its exit status, or -1 if
  // it has not ended within ten seconds.
  int Stop() {
    if (stdin_ >= 0) {
      close(stdin_);
      stdin_ = -1;
    }
    if (pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  void ReadIor() {
    const std::string line = ReadUntil(
        stdout_, [](const std::string &text) { return text.find('\n') != std::string::npos; });
    const auto end = line.find('\n');
    if (end != std::string::npos && line.compare(0, 4, "IOR:") == 0) ior_ = line.substr(0, end);
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string ior_;
};

#endif
