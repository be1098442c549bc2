// The reference server as an omniORB client sees it: which tokens logout
// accepts, what it raises for the others, its two printed references, how it
// stops, and how it refuses bad arguments.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <SMCommon.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/child_process.h"
#include "../support/token_files.h"

namespace {

// Each test starts the server as a child process, reads the references it prints and calls logout
// on them over CORBA, or checks how the process ends. The ORB is shared by the whole program and
// exists only between SetUp and TearDown of the environment below, so references can be made only
// inside tests. Logout turns each outcome into a value, which lets tests compare results, also
// across threads. Token files are declared before the server that reads them and therefore outlive
// it.
CORBA::ORB_var orb;

class OrbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int argc = 3;
    // The timeout is in milliseconds, so a call to a server that hangs fails after ten seconds
    // instead of blocking the test run.
    const char *argv[] = {"reference_server_test", "-ORBclientCallTimeOutPeriod", "10000"};
    orb = CORBA::ORB_init(argc, const_cast<char **>(argv));
  }
  void TearDown() override { orb->destroy(); }
};
// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment, so it is not deleted here.
[[maybe_unused]] const auto *const kOrbEnvironment =
    ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

using interop_support::hex;
typedef interop_support::Temp_File TempFile;

TempFile TokenFile(const std::vector<std::string> &tokens) {
  return TempFile(interop_support::token_lines(tokens));
}

// The length is set before the elements are written. The cast keeps an octet such as 0xff at 255
// even where char is signed.
zOLTsm::SecurityToken Token(const std::string &bytes) {
  zOLTsm::SecurityToken token;
  token.length(static_cast<CORBA::ULong>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) token[i] = static_cast<CORBA::Octet>(bytes[i]);
  return token;
}

// The server as a child process with pipes on its three standard streams.
class Server {
 public:
  explicit Server(std::vector<std::string> args) : child_(Command(std::move(args)), Piped()) {}

  // Reads the two labelled lines the server prints once it is ready.
  bool Start() {
    // Waiting for both lines also means waiting until the server is ready. If it ends early or
    // stays silent for ten seconds, the text is incomplete and the checks below return false.
    const std::string out = child_.ReadStdout(interop_support::Lines(2), kBound).text;
    const auto newline = out.find('\n');
    if (newline == std::string::npos) return false;
    const std::string first = out.substr(0, newline);
    const std::string second = out.substr(newline + 1, out.find('\n', newline + 1) - newline - 1);
    // rfind with position 0 tests for a prefix without searching the rest of the line.
    if (first.rfind("ior: IOR:", 0) != 0 || second.rfind("corbaloc: corbaloc:", 0) != 0) {
      return false;
    }
    // Cuts off the label: "ior: " is 5 characters long and "corbaloc: " is 10.
    ior_ = first.substr(5);
    corbaloc_ = second.substr(10);
    return true;
  }

  // The caller owns the returned reference and should put it in a _var. It is nil if the object is
  // not a SessionCommon.
  zOLTsm::SessionCommon_ptr Reference(const std::string &text) const {
    CORBA::Object_var obj = orb->string_to_object(text.c_str());
    return zOLTsm::SessionCommon::_narrow(obj);
  }
  zOLTsm::SessionCommon_ptr ByIor() const { return Reference(ior_); }
  const std::string &corbaloc() const { return corbaloc_; }

  void Signal(int signo) { child_.Signal(signo); }
  void CloseStdin() { child_.CloseStdin(); }

  // The exit status, or -1 if the server has not ended within ten seconds.
  int Wait() { return child_.Wait(kBound); }

  // All the server writes to either stream, for at most ten seconds.
  std::string Stdout() { return child_.ReadStdout(interop_support::ToEnd, kBound).text; }
  std::string Stderr() { return child_.ReadStderr(interop_support::ToEnd, kBound).text; }

 private:
  // One limit for start, output and exit, so a stuck server fails a test instead of hanging it.
  static constexpr std::chrono::seconds kBound{10};

