// IIOP over TLS against omniORB's SSL transport: the reference server's
// logout and the echo peer, mutual TLS, certificates the client refuses, a
// server that dies mid-call, and what a relay on the path sees of a token.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../giop/echo_stub.h"
#include "../giop/peer.h"
#include "../giop/relay.h"
#include "../session/reference_server.h"
#include "../support/child_process.h"
#include "iiop/ior.h"
#include "iiop/profile.h"
#include "zOLTsm/SMCommon.h"

namespace {

using session_peer::Octets;
using session_peer::Reference_Server;
using session_peer::Server_Options;

// The certificates of the suite, made when it starts and removed at its end.
std::string certs;
std::string cert(const std::string &name) { return certs + "/" + name; }

class Certificates : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/tls_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    certs = dir;
    const session_peer::Run made = session_peer::run({TLS_MAKE_CERTS, certs}, "/dev/null");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  void TearDown() override { std::filesystem::remove_all(certs); }
};
const auto *const environment = ::testing::AddGlobalTestEnvironment(new Certificates);

// A client ORB of its own with the given options; every call is bounded.
class Client {
 public:
  explicit Client(std::vector<std::string> args) {
    static std::atomic<int> count{0};
    args.insert(args.begin(),
                {"tls_test", "-ORBConnectTimeout", "5000", "-ORBRoundtripTimeout", "30000"});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    orb_ = CORBA::ORB_init(argc, argv.data(), ("tls" + std::to_string(++count)).c_str());
  }
  ~Client() {
    orb_->destroy();
    CORBA::release(orb_);
  }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  zOLTsm::SessionCommon_ptr session(const std::string &reference) const {
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return zOLTsm::SessionCommon::_narrow(obj.in());
  }
  zOLTsm::SessionCommon_ptr unchecked(const std::string &reference) const {
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return zOLTsm::SessionCommon::_unchecked_narrow(obj.in());
  }
  interop::Echo echo(const std::string &reference) const {
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return interop::Echo(obj.in());
  }

 private:
  CORBA::ORB_ptr orb_;
};

std::vector<std::string> trusting(std::vector<std::string> more = {}) {
  more.insert(more.begin(), {"-ORBSSLCAFile", cert("ca.pem")});
  return more;
}
std::vector<std::string> with_client_cert() {
  return trusting({"-ORBSSLCertFile", cert("client.pem"), "-ORBSSLKeyFile", cert("client.key"),
                   "-ORBSSLKeyPasswordFile", cert("client.pass")});
}

Octets token(unsigned char variant) {
  Octets t(24);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(0xa0 + variant + i);
  return t;
}
zOLTsm::SecurityToken token_of(const Octets &o) {
  zOLTsm::SecurityToken t(static_cast<CORBA::ULong>(o.size()));
  t.length(static_cast<CORBA::ULong>(o.size()));
  std::copy(o.begin(), o.end(), t.get_buffer());
  return t;
}

// The reference server over TLS only, with the server certificate name.
Server_Options tls_server(const std::vector<Octets> &accepted, const std::string &name = "server",
                          std::vector<std::string> more = {}) {
  Server_Options o;
  o.accepted = accepted;
  o.more = {"--tls-only", "--tls-cert", cert(name + ".pem"), "--tls-key", cert(name + ".key")};
  o.more.insert(o.more.end(), more.begin(), more.end());
  return o;
}

// The port of a corbaloc URL "corbaloc:PROTOCOL:1.2@HOST:PORT/KEY".
unsigned short port_of(const std::string &corbaloc) {
  const std::size_t slash = corbaloc.rfind('/');
  return static_cast<unsigned short>(std::atoi(corbaloc.c_str() + corbaloc.rfind(':', slash) + 1));
}
std::string through(const interop::Giop_Relay &relay, const char *protocol, const char *key) {
  return std::string("corbaloc:") + protocol + ":1.2@127.0.0.1:" + std::to_string(relay.port()) +
         "/" + key;
}

// The TLS records in bytes a client sent: true when they hold its hello and
// at most alerts, that is no Finished and no request.
bool hello_and_alerts_only(const std::vector<unsigned char> &bytes) {
  for (std::size_t at = 0; at + 5 <= bytes.size();) {
    const unsigned type = bytes[at];
    const std::size_t length = static_cast<std::size_t>(bytes[at + 3]) << 8 | bytes[at + 4];
    const bool handshake_or_alert = type == 20 || type == 21 || type == 22;
    // An alert sealed with the handshake keys: 2 octets, its type, a 16-octet tag.
    if (!handshake_or_alert && !(type == 23 && length <= 19)) return false;
    at += 5 + length;
  }
  return true;
}

