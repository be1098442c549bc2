// The ORB's log: what each level says, the prefix of each verbosity, the log
// file, and never a request or reply body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "broker/orb.h"
#include "support/fake_server.h"
#include "support/scripted_calls.h"

namespace {

using namespace scripted;

// Each test logs to one file whose name carries the process id, so test processes running side by
// side do not write into each other's log. The file is removed between runs within a test and
// again at teardown.
class Log : public Orb_Fixture {
 protected:
  void TearDown() override {
    // The base fixture is torn down before the file goes, so whatever it still has to shut down
    // has finished with the log.
    Orb_Fixture::TearDown();
    std::remove(path_.c_str());
  }

  // Runs one echo call of a marker string on an ORB logging at level with
  // verbosity, destroys the ORB and returns the log's lines.
  std::vector<std::string> run(int level, int verbosity) {
    fake::Server server(fake::serve(standard));
    // One test calls run several times on the same path. Without this removal, lines from an
    // earlier level could satisfy or break the checks of the next.
    std::remove(path_.c_str());
    CORBA::ORB_ptr orb = make_orb({"-ORBDebugLevel", std::to_string(level), "-ORBVerboseLogging",
                                   std::to_string(verbosity), "-ORBLogFile", path_});
    // The marker travels in both the request and the reply, so a leak of either body would show in
    // the log.
    EXPECT_EQ(echo(ref(server.ior(), orb), marker), marker);
    // References are let go while their ORB still exists, then the ORB is destroyed and the
    // fixture's entry for it dropped. The file is read only afterwards, because the closing and
    // "destroyed" lines are written during destroy.
    refs_.clear();
    orb->destroy();
    orbs_.pop_back();
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  const char *marker = "body-that-must-not-be-logged";
  std::string path_ = "/tmp/broker-log-test-" + std::to_string(::getpid());
};

bool any_has(const std::vector<std::string> &lines, const std::string &part) {
  for (const std::string &l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(Log, LevelsSayMoreAndNeverTheBody) {
  struct Case {
    int level;
    std::vector<std::string> present, absent;
  };
  // Each row names text that has to appear at its level and text that must not appear yet. For
  // example "request " is absent at level 1 and present at level 2, while "reply 1 from" waits for
  // level 3.
  const Case cases[] = {
      {0, {}, {"initialised"}},
      {1,
       {"initialised", "connected to 127.0.0.1:", "closed (orderly: the ORB is destroyed)",
        "destroyed"},
       {"request ", "failed"}},
      {2, {"request 1 'echo' to 127.0.0.1:", "reply 1 'echo': NO_EXCEPTION"}, {"reply 1 from"}},
      {3, {"reply 1 from 127.0.0.1:"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    const std::vector<std::string> lines = run(c.level, 0);
    if (c.level == 0) {
      EXPECT_TRUE(lines.empty());
    }
    for (const std::string &p : c.present) EXPECT_TRUE(any_has(lines, p)) << p;
    for (const std::string &p : c.absent) EXPECT_FALSE(any_has(lines, p)) << p;
    // This holds at level 3 too, the most talkative level tried here.
    EXPECT_FALSE(any_has(lines, marker));
  }
}

TEST_F(Log, EveryLineHasTimeProcessThreadAndOrbId) {
  const std::string pid = std::to_string(::getpid());
  // Verbosity 0 gives the time alone, 1 adds the date and the debug level, and 2 puts two more
  // words before "broker[". The run is at level 2, so the level shown may be 1 or 2 depending on
  // the line. The raw strings are cut around the pid, so a line from another process would not
  // match.
  const std::pair<int, std::string> cases[] = {
      {0, R"(^\d\d:\d\d:\d\d\.\d{6} broker\[)" + pid + R"(:\d+\] orb invocation-\d+: \S)"},
      {1, R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} broker\[)" + pid +
              R"(:\d+\] orb invocation-\d+ debug [12]: \S)"},
      {2, R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} \S+ \S+ broker\[)" + pid +
              R"(:\d+\] orb invocation-\d+ debug [12]: \S)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    const std::vector<std::string> lines = run(2, c.first);
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(lines.empty());
    const std::regex form(c.second);
    for (const std::string &l : lines) EXPECT_TRUE(std::regex_search(l, form)) << l;
  }
}

// A reference comes from the server: the host it names cannot start a line
// of its own that reads like one of the ORB's.
TEST_F(Log, NamesFromReferencesStayOnTheirLine) {
  std::remove(path_.c_str());
  CORBA::ORB_ptr orb = make_orb({"-ORBDebugLevel", "1", "-ORBLogFile", path_});
  const std::string forged = "00:00:00.000000 broker[1:1] orb forged: connected";
  // The host holds a line feed before the forged text and a carriage return after it. Resolving it
  // fails, which is what brings the name into the log.
  CORBA::Object_ptr obj =
      ref(fake::make_ior("no.such.host\n" + forged + "\r", 1, 2, nullptr, "k", "IDL:Test/Echo:1.0"),
          orb);
  EXPECT_THROW(add_one(obj, 1), CORBA::TRANSIENT);
  // The ORB has not been destroyed yet, so the message must reach the file as it is logged,
  // without waiting for shutdown.
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  // Both control characters come out as "?", which keeps the whole name within a single line.
  EXPECT_NE(text.str().find("cannot resolve host no.such.host?" + forged + "?"), std::string::npos)
      << text.str();
  EXPECT_EQ(text.str().find("\n" + forged), std::string::npos) << text.str();
}

TEST_F(Log, AnUnwritableLogFileIsABadOption) {
  try {
    make_orb({"-ORBLogFile", "/nonexistent/dir/log"});
    // Without this line the test would pass if the ORB accepted the path, since the checks stand
    // in the handler.
    ADD_FAILURE() << "accepted";
  } catch (const CORBA::BAD_PARAM &e) {
    EXPECT_NE(std::string(e._tao_cause()).find("cannot open log file /nonexistent/dir/log"),
              std::string::npos)
        << e._tao_cause();
  }
}

}  // namespace