  static std::vector<std::string> Command(std::vector<std::string> args) {
    args.insert(args.begin(), REFERENCE_SERVER);
    return args;
  }
  static interop_support::ChildOptions Piped() {
    interop_support::ChildOptions options;
    // A separate pipe lets tests require exactly one line of error text and an empty standard
    // output.
    options.stderr_to = interop_support::StderrTo::kPipe;
    return options;
  }

  interop_support::ChildProcess child_;
  std::string ior_, corbaloc_;
};

// kOther collects unexpected exceptions, so they show up as a failed comparison.
enum class Outcome { kReturns, kInvalidToken, kNoPermission, kOther };

struct Result {
  Outcome outcome;
  // Meaningful only with kInvalidToken. No test expects the default value, so a reason that was
  // not filled in cannot pass for a right one.
  zOLTsm::InvalidType reason = zOLTsm::BE_KICKOUT;
};

// The specific exceptions are caught before their common base, which would otherwise swallow them.
// Since CORBA exceptions do not escape, the function can also run in a thread, where an uncaught
// one would end the program.
Result Logout(zOLTsm::SessionCommon_ptr session, const std::string &bytes) {
  try {
    session->logout(Token(bytes));
    return {Outcome::kReturns};
  } catch (const zOLTsm::SM_INVALID_TOKEN &e) {
    return {Outcome::kInvalidToken, e.InType};
  } catch (const CORBA::NO_PERMISSION &e) {
    // A failing token has to raise precisely this minor code and completion status. Any other
    // NO_PERMISSION counts as kOther.
    const bool as_configured = e.minor() == 7 && e.completed() == CORBA::COMPLETED_YES;
    return {as_configured ? Outcome::kNoPermission : Outcome::kOther};
  } catch (const CORBA::Exception &) {
    return {Outcome::kOther};
  }
}

const std::string kAccepted = "\x01\x02\x03";
// The explicit length is needed because the text starts with a NUL, at which a plain conversion
// from a literal would stop.
const std::string kAlsoAccepted = std::string("\x00\xff\x10", 3);
const std::string kFailing = "fail";
// 1 << 20 is 1,048,576 octets, to show that a large token arrives whole.
const std::string kLarge(1 << 20, '\x5a');

struct LogoutCase {
  const char *what;
  std::string token;
  Outcome outcome;
};

TEST(ReferenceServer, AnswersEachTokenAsConfigured) {
  TempFile accepted = TokenFile({kAccepted, kAlsoAccepted, "", kLarge});
  TempFile failing = TokenFile({kFailing});
  Server server(
      {"--tokens", accepted.path(), "--fail-tokens", failing.path(), "--reason", "BE_DELETED"});
  ASSERT_TRUE(server.Start());
  zOLTsm::SessionCommon_var session = server.ByIor();
  ASSERT_FALSE(CORBA::is_nil(session));

  // The order matters. The first case uses up its token, so the same token is refused later, while
  // a failing token is not used up and fails the same way twice. The prefix case shows that a
  // token has to match in full.
  const LogoutCase cases[] = {
      {"listed token", kAccepted, Outcome::kReturns},
      {"listed token with NUL and 0xff octets", kAlsoAccepted, Outcome::kReturns},
      {"empty token, listed as an empty line", "", Outcome::kReturns},
      {"listed token of 1 MiB", kLarge, Outcome::kReturns},
      {"same token again: its session has ended", kAccepted, Outcome::kInvalidToken},
      {"prefix of a listed token", "\x01\x02", Outcome::kInvalidToken},
      {"unknown token", "nope", Outcome::kInvalidToken},
      {"failing token", kFailing, Outcome::kNoPermission},
      {"failing token again", kFailing, Outcome::kNoPermission},
  };
  for (const LogoutCase &c : cases) {
    const Result r = Logout(session, c.token);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    // Only SM_INVALID_TOKEN carries a reason.
    if (c.outcome == Outcome::kInvalidToken) {
      EXPECT_EQ(r.reason, zOLTsm::BE_DELETED) << c.what;
    }
  }
}

