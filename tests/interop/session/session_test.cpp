// SessionCommon::logout over IIOP against the reference server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "reference_server.h"
#include "session/logout_table.h"
#include "zOLTsm/SMCommon.h"

using session_peer::Octets;
using session_peer::Reference_Server;
using session_peer::Server_Options;

namespace {

// Exercises logout from many sides on one ORB shared by the whole process: the global environment
// creates it before the first test and destroys it after the last, so narrow works only inside a
// test body. A test starts a server of its own with token lists, turns a reference it printed into
// a proxy, and judges the server by a plain return or by the exception. Tokens come from a fixed
// formula, so the list given to the server and the later call agree without sharing data.
CORBA::ORB_ptr orb = nullptr;

// Every call of the suite is bounded in time.
class Orb_Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char *args[] = {"interop_session", "-ORBConnectTimeout", "5000", "-ORBRoundtripTimeout",
                          "20000"};
    // Program name plus two options with a value each: 1 + 2 * 2 = 5. ORB_init takes the count by
    // reference, hence a variable.
    int argc = 5;
    orb = CORBA::ORB_init(argc, const_cast<char **>(args));
  }
  void TearDown() override {
    // A _ptr does not release itself, and destroy needs the reference still alive, so release
    // comes last.
    orb->destroy();
    CORBA::release(orb);
  }
};
// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new Orb_Environment);

Octets octets(std::size_t n, unsigned variant) {
  Octets t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<unsigned char>((i * 131 + variant) >> 3);
  return t;
}

zOLTsm::SecurityToken token_of(const Octets &o) {
  zOLTsm::SecurityToken t(static_cast<CORBA::ULong>(o.size()));
  // The constructor argument sets only the maximum; without length() the sequence would stay
  // empty.
  t.length(static_cast<CORBA::ULong>(o.size()));
  if (!o.empty()) std::copy(o.begin(), o.end(), t.get_buffer());
  return t;
}

// The caller owns the result and must keep it in a _var.
zOLTsm::SessionCommon_ptr narrow(const std::string &reference) {
  CORBA::Object_var obj = orb->string_to_object(reference.c_str());
  return zOLTsm::SessionCommon::_narrow(obj.in());
}

// The shift drops three bits, so neighbouring variants share most octets: at i = 2, variant 1
// gives 263 >> 3 = 32 and variant 2 gives 264 >> 3 = 33; variants 2 and 3 first part at i = 7,
// with 114 and 115.
const Octets accepted = octets(16, 1);
const Octets rejected = octets(16, 2);
const Octets failing = octets(16, 3);

class Session_Test : public ::testing::Test {
 protected:
  Server_Options options() {
    Server_Options o;
    // The token called rejected is in neither list, which is what makes the server refuse it.
    o.accepted = {accepted, Octets(), octets(1 << 20, 4)};
    o.failing = {failing};
    o.reason = "BE_OVER_MAXLINK";
    return o;
  }
};

TEST_F(Session_Test, AcceptedTokenEndsTheSessionOnce) {
  Reference_Server server(REFERENCE_SERVER, options());
  zOLTsm::SessionCommon_var session = narrow(server.ior());
  ASSERT_FALSE(CORBA::is_nil(session.in()));
  session->logout(token_of(accepted));
  // The session has ended: the same token is now unknown.
  EXPECT_THROW(session->logout(token_of(accepted)), zOLTsm::SM_INVALID_TOKEN);
}

TEST_F(Session_Test, RejectedTokenCarriesTheServersReason) {
  Reference_Server server(REFERENCE_SERVER, options());
  zOLTsm::SessionCommon_var session = narrow(server.corbaloc());
  ASSERT_FALSE(CORBA::is_nil(session.in()));
  try {
    session->logout(token_of(rejected));
    // Reached only when nothing was thrown; an exception of another type leaves the test and fails
    // it too.
    FAIL() << "logout returned";
  } catch (const zOLTsm::SM_INVALID_TOKEN &e) {
    EXPECT_EQ(e.InType, zOLTsm::BE_OVER_MAXLINK);
    EXPECT_STREQ(e._rep_id(), "IDL:zOLTsm/SM_INVALID_TOKEN:1.0");
  }
}

