// sm-logout against the reference server: exit status and message of every
// outcome, and never a trace of the token.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "reference_server.h"

using session_peer::Octets;
using session_peer::Reference_Server;

using session_peer::Server_Options;
using session_peer::Temp_File;

namespace {

// Runs sm-logout as a child process against a fresh server for each test and compares exit status
// and text: 0 for an ended session, 1 for a CORBA system exception, 2 for unusable input or
// arguments, 3 for a refused token. Most runs go through the logout helper, which collects both
// output streams; the terminal test forks its own child on a pseudo-terminal and plays the
// keyboard. The accepted token is good for one logout per server, so the order of runs matters and
// a second success needs a new server.
const Octets accepted = {0xde, 0xad, 0xbe, 0xef, 0x01};
const Octets rejected = {0x0b, 0xad, 0xc0, 0xde};
const Octets failing = {0xfa, 0x11};

std::string raw(const Octets &o) { return std::string(o.begin(), o.end()); }

// The default input is /dev/null, so a run that falls back to standard input finds it empty
// instead of waiting. A tool killed by a signal, also the kill after 30 seconds, shows as status
// -1.
session_peer::Run logout(const std::vector<std::string> &args,
                         const std::string &stdin_path = "/dev/null") {
  std::vector<std::string> all = {SM_LOGOUT};
  all.insert(all.end(), args.begin(), args.end());
  return session_peer::run(all, stdin_path);
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
int lines(const std::string &s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

class Sm_Logout : public ::testing::Test {
 protected:
  void SetUp() override {
    Server_Options o;
    o.accepted = {accepted};
    o.failing = {failing};
    o.reason = "BE_SIGNLESESSION";
    // The constructor returns only after both references were read, so ior() and corbaloc() are
    // usable from here on. The terminal test calls SetUp again to get a server that knows the
    // token anew.
    server_.reset(new Reference_Server(REFERENCE_SERVER, o));
  }
  std::unique_ptr<Reference_Server> server_;
};

TEST_F(Sm_Logout, EveryOutcomeHasItsStatusAndOneLine) {
  // The cases below keep only paths, so these objects stay in scope until the loop is done.
  const Temp_File accepted_raw(raw(accepted));
  // The line break after the digits has to be tolerated by --hex.
  const Temp_File rejected_hex(session_peer::hex(rejected) + "\n");
  const Temp_File failing_raw(raw(failing));
  const Temp_File empty("");
  const Temp_File not_hex("xyz");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string stdin_path;
    int status;
    const char *says;
  };
  // The first case uses up the accepted session, so no later case may rely on ending it. The
  // argument errors still get that token on standard input: a tool that overlooked the mistake
  // would reach the server and come back with 3 rather than 2. The argument deadbeef01 spells the
  // accepted token in hex, so an error message that quoted it would be caught by the search in the
  // loop.
  const Case cases[] = {
      {"accepted, token on standard input",
       {server_->ior()},
       accepted_raw.path(),
       0,
       "session ended"},
      {"rejected, hex token file, corbaloc",
       {"--token-file", rejected_hex.path(), "--hex", server_->corbaloc()},
       "/dev/null",
       3,
       "SM_INVALID_TOKEN (BE_SIGNLESESSION)"},
      {"system exception of the server",
       {"--token-file", failing_raw.path(), server_->ior()},
       "/dev/null",
       1,
       "CORBA::NO_PERMISSION (minor 0x7, COMPLETED_YES)"},
      {"empty token file",
       {"--token-file", empty.path(), server_->ior()},
       "/dev/null",
       2,
       "is empty"},
      {"empty standard input", {server_->ior()}, "/dev/null", 2, "is empty"},
      {"token file that is not hex",
       {"--hex", "--token-file", not_hex.path(), server_->ior()},
       "/dev/null",
       2,
       "not a hex digit"},
      {"unreadable reference",
       {"--token-file", accepted_raw.path(), "file:///nonexistent/ior"},
       "/dev/null",
       2,
       "cannot use the object reference"},
      {"no reference", {}, accepted_raw.path(), 2, "no object reference"},
      {"a second argument",
       {server_->ior(), "deadbeef01"},
       accepted_raw.path(),
       2,
       "one object reference only"},
      {"unknown option",
       {"--token", "deadbeef01", server_->ior()},
       accepted_raw.path(),
       2,
       "unknown option"},
      {"unknown ORB option",
       {"-ORBFrobnicate", "1", server_->ior()},
       accepted_raw.path(),
       2,
       "bad ORB option: unknown ORB option -ORBFrobnicate"},
      {"--timeout beside an ORB timeout",
       {"--timeout", "5", "-ORBRoundtripTimeout", "100", server_->ior()},
       accepted_raw.path(),
       2,
       "give one of them"},
      // Resolved locally: a name with a line break is never looked up.
      {"a host name that breaks the line",
       {"--token-file", accepted_raw.path(),
        "IOR:010000001d00000049444c3a7a4f4c54736d2f53657373696f6e436f6d6d6f6e3a312e300000000001"
        "000000000000001f000000010100000d0000006e6f2e737563680a686f73740000f90a030000006b6579"},
       "/dev/null",
       1,
       "cannot resolve host no.such\\u000ahost: "},
      {"--timeout that is not a number",
       {"--timeout", "5s", server_->ior()},
       accepted_raw.path(),
       2,
       "--timeout: not a number of seconds"},
  };
  for (const Case &c : cases) {
    const session_peer::Run r = logout(c.args, c.stdin_path);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(lines(r.output), 1) << c.what << ": " << r.output;
    // All three tokens are searched for in every output, in hex and as plain octets, whichever of
    // them the case used.
    for (const Octets &t : {accepted, rejected, failing}) {
      EXPECT_EQ(r.output.find(session_peer::hex(t)), std::string::npos) << c.what;
      EXPECT_EQ(r.output.find(raw(t)), std::string::npos) << c.what;
    }
  }
}

TEST_F(Sm_Logout, ServerDownIsACorbaFailure) {
  const std::string ior = server_->ior();
  // Stops the process but keeps the object; its destructor later finds nothing running. The port
  // is now closed, so connecting is refused at once instead of running into a timeout.
  server_->stop();
  const Temp_File token(raw(accepted));
  const session_peer::Run r = logout({"--token-file", token.path(), ior});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("CORBA::TRANSIENT"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Connection refused"), std::string::npos) << r.output;
  EXPECT_EQ(lines(r.output), 1);
}

// A server that takes the connection and never answers: the call ends at
// --timeout, not never.
TEST_F(Sm_Logout, SilentServerEndsAtTheTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the kernel pick a free one; getsockname then reads it back
  // for the reference.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // connections complete in the backlog
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
  const std::string silent =
      "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/SessionCommon";
  const Temp_File token(raw(accepted));
  const auto start = std::chrono::steady_clock::now();
  const session_peer::Run r = logout({"--timeout", "1", "--token-file", token.path(), silent});
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(listener);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("CORBA::TIMEOUT"), std::string::npos) << r.output;
  EXPECT_EQ(lines(r.output), 1) << r.output;
  // The lower bound shows that the tool really waited and did not fail at once, with 100 ms of
  // slack; the upper one shows that the given second took effect.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// Typed at a terminal, the token is asked for and not echoed; a newline or
// one end-of-file ends it. Suspended at the prompt (Ctrl-Z) and continued, the
// program asks again, still without echo. A terminal left reading key by key
// still gives the whole line.
TEST_F(Sm_Logout, TokenTypedAtATerminalIsNotEchoed) {
  const std::string typed = session_peer::hex(accepted);
  const std::string prompt = "token (hex digits): ";
  const struct {
    const char *name;
    const char *first;  // typed at the first prompt, before the token
    // In line mode, 0x04 after some text only hands over the pending characters, without a
    // newline, so the program must take that read as the whole token.
    const char *end;
    bool by_key;  // the terminal is not in line mode; the token comes in two parts
  } cases[] = {
      {"newline", "", "\n", false},
      {"end-of-file", "", "\x04", false},
      {"suspended at the prompt", "\x1a", "\n", false},
      {"terminal not in line mode", "", "\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Read again in every round, because the server is replaced at the end of the one before.
    const std::string ior = server_->ior();
    int master = -1;
    // The child gets the pseudo-terminal as its three streams and as its controlling terminal;
    // without the latter, 0x1a would raise no signal.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      termios t;
      if (c.by_key && ::tcgetattr(STDIN_FILENO, &t) == 0) {
        // Set before exec so that the program finds the terminal this way. With VMIN 1 and VTIME 0
        // a read returns as soon as one byte is there; echo and signal keys stay as they were.
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
      }
      ::execl(SM_LOGOUT, SM_LOGOUT, "--hex", ior.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    std::string seen;
    bool answered = false;
    bool prompted = false;
    auto type = [&](const std::string &keys) {
      return ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p = {master, POLLIN, 0};
      // The short wait lets the loop look at the deadline again even when the child prints
      // nothing.
      if (::poll(&p, 1, 100) > 0) {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // the child has gone
        seen.append(buf, static_cast<size_t>(n));
      }
      // Searched in all text so far, since the prompt may arrive in pieces.
      if (!prompted && seen.find(prompt) != std::string::npos) {
        prompted = true;
        // No SIGCONT is sent here: the child leads a session of its own, so its process group is
        // orphaned and the default stop of SIGTSTP is not carried out. The second prompt shows
        // that the program went on.
        if (*c.first != '\0') {
          ASSERT_TRUE(type(c.first));
        }
      }
      // After the first keys, the token once the prompt shows again.
      const bool again =
          *c.first == '\0' || seen.find(prompt, seen.find(prompt) + 1) != std::string::npos;
      if (prompted && !answered && again) {
        // Ten digits split into "deadb" and "eef01", in the middle of an octet. The pause keeps
        // the parts from arriving in one read, so a program that took the first read for the whole
        // token would fail.
        const size_t half = c.by_key ? typed.size() / 2 : 0;
        if (half > 0) {
          ASSERT_TRUE(type(typed.substr(0, half)));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(type(typed.substr(half) + c.end));
        answered = true;
      }
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ::close(master);
    EXPECT_TRUE(answered) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("session ended"), std::string::npos) << seen;
    // The terminal echoes by itself unless the program turns that off, so the digits would show up
    // here if it had not.
    EXPECT_EQ(seen.find(typed), std::string::npos) << "echoed: " << seen;
    // Without a new server the next round would be refused with status 3. The old one is stopped
    // first, so the two never run side by side.
    server_.reset();  // each run ends the token's one session
    SetUp();
  }
}

TEST_F(Sm_Logout, HelpExplainsTheExitStatus) {
  // Needs neither token nor reference. The text spans several lines, so the one-line rule is not
  // applied.
  const session_peer::Run r = logout({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("usage: sm-logout"), std::string::npos);
  EXPECT_NE(r.output.find("SM_INVALID_TOKEN"), std::string::npos);
  EXPECT_NE(r.output.find("corbaname:"), std::string::npos);
}

}  // namespace
