// sm-logout against the reference server: exit status and message of every
// outcome, and never a trace of the token.
#include <gtest/gtest.h>

#include <memory>

#include "reference_server.h"

using session_peer::Octets;
using session_peer::Reference_Server;

using session_peer::Server_Options;
using session_peer::Temp_File;

namespace {

const Octets accepted = {0xde, 0xad, 0xbe, 0xef, 0x01};
const Octets rejected = {0x0b, 0xad, 0xc0, 0xde};
const Octets failing = {0xfa, 0x11};

std::string raw(const Octets &o) { return std::string(o.begin(), o.end()); }

session_peer::Run logout(const std::vector<std::string> &args,
                         const std::string &stdin_path = "/dev/null") {
  std::vector<std::string> all = {SM_LOGOUT};
  all.insert(all.end(), args.begin(), args.end());
  return session_peer::run(all, stdin_path);
}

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
    server_.reset(new Reference_Server(REFERENCE_SERVER, o));
  }
  std::unique_ptr<Reference_Server> server_;
};

TEST_F(Sm_Logout, EveryOutcomeHasItsStatusAndOneLine) {
  const Temp_File accepted_raw(raw(accepted));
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
  };
  for (const Case &c : cases) {
    const session_peer::Run r = logout(c.args, c.stdin_path);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(lines(r.output), 1) << c.what << ": " << r.output;
    for (const Octets &t : {accepted, rejected, failing}) {
      EXPECT_EQ(r.output.find(session_peer::hex(t)), std::string::npos) << c.what;
      EXPECT_EQ(r.output.find(raw(t)), std::string::npos) << c.what;
    }
  }
}

TEST_F(Sm_Logout, ServerDownIsACorbaFailure) {
  const std::string ior = server_->ior();
  server_->stop();
  const Temp_File token(raw(accepted));
  const session_peer::Run r = logout({"--token-file", token.path(), ior});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("CORBA::TRANSIENT"), std::string::npos) << r.output;
  EXPECT_EQ(lines(r.output), 1);
}

TEST_F(Sm_Logout, HelpExplainsTheExitStatus) {
  const session_peer::Run r = logout({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("usage: sm-logout"), std::string::npos);
  EXPECT_NE(r.output.find("SM_INVALID_TOKEN"), std::string::npos);
  EXPECT_NE(r.output.find("corbaname:"), std::string::npos);
}

}  // namespace