TEST(TlsSession, LogoutAcceptedOnceThenRejected) {
  Reference_Server server(REFERENCE_SERVER, tls_server({token(1), token(2)}));
  Client client(trusting());
  for (const std::string &reference : {server.ior(), server.corbaloc()}) {
    SCOPED_TRACE(reference.substr(0, 20));
    zOLTsm::SessionCommon_var session = client.session(reference);
    ASSERT_FALSE(CORBA::is_nil(session.in()));
    const Octets t = reference == server.ior() ? token(1) : token(2);
    session->logout(token_of(t));
    EXPECT_THROW(session->logout(token_of(t)), zOLTsm::SM_INVALID_TOKEN);
  }
}

// Each refusal comes before the server sees a request: where a client can
// reach the server otherwise, the token is still valid afterwards.
TEST(TlsSession, RefusalsHappenBeforeAnyRequest) {
  struct Case {
    const char *what;
    Server_Options server;
    std::vector<std::string> client;
    const char *exception;
    const char *cause;
    bool hello_only;                 // the client sent no more than its hello and an alert
    std::vector<std::string> proof;  // a client that then logs out with the token
  } cases[] = {
      {"unknown CA",
       tls_server({token(3)}, "other-ca-server"),
       trusting(),
       "TRANSIENT",
       "unknown CA",
       true,
       {"-ORBSSLCAFile", cert("other-ca.pem")}},
      {"expired", tls_server({token(3)}, "expired"), trusting(), "TRANSIENT", "expired", true, {}},
      {"key for encryption only",
       tls_server({token(3)}, "encipher-only"),
       trusting(),
       "TRANSIENT",
       "key usage",
       true,
       {}},
      {"certificate for clients",
       tls_server({token(3)}, "client-usage"),
       trusting(),
       "TRANSIENT",
       "purpose",
       true,
       {}},
      {"host mismatch", tls_server({token(3)}, "other-host"), trusting(), "TRANSIENT",
       "host mismatch", true, trusting({"-ORBSSLVerifyHost", "0"})},
      {"no TLS configured in the client",
       tls_server({token(3)}),
       {},
       "TRANSIENT",
       "unknown CA",
       true,
       trusting()},
      {"mutual TLS without a client certificate",
       tls_server({token(3)}, "server", {"--tls-ca", cert("ca.pem"), "--tls-require-client-cert"}),
       trusting(), "TRANSIENT", "certificate required", false, with_client_cert()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reference_Server server(REFERENCE_SERVER, c.server);
    interop::Giop_Relay relay(port_of(server.corbaloc()));
    const std::string reference = through(relay, "ssliop", "SessionCommon");
    {
      Client client(c.client);
      zOLTsm::SessionCommon_var session = client.unchecked(reference);
      try {
        session->logout(token_of(token(3)));
        ADD_FAILURE() << "accepted";
      } catch (const CORBA::SystemException &e) {
        EXPECT_STREQ(e._name(), c.exception);
        EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
        EXPECT_NE(std::string(e._tao_cause()).find(c.cause), std::string::npos) << e._tao_cause();
        std::printf("[ refusal  ] %-40s %s: %s\n", c.what, e._name(), e._tao_cause());
      }
    }
    if (c.hello_only) {
      EXPECT_TRUE(hello_and_alerts_only(relay.wire(false)));
    }
    if (!c.proof.empty()) {
      Client client(c.proof);
      zOLTsm::SessionCommon_var session = client.unchecked(reference);
      EXPECT_NO_THROW(session->logout(token_of(token(3))));
    }
  }
}

// A key that may only encrypt vouches for a server where the key exchange
// encrypts with it (TLS 1.2 RSA key transport), never where the server must
// sign. openssl s_server offers the key exchange that omniORB cannot be made to.
TEST(TlsSession, KeyUsageMustAllowTheKeyExchange) {
  struct Case {
    const char *what;
    std::vector<std::string> server;
    bool accepted;
  } cases[] = {
      {"RSA key transport", {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, true},
      {"ECDHE, signed by the server", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, false},
      {"TLS 1.3", {"-tls1_3"}, false},
  };
  // s_server says "ACCEPT host:port" once it listens.
  const auto listening = [](const std::string &text) {
    const std::size_t at = text.find("ACCEPT");
    return at != std::string::npos && text.find('\n', at) != std::string::npos;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"/usr/bin/openssl",
                                     "s_server",
                                     "-accept",
                                     "127.0.0.1:0",
                                     "-cert",
                                     cert("encipher-only.pem"),
                                     "-key",
                                     cert("encipher-only.key")};
    args.insert(args.end(), c.server.begin(), c.server.end());
    interop_support::ChildProcess server(args);
    const std::string out = server.ReadStdout(listening, std::chrono::seconds(10)).text;
    const std::size_t accept = out.find("ACCEPT 127.0.0.1:");
    ASSERT_NE(accept, std::string::npos) << out;
    const std::string reference =
        "corbaloc:ssliop:1.2@127.0.0.1:" + std::to_string(std::atoi(out.c_str() + accept + 17)) +
        "/SessionCommon";
    Client client(trusting({"-ORBRoundtripTimeout", "1000"}));
    zOLTsm::SessionCommon_var session = client.unchecked(reference);
    try {
      // s_server answers no request: a call that gets past the handshake fails later.
      session->logout(token_of(token(9)));
      ADD_FAILURE() << "answered";
    } catch (const CORBA::SystemException &e) {
      const bool refused = std::string(e._tao_cause()).find("key usage") != std::string::npos;
      EXPECT_EQ(refused, !c.accepted) << e._info().c_str();
    }
  }
}

// omniORB names each TLS endpoint of a server in the security mechanism list;
// with the TLS port of the profile's own host closed, the call takes the
// next TLS endpoint, never the plain one.
TEST(TlsSession, FurtherTlsEndpointsOfTheReferenceAreTried) {
  namespace d = broker::detail;
  Server_Options options = tls_server({token(5)});
  options.more.insert(options.more.end(), {"--host", "127.0.0.1", "--host", "::1"});
  options.more.erase(std::find(options.more.begin(), options.more.end(), "--tls-only"));
  Reference_Server server(REFERENCE_SERVER, options);
  IOP::IOR ior;
  ASSERT_TRUE(d::string_to_ior(server.ior().c_str(), ior));
  d::IIOP_Profile p;
  ASSERT_TRUE(d::decode_iiop_profile(ior.profiles.at(0).profile_data, p));
  ASSERT_EQ(p.tls_addresses.size(), 2u);
  EXPECT_EQ(p.tls_addresses[1].host, "::1");

  unsigned short closed = 0;  // a port nothing listens on any more
  {
    interop::Giop_Relay gone(1);
    closed = gone.port();
  }
  for (d::Tagged_Component &c : p.components)
    if (c.tag == d::kTagSslSecTrans)
      d::encode_ssl_component({p.ssl.target_supports, p.ssl.target_requires, closed}, c.data);
  ASSERT_TRUE(d::encode_iiop_profile(p, ior.profiles[0].profile_data));
  Client client(trusting());
  zOLTsm::SessionCommon_var session = client.session(d::ior_to_string(ior));
  session->logout(token_of(token(5)));
  EXPECT_THROW(session->logout(token_of(token(5))), zOLTsm::SM_INVALID_TOKEN);
}

TEST(TlsSession, ClientThatRequiresTlsNeverCallsAPlainReference) {
  Server_Options plain;
  plain.accepted = {token(4)};
  Reference_Server server(REFERENCE_SERVER, plain);
  interop::Giop_Relay relay(port_of(server.corbaloc()));
  const std::string reference = through(relay, "iiop", "SessionCommon");
  Client client(trusting({"-ORBSSLRequire", "1"}));
  try {
    zOLTsm::SessionCommon_var session = client.unchecked(reference);
    session->logout(token_of(token(4)));
    ADD_FAILURE() << "accepted";
  } catch (const CORBA::NO_PERMISSION &e) {
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    std::printf("[ refusal  ] %-40s %s: %s\n", "client requires TLS, plain reference", e._name(),
                e._tao_cause());
  }
  EXPECT_EQ(relay.accepted(), 0u);
}

// A relay on the path sees the whole conversation: over TLS neither the
// token nor any GIOP header shows; over plain IIOP (the control) both do.
TEST(TlsWire, TheTokenNeverCrossesTheWireInTheClear) {
  const Octets secret = token(5);
  auto occurrences = [](const std::vector<unsigned char> &wire, const Octets &what) {
    std::size_t n = 0;
    for (auto at = wire.begin();
         (at = std::search(at, wire.end(), what.begin(), what.end())) != wire.end(); ++at)
      ++n;
    return n;
  };
  const Octets giop = {'G', 'I', 'O', 'P'};
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    Server_Options options = tls ? tls_server({secret}) : Server_Options();
    if (!tls) options.accepted = {secret};
    Reference_Server server(REFERENCE_SERVER, options);
    interop::Giop_Relay relay(port_of(server.corbaloc()));
    Client client(trusting());
    zOLTsm::SessionCommon_var session =
        client.unchecked(through(relay, tls ? "ssliop" : "iiop", "SessionCommon"));
    session->logout(token_of(secret));
    const std::vector<unsigned char> up = relay.wire(false), down = relay.wire(true);
    std::printf(
        "[ wire     ] %-5s client->server %zu bytes, token seen %zu times, GIOP %zu; "
        "server->client %zu bytes, GIOP %zu\n",
        tls ? "TLS" : "plain", up.size(), occurrences(up, secret), occurrences(up, giop),
        down.size(), occurrences(down, giop));
    EXPECT_EQ(occurrences(up, secret), tls ? 0u : 1u);
    EXPECT_EQ(occurrences(up, giop) == 0, tls);
    EXPECT_EQ(occurrences(down, giop) == 0, tls);
  }
}