TEST(ReferenceServer, ReusableTokensAndDefaultReason) {
  TempFile accepted = TokenFile({kAccepted});
  // Without --reason the server answers unknown tokens with BE_UNKNOWN, as checked at the end of
  // this test.
  Server server({"--tokens", accepted.path(), "--reusable"});
  ASSERT_TRUE(server.Start());
  zOLTsm::SessionCommon_var session = server.ByIor();
  EXPECT_EQ(Logout(session, kAccepted).outcome, Outcome::kReturns);
  EXPECT_EQ(Logout(session, kAccepted).outcome, Outcome::kReturns);
  const Result r = Logout(session, "other");
  EXPECT_EQ(r.outcome, Outcome::kInvalidToken);
  EXPECT_EQ(r.reason, zOLTsm::BE_UNKNOWN);
}

TEST(ReferenceServer, CorbalocNamesTheSameObject) {
  TempFile accepted = TokenFile({kAccepted});
  Server server({"--tokens", accepted.path(), "--reason", "BE_OVER_CLIENTTYPE_LINK"});
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.corbaloc().rfind("corbaloc:iiop:1.2@127.0.0.1:", 0), 0u) << server.corbaloc();
  // Made from the URL alone, so this call does not depend on the printed IOR.
  zOLTsm::SessionCommon_var by_url = server.Reference(server.corbaloc());
  ASSERT_FALSE(CORBA::is_nil(by_url));
  EXPECT_EQ(Logout(by_url, kAccepted).outcome, Outcome::kReturns);
  // The session ended through one reference has ended for the other as well.
  zOLTsm::SessionCommon_var by_ior = server.ByIor();
  // The server keeps the state per token and not per reference, so the second logout is refused
  // although it comes through a different reference.
  const Result r = Logout(by_ior, kAccepted);
  EXPECT_EQ(r.outcome, Outcome::kInvalidToken);
  EXPECT_EQ(r.reason, zOLTsm::BE_OVER_CLIENTTYPE_LINK);
}

// Asked for both loopback addresses, the server is reachable over each; the
// corbaloc URL names both.
TEST(ReferenceServer, ListensOnIpv4AndIpv6Loopback) {
  {
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // The port is zero, so the system picks one and the bind fails only if the address itself
    // cannot be used. The test is then skipped.
    const bool v6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (probe >= 0) close(probe);
    if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
  }
  TempFile accepted = TokenFile({kAccepted, kAlsoAccepted});
  Server server({"--tokens", accepted.path(), "--host", "127.0.0.1", "--host", "::1"});
  ASSERT_TRUE(server.Start());
  const std::string url = server.corbaloc();
  const std::size_t comma = url.find(",iiop:1.2@[::1]:");
  ASSERT_NE(comma, std::string::npos) << url;
  // The URL has the form corbaloc:A,B/KEY. Cutting at the comma and appending the text from the
  // next slash gives corbaloc:A/KEY, and putting the scheme before the part after the comma gives
  // corbaloc:B/KEY. Each then tests one address with no fallback to the other.
  const std::string v4_only = url.substr(0, comma) + url.substr(url.find('/', comma));
  const std::string v6_only = "corbaloc:" + url.substr(comma + 1);
  // Each address gets its own token, because a logout uses a token up.
  const std::pair<std::string, std::string> cases[] = {{v4_only, kAccepted},
                                                       {v6_only, kAlsoAccepted}};
  for (const auto &c : cases) {
    zOLTsm::SessionCommon_var session = server.Reference(c.first);
    ASSERT_FALSE(CORBA::is_nil(session)) << c.first;
    EXPECT_EQ(Logout(session, c.second).outcome, Outcome::kReturns) << c.first;
  }
}

// A port that is taken: one line of the server's own, no omniORB log lines.
TEST(ReferenceServer, BusyPortIsOneLine) {
  Server first({});
  ASSERT_TRUE(first.Start());
  const std::string url = first.corbaloc();
  // Takes the digits between the last colon and the slash, so HOST:4711/KEY yields 4711. The
  // search for the slash starts after the nine characters of "corbaloc:", and the key must not
  // contain a colon.
  const std::string port = url.substr(url.rfind(':') + 1, url.find('/', 9) - url.rfind(':') - 1);
  Server second({"--port", port});
  // Status 1 marks a failure at run time, as opposed to 2 for bad arguments.
  EXPECT_EQ(second.Wait(), 1);
  const std::string err = second.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + port + ": Address already in use"),
            std::string::npos)
      << err;
}