// The server accepts a token only if every octet arrived as sent.
TEST_F(Session_Test, EmptyAndLargeTokensCrossIntact) {
  Reference_Server server(REFERENCE_SERVER, options());
  zOLTsm::SessionCommon_var session = narrow(server.ior());
  session->logout(token_of(Octets()));
  session->logout(token_of(octets(1 << 20, 4)));
  Octets almost = octets(1 << 20, 4);
  // Flips one bit of the last octet, so the length stays 1048576 and only the very end differs.
  almost.back() ^= 1;
  EXPECT_THROW(session->logout(token_of(almost)), zOLTsm::SM_INVALID_TOKEN);
}

TEST_F(Session_Test, SystemExceptionOfTheServerPassesThrough) {
  Reference_Server server(REFERENCE_SERVER, options());
  zOLTsm::SessionCommon_var session = narrow(server.ior());
  try {
    session->logout(token_of(failing));
    FAIL() << "logout returned";
  } catch (const CORBA::NO_PERMISSION &e) {
    EXPECT_EQ(e.minor(), 7u);
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_YES);
  }
}

TEST_F(Session_Test, SixteenThreadsEndTheirSessions) {
  const int threads = 16, per_thread = 50;
  Server_Options o;
  for (int i = 0; i < threads * per_thread; ++i) o.accepted.push_back(octets(24, 1000 + i));
  Reference_Server server(REFERENCE_SERVER, o);
  zOLTsm::SessionCommon_var session = narrow(server.ior());
  std::atomic<int> ended{0}, rejected_again{0}, failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        // The same numbering as in the list: t = 2, i = 3 gives variant 1103. The 800 variants
        // give distinct tokens, so no thread ends another's session.
        const zOLTsm::SecurityToken token = token_of(octets(24, 1000 + t * per_thread + i));
        try {
          session->logout(token);
          ++ended;
          // Must throw. Had the first call thrown instead, ended would fall short; if this one
          // returns, rejected_again does.
          session->logout(token);
        } catch (const zOLTsm::SM_INVALID_TOKEN &) {
          ++rejected_again;
        } catch (const CORBA::Exception &) {
          // An exception leaving a thread function would terminate the whole test process.
          ++failures;
        }
      }
    });
  }
  for (std::thread &t : pool) t.join();
  EXPECT_EQ(ended.load(), threads * per_thread);
  EXPECT_EQ(rejected_again.load(), threads * per_thread);
  EXPECT_EQ(failures.load(), 0);
}

// The two ids SessionCommon knows are answered without the server; any other
// is the server's question. A corbaloc reference carries no type, so its
// narrowing asks the server.
TEST_F(Session_Test, NarrowIsAnsweredLocallyForItsOwnIds) {
  Reference_Server server(REFERENCE_SERVER, options());
  zOLTsm::SessionCommon_var session = narrow(server.ior());
  CORBA::Object_var untyped = orb->string_to_object(server.corbaloc().c_str());
  zOLTsm::SessionCommon_var from_corbaloc = zOLTsm::SessionCommon::_narrow(untyped.in());
  EXPECT_FALSE(CORBA::is_nil(from_corbaloc.in()));
  EXPECT_FALSE(session->_is_a("IDL:zOLTsm/Other:1.0"));

  server.stop();
  EXPECT_TRUE(session->_is_a("IDL:zOLTsm/SessionCommon:1.0"));
  EXPECT_TRUE(session->_is_a("IDL:omg.org/CORBA/Object:1.0"));
  EXPECT_THROW(session->_is_a("IDL:zOLTsm/Other:1.0"), CORBA::SystemException);
  // Stands outside the expectation because parsing the reference must still work with the server
  // down; only narrowing may throw.
  CORBA::Object_var again = orb->string_to_object(server.corbaloc().c_str());
  EXPECT_THROW(zOLTsm::SessionCommon::_narrow(again.in()), CORBA::SystemException);
}

// The exception table is filled by the first logout that reaches the
// invocation, whatever its outcome. Each test runs in a process of its own.
TEST_F(Session_Test, ExceptionTableFillsOnFirstLogout) {
  EXPECT_EQ(zOLTsm::detail::logout_exception_typecode(), nullptr);
  Reference_Server server(REFERENCE_SERVER, options());
  zOLTsm::SessionCommon_var session = narrow(server.ior());
  // Still null here: narrowing alone does not fill the table.
  EXPECT_EQ(zOLTsm::detail::logout_exception_typecode(), nullptr);
  EXPECT_THROW(session->logout(token_of(rejected)), zOLTsm::SM_INVALID_TOKEN);
  EXPECT_EQ(zOLTsm::detail::logout_exception_typecode(), zOLTsm::_tc_SM_INVALID_TOKEN);
}

}  // namespace