// sm-logout hands the TLS options to its ORB; a refusal names its reason,
// and nothing of the token is printed either way.
TEST(TlsSmLogout, PassesTheTlsOptionsOn) {
  const Octets t = token(6);
  Reference_Server server(REFERENCE_SERVER, tls_server({t}));
  interop_support::Temp_File hex(interop_support::hex(t));
  struct Case {
    const char *ca;
    int status;
    const char *says;
  } cases[] = {
      {"other-ca.pem", 1, "TRANSIENT (minor 0x0, COMPLETED_NO): TLS handshake with 127.0.0.1:"},
      {"ca.pem", 0, "session ended"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ca);
    const session_peer::Run r = session_peer::run({SM_LOGOUT, "--hex", "--token-file", hex.path(),
                                                   "-ORBSSLCAFile", cert(c.ca), server.corbaloc()},
                                                  "/dev/null");
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(interop_support::hex(t)), std::string::npos);
  }
}

// The echo peer over TLS only, on port (0: any free one).
std::vector<std::string> tls_peer(unsigned short port = 0) {
  return {"-ORBendPoint", "giop:ssl:127.0.0.1:" + std::to_string(port),
          "--tls-cert",   cert("server.pem"),
          "--tls-key",    cert("server.key")};
}

TEST(TlsEcho, FourMebibyteReplyInFragments) {
  interop::Peer peer(tls_peer());
  ASSERT_EQ(peer.error(), "");
  Client client(trusting());
  interop::Echo echo = client.echo(peer.ref("echo"));
  interop::Octets big;
  big.data.resize(4u << 20);
  for (std::size_t i = 0; i < big.data.size(); ++i) big.data[i] = static_cast<CORBA::Octet>(i * 7);
  std::unique_ptr<interop::Octets> back = echo.echo_octets(big);
  EXPECT_TRUE(back->data == big.data);
}