// Sixteen clients at once, each ending its own session: every session ends
// exactly once.
TEST(ReferenceServer, ConcurrentLogoutsEndEachSessionOnce) {
  constexpr int kThreads = 16;
  std::vector<std::string> tokens;
  for (int i = 0; i < kThreads; ++i) tokens.push_back("session-" + std::to_string(i));
  TempFile accepted = TokenFile(tokens);
  Server server({"--tokens", accepted.path()});
  ASSERT_TRUE(server.Start());
  zOLTsm::SessionCommon_var session = server.ByIor();

  std::vector<Outcome> first(kThreads), second(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it while threads run. Each thread writes
    // only its own elements of the two vectors, and they are read after the joins, so no lock is
    // needed.
    threads.emplace_back([&, i] {
      first[i] = Logout(session, tokens[i]).outcome;
      // Each token is thus requested by two different threads. Thread 15 wraps round to token 0.
      // Of the 32 calls, the 16 that reach a live session must return and the others must be
      // refused.
      second[i] = Logout(session, tokens[(i + 1) % kThreads]).outcome;
    });
  }
  for (std::thread &t : threads) t.join();
  int returned = 0;
  for (int i = 0; i < kThreads; ++i) {
    returned += (first[i] == Outcome::kReturns) + (second[i] == Outcome::kReturns);
    EXPECT_NE(first[i], Outcome::kOther);
    EXPECT_NE(second[i], Outcome::kOther);
  }
  EXPECT_EQ(returned, kThreads);
}

TEST(ReferenceServer, StopsCleanly) {
  struct StopCase {
    const char *what;
    std::vector<std::string> args;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*stop)(Server &);
  };
  const StopCase cases[] = {
      {"SIGTERM", {}, [](Server &s) { s.Signal(SIGTERM); }},
      {"SIGINT", {}, [](Server &s) { s.Signal(SIGINT); }},
      {"end of standard input", {"--exit-on-eof"}, [](Server &s) { s.CloseStdin(); }},
  };
  for (const StopCase &c : cases) {
    Server server(c.args);
    // Waiting for the references ensures that the server is up before it is told to stop.
    ASSERT_TRUE(server.Start()) << c.what;
    c.stop(server);
    EXPECT_EQ(server.Wait(), 0) << c.what;
  }
}

TEST(ReferenceServer, RefusesBadArgumentsInOneLine) {
  const std::string secret = "c0ffee";
  // Seven hex digits leave the last octet half written, and zz in the next file is not hex at all.
  // Both contain the secret, so an error message that quoted the line would be noticed.
  TempFile odd(secret + "1\n");
  TempFile not_hex(secret + "zz\n");
  // 65536 is one more than the highest port number. The two hosts are not loopback addresses, and
  // the -ORB options are refused whether or not their value is given.
  const std::vector<std::string> cases[] = {
      {"--bogus"},
      {"--tokens"},
      {"--tokens", "/nonexistent/tokens"},
      {"--tokens", odd.path()},
      {"--fail-tokens", not_hex.path()},
      {"--reason", "BE_NOTHING"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--host", "192.0.2.1"},
      {"--host", "::2"},
      {"-ORBtraceLevel", "25"},
      {"-ORBendPoint", "giop:tcp:0.0.0.0:0"},
      {"-ORBtraceLevel"},
      {"--reusable=yes"},
  };
  for (const auto &args : cases) {
    Server server(args);
    // Start is not called, because the server has to end by itself without printing a reference.
    EXPECT_EQ(server.Wait(), 2) << args[0];
    const std::string err = server.Stderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
    EXPECT_EQ(server.Stdout(), "") << args[0];
  }
}

}  // namespace