// The TLS port a reference's first profile offers.
unsigned short tls_port_of(const std::string &ior) {
  IOP::IOR parsed;
  if (!broker::detail::string_to_ior(ior.c_str(), parsed)) return 0;
  for (const IOP::TaggedProfile &p : parsed.profiles) {
    broker::detail::IIOP_Profile body;
    if (p.tag == IOP::TAG_INTERNET_IOP && broker::detail::decode_iiop_profile(p.profile_data, body))
      return body.has_ssl ? body.ssl.port : 0;
  }
  return 0;
}

TEST(TlsEcho, SixteenThreadsShareOneConnection) {
  interop::Peer peer(tls_peer());
  ASSERT_EQ(peer.error(), "");
  interop::Giop_Relay relay(tls_port_of(peer.ref("echo")));
  Client client(trusting({"-ORBConnectionsPerEndpoint", "1"}));
  interop::Echo echo = client.echo(through(relay, "ssliop", "Echo"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      for (CORBA::Long i = 0; i < 1000; ++i) {
        const CORBA::Long a = t * 100000 + i;
        CORBA::Long out = 0;
        try {
          if (echo.echo_basic<CORBA::Long>("echo_long", a, -a, out) != a || out != -a) ++wrong;
        } catch (const CORBA::Exception &) {
          ++wrong;
        }
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(relay.accepted(), 1u);
}

// The port of a socket bound to 127.0.0.1 and closed again: free for a while.
unsigned short free_port() {
  interop::Giop_Relay probe(1);
  return probe.port();
}

TEST(TlsEcho, ServerKilledMidCallThenTheNextCallReconnects) {
  const unsigned short port = free_port();
  std::unique_ptr<interop::Peer> peer(new interop::Peer(tls_peer(port)));
  ASSERT_EQ(peer->error(), "");
  Client client(trusting());
  interop::Echo echo = client.echo(peer->ref("echo"));
  echo.ping();
  std::future<std::string> outcome = std::async(std::launch::async, [&] {
    try {
      echo.sleep_ms(5000);
      return std::string("returned");
    } catch (const CORBA::SystemException &e) {
      return std::string(e._name()) + (e.completed() == CORBA::COMPLETED_MAYBE ? "/MAYBE" : "");
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  peer->kill();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "COMM_FAILURE/MAYBE");
  peer.reset(new interop::Peer(tls_peer(port)));
  ASSERT_EQ(peer->error(), "");
  EXPECT_NO_THROW(echo.ping());
}

}  // namespace
