// IIOP over TLS on the client's side: the TLS component of a profile and the
// endpoints it allows, corbaloc:ssliop, the -ORBSSL options, handshakes with
// servers that are not TLS servers at all or offer only old TLS versions, and
// forwards that would leave TLS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker/invocation.h"
#include "broker/orb.h"
#include "corba/core_state.h"
#include "iiop/ior.h"
#include "iiop/profile.h"
#include "support/fake_server.h"
#include "support/scripted_calls.h"
#include "support/tls_front.h"

namespace {

using broker::detail::Endpoint;
using broker::detail::IIOP_Profile;
using broker::detail::Ssl_Component;

CORBA::ORB_ptr make_orb(std::vector<std::string> args, const char *id) {
  args.insert(args.begin(), "test");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  return CORBA::ORB_init(argc, argv.data(), id);
}

struct Orb {
  explicit Orb(const std::vector<std::string> &args, const char *id = "tls")
      : orb(make_orb(args, id)) {}
  ~Orb() {
    orb->destroy();
    CORBA::release(orb);
  }
  CORBA::ORB_ptr orb;
};

IIOP_Profile profile(bool has_ssl, Ssl_Component ssl) {
  IIOP_Profile p;
  p.minor = 2;
  p.endpoint = Endpoint{"h", 100, false};
  p.alternates.push_back(Endpoint{"alt", 101, false});
  p.has_ssl = has_ssl;
  p.ssl = ssl;
  return p;
}

TEST(TlsProfiles, EndpointsACallMayUse) {
  using broker::detail::kConfidentiality;
  using broker::detail::kEstablishTrustInClient;
  using broker::detail::kIntegrity;
  using broker::detail::kNoProtection;
  const std::vector<Endpoint> plain = {{"h", 100, false}, {"alt", 101, false}};
  const std::vector<Endpoint> tls = {{"h", 200, true}};
  const std::vector<Endpoint> none;
  struct Case {
    const char *what;
    bool has_ssl;
    Ssl_Component ssl;
    bool require;
    std::vector<Endpoint> expected;
  } cases[] = {
      {"plain profile", false, {}, false, plain},
      {"plain profile, client requires TLS", false, {}, true, none},
      {"TLS offered", true, {kNoProtection | kIntegrity, kNoProtection, 200}, false, tls},
      {"TLS offered, client requires TLS", true, {kIntegrity, 0, 200}, true, tls},
      // omniORB names trust in the client among what it requires, asked for or not.
      {"TLS required",
       true,
       {0x66, kIntegrity | kConfidentiality | kEstablishTrustInClient, 200},
       false,
       tls},
      {"TLS required without a TLS port", true, {kIntegrity, kConfidentiality, 0}, false, none},
      {"component without a TLS port, nothing required", true, {kNoProtection, 0, 0}, false, plain},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(broker::detail::usable_endpoints(profile(c.has_ssl, c.ssl), c.require), c.expected);
  }
}

TEST(TlsProfiles, ComponentDecodesAndAnUnreadableOneVoidsTheProfile) {
  IIOP_Profile p = profile(false, {});
  broker::detail::Tagged_Component c;
  c.tag = broker::detail::kTagSslSecTrans;
  // Big-endian encapsulation (one octet of padding after the byte order):
  // supports 0x0066, requires 0x0066, port 40665.
  c.data = {0, 0, 0, 0x66, 0, 0x66, 0x9e, 0xd9};
  p.components.push_back(c);
  std::vector<CORBA::Octet> body;
  ASSERT_TRUE(broker::detail::encode_iiop_profile(p, body));
  IIOP_Profile out;
  ASSERT_TRUE(broker::detail::decode_iiop_profile(body, out));
  EXPECT_TRUE(out.has_ssl);
  EXPECT_EQ(out.ssl.target_supports, 0x66);
  EXPECT_EQ(out.ssl.target_requires, 0x66);
  EXPECT_EQ(out.ssl.port, 40665);

  // Cut short, it could hide that the target requires TLS.
  p.components.back().data.resize(6);
  ASSERT_TRUE(broker::detail::encode_iiop_profile(p, body));
  EXPECT_FALSE(broker::detail::decode_iiop_profile(body, out));
}

TEST(TlsProfiles, CorbalocSsliop) {
  Orb o({});
  struct Case {
    const char *text;
    CORBA::Octet minor;
  } cases[] = {
      {"corbaloc:ssliop:1.2@127.0.0.1:4433/Key", 2},
      {"corbaloc:ssliop:localhost:4433/Key", 2},
      {"corbaloc:SSLIOP:1.1@127.0.0.1:4433/Key", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CORBA::Object_var obj = o.orb->string_to_object(c.text);
    // Through the IOR's string form, the component travels with the profile.
    CORBA::String_var ior = o.orb->object_to_string(obj.in());
    CORBA::Object_var again = o.orb->string_to_object(ior.in());
    const IIOP_Profile &p = again->_stubobj()->profiles().iiop.at(0);
    EXPECT_EQ(p.minor, c.minor);
    EXPECT_EQ(p.endpoint.port, 0);
    ASSERT_TRUE(p.has_ssl);
    EXPECT_EQ(p.ssl.port, 4433);
    EXPECT_NE(p.ssl.target_requires & broker::detail::kConfidentiality, 0);
  }
  // A GIOP 1.0 profile has no room for the TLS port.
  try {
    CORBA::Object_var obj = o.orb->string_to_object("corbaloc:ssliop:1.0@h:1/k");
    ADD_FAILURE() << "accepted";
  } catch (const CORBA::BAD_PARAM &e) {
    EXPECT_EQ(e.minor(), CORBA::OMGVMCID | 8);
  }
}

TEST(TlsOptions, ParsedAndCheckedByOrbInit) {
  std::vector<std::string> args = {"prog",
                                   "-ORBSSLCAFile",
                                   "ca.pem",
                                   "-ORBSSLCAPath",
                                   "/etc/ssl/certs",
                                   "-ORBSSLCertFile",
                                   "c.pem",
                                   "-ORBSSLKeyFile",
                                   "c.key",
                                   "-ORBSSLKeyPasswordFile",
                                   "c.pass",
                                   "-ORBSSLRequire",
                                   "1",
                                   "-ORBSSLVerifyHost",
                                   "0"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  std::string id;
  const broker::detail::Tls_Options t =
      broker::detail::parse_orb_options(argc, argv.data(), id).tls;
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(t.ca_file, "ca.pem");
  EXPECT_EQ(t.ca_path, "/etc/ssl/certs");
  EXPECT_EQ(t.cert_file, "c.pem");
  EXPECT_EQ(t.key_file, "c.key");
  EXPECT_EQ(t.key_password_file, "c.pass");
  EXPECT_TRUE(t.require);
  EXPECT_FALSE(t.verify_host);

  for (const char *bad : {"2", "yes", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Orb({"-ORBSSLRequire", bad}, "bad-flag"), CORBA::BAD_PARAM);
  }
  // Files are loaded by ORB_init; what fails is named, and the ORB is not made.
  const fake::Tls_Front front(0);
  const std::string &cert = front.certificate_file();
  const std::pair<std::vector<std::string>, std::string> files[] = {
      {{"-ORBSSLCAFile", "/nonexistent/ca.pem"}, "cannot read the CA file /nonexistent/ca.pem"},
      {{"-ORBSSLCAPath", "/nonexistent/certs"}, "cannot read the CA directory /nonexistent/certs"},
      {{"-ORBSSLCertFile", "/nonexistent/c.pem"}, "needs both"},
      {{"-ORBSSLKeyFile", "/nonexistent/c.key", "-ORBSSLCertFile", "/nonexistent/c.pem"},
       "cannot read the certificate file /nonexistent/c.pem"},
      {{"-ORBSSLCertFile", cert, "-ORBSSLKeyFile", cert, "-ORBSSLKeyPasswordFile", "/nonexistent"},
       "cannot read the key password file /nonexistent"},
      {{"-ORBSSLCertFile", cert, "-ORBSSLKeyFile", cert, "-ORBSSLKeyPasswordFile", "/dev/zero"},
       "the first line of the key password file /dev/zero is longer than 1024 bytes"},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.second);
    try {
      Orb o(f.first, "bad-file");
      ADD_FAILURE() << "accepted";
    } catch (const CORBA::INITIALIZE &e) {
      EXPECT_NE(std::string(e._tao_cause()).find(f.second), std::string::npos) << e._tao_cause();
    }
  }
}

void ping(CORBA::Object_ptr obj) {
  TAO::RetArgument r;
  TAO::Argument *args[] = {&r};
  TAO::Invocation_Adapter call(obj, args, 1, "ping", 4, 0);
  call.invoke(nullptr, 0);
}

// Servers that are no TLS servers: each call fails before any request goes
// out, within the connect timeout, and says what the handshake saw.
TEST(TlsHandshake, FailsWithinTheConnectTimeoutAgainstBrokenServers) {
  const std::vector<char> garbage(64, 'G');
  // A record header that announces 80 bytes of handshake, then 10 of them.
  const std::vector<char> cut = {0x16, 0x03, 0x03, 0x00, 0x50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    const char *what;
    std::function<void(fake::Conn &)> server;
    const char *cause;
  } cases[] = {
      {"garbage",
       [&](fake::Conn &c) {
         c.send_raw(garbage);
         c.readable(2000);
       },
       "wrong version number"},
      {"closed mid-record",
       [&](fake::Conn &c) {
         c.send_raw(cut);
         c.close();
       },
       "failed"},
      {"stalled",
       [](fake::Conn &c) {
         char hello[4096];
         while (c.readable(3000) && ::read(c.fd(), hello, sizeof hello) > 0) {
         }
       },
       "timed out"},
  };
  Orb o({"-ORBConnectTimeout", "300"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> requests{0};
    fake::Server server([&](fake::Conn &conn) {
      c.server(conn);
      fake::Request r;
      if (conn.read_request(r)) ++requests;
    });
    CORBA::Object_var obj = o.orb->string_to_object(
        ("corbaloc:ssliop:1.2@127.0.0.1:" + std::to_string(server.port()) + "/key").c_str());
    const auto start = std::chrono::steady_clock::now();
    try {
      ping(obj.in());
      ADD_FAILURE() << "returned";
    } catch (const CORBA::TRANSIENT &e) {
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
      EXPECT_NE(std::string(e._tao_cause()).find(c.cause), std::string::npos) << e._tao_cause();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(requests.load(), 0);
  }
}

TEST(TlsPolicy, RequiredTlsNeverFallsBackToPlainIiop) {
  std::atomic<int> requests{0};
  fake::Server server(fake::serve([&](fake::Conn &, const fake::Request &) { ++requests; }));
  Orb o({"-ORBSSLRequire", "1"});
  CORBA::Object_var obj = o.orb->string_to_object(server.ior().c_str());
  try {
    ping(obj.in());
    ADD_FAILURE() << "returned";
  } catch (const CORBA::NO_PERMISSION &e) {
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    EXPECT_NE(std::string(e._tao_cause()).find("TLS is required"), std::string::npos);
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(requests.load(), 0);
}

std::string ssliop(unsigned short port) {
  return "corbaloc:ssliop:1.2@127.0.0.1:" + std::to_string(port) + "/key";
}

std::vector<CORBA::Octet> encapsulate(const std::function<void(TAO_OutputCDR &)> &write) {
  TAO_OutputCDR cdr;
  cdr.write_octet(ACE_CDR_BYTE_ORDER);
  write(cdr);
  std::vector<CORBA::Octet> out;
  broker::detail::stream_bytes(cdr, out);
  return out;
}

// A security mechanism list of two mechanisms: one that is no TLS transport,
// with authentication and attribute layers to step over, then TLS on the
// given ports of 127.0.0.1.
std::vector<CORBA::Octet> mechanism_list(const std::vector<unsigned short> &tls_ports) {
  using broker::detail::write_octets;
  const std::vector<CORBA::Octet> some = {1, 2, 3};
  const std::vector<CORBA::Octet> tls = encapsulate([&](TAO_OutputCDR &c) {
    c.write_ushort(0x66);
    c.write_ushort(0x66);
    c.write_ulong(static_cast<CORBA::ULong>(tls_ports.size()));
    for (unsigned short port : tls_ports) {
      c.write_string("127.0.0.1");
      c.write_ushort(port);
    }
  });
  return encapsulate([&](TAO_OutputCDR &c) {
    c.write_boolean(false);
    c.write_ulong(2);
    for (CORBA::ULong tag : {34u, broker::detail::kTagTlsSecTrans}) {
      c.write_ushort(0x66);
      c.write_ulong(tag);
      write_octets(c, tag == 34 ? some : tls);
      c.write_ushort(1);  // authentication: options, OID, target name
      c.write_ushort(1);
      write_octets(c, some);
      write_octets(c, some);
      c.write_ushort(1);  // attributes: options, one authority, one naming OID, types
      c.write_ushort(1);
      c.write_ulong(1);
      c.write_ulong(7);
      write_octets(c, some);
      c.write_ulong(1);
      write_octets(c, some);
      c.write_ulong(3);
    }
  });
}

unsigned short closed_port() {
  fake::Server gone([](fake::Conn &) {});
  return gone.port();
}

// A server publishes each of its TLS endpoints in the security mechanism
// list (TAG_ALTERNATE_IIOP_ADDRESS names plain ports only): a call tries them
// after the TLS port of the profile's own host.
TEST(TlsProfiles, TlsAddressesOfTheMechanismListAreTriedInTurn) {
  std::atomic<int> requests{0};
  fake::Server backend(fake::serve([&](fake::Conn &c, const fake::Request &r) {
    ++requests;
    scripted::standard(c, r);
  }));
  fake::Tls_Front front(backend.port());
  const unsigned short closed = closed_port();
  IIOP_Profile p;
  p.minor = 2;
  p.endpoint = Endpoint{"127.0.0.1", 0, false};
  p.object_key = {'k', 'e', 'y'};
  broker::detail::Tagged_Component ssl, csi;
  ssl.tag = broker::detail::kTagSslSecTrans;
  broker::detail::encode_ssl_component({0x66, 0x66, closed}, ssl.data);
  csi.tag = broker::detail::kTagCsiSecMechList;
  csi.data = mechanism_list({closed, front.port()});
  p.components = {ssl, csi};
  IOP::IOR ior;
  ior.type_id = "IDL:Test/Echo:1.0";
  ior.profiles.resize(1);
  ior.profiles[0].tag = IOP::TAG_INTERNET_IOP;
  ASSERT_TRUE(broker::detail::encode_iiop_profile(p, ior.profiles[0].profile_data));

  IIOP_Profile decoded;
  ASSERT_TRUE(broker::detail::decode_iiop_profile(ior.profiles[0].profile_data, decoded));
  EXPECT_EQ(
      broker::detail::usable_endpoints(decoded, false),
      (std::vector<Endpoint>{{"127.0.0.1", closed, true}, {"127.0.0.1", front.port(), true}}));

  Orb o({"-ORBSSLCAFile", front.certificate_file()});
  CORBA::Object_var obj = o.orb->string_to_object(broker::detail::ior_to_string(ior).c_str());
  EXPECT_EQ(scripted::add_one(obj.in(), 1), 2);
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(front.handshakes(), 1);

  // Cut anywhere, the list is refused and adds nothing.
  std::vector<Endpoint> out;
  for (size_t n = 0; n < csi.data.size(); ++n) {
    const std::vector<CORBA::Octet> cut(csi.data.begin(), csi.data.begin() + n);
    EXPECT_FALSE(broker::detail::decode_csi_tls_addresses(cut, out)) << n;
  }
  EXPECT_TRUE(out.empty());
}

TEST(TlsHandshake, ServerOfferingOnlyTls11IsRefusedBeforeAnyRequest) {
  fake::Tls_Front old(0, TLS1_1_VERSION);
  Orb o({"-ORBSSLCAFile", old.certificate_file(), "-ORBRoundtripTimeout", "2000"});
  CORBA::Object_var obj = o.orb->string_to_object(ssliop(old.port()).c_str());
  try {
    ping(obj.in());
    ADD_FAILURE() << "returned";
  } catch (const CORBA::TRANSIENT &e) {
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    EXPECT_NE(std::string(e._tao_cause()).find("protocol"), std::string::npos) << e._tao_cause();
  }
  EXPECT_EQ(old.handshakes(), 0);
  EXPECT_EQ(old.received(), 0u);
}

// The host a reference names must be among the certificate's alternative
// names: a subject's common name alone, without them, does not vouch for it.
TEST(TlsHandshake, TheHostMustBeAnAlternativeNameOfTheCertificate) {
  fake::Server backend(fake::serve(scripted::standard));
  struct Case {
    const char *alt_names;
    bool accepted;
  } cases[] = {
      {"DNS:localhost", true},
      {nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.alt_names != nullptr ? c.alt_names : "none");
    fake::Tls_Front front(backend.port(), 0, false, "localhost", c.alt_names);
    Orb o({"-ORBSSLCAFile", front.certificate_file(), "-ORBRoundtripTimeout", "2000"});
    CORBA::Object_var obj = o.orb->string_to_object(
        ("corbaloc:ssliop:1.2@localhost:" + std::to_string(front.port()) + "/key").c_str());
    try {
      EXPECT_EQ(scripted::add_one(obj.in(), 1), 2);
      EXPECT_TRUE(c.accepted) << "accepted";
    } catch (const CORBA::TRANSIENT &e) {
      EXPECT_FALSE(c.accepted) << e._info().c_str();
      EXPECT_NE(std::string(e._tao_cause()).find("host mismatch"), std::string::npos)
          << e._tao_cause();
      EXPECT_EQ(front.received(), 0u);
    }
  }
}

TEST(TlsHandshake, RenegotiationIsNeverCarriedOut) {
  fake::Server backend(fake::serve(scripted::standard));
  fake::Tls_Front front(backend.port(), TLS1_2_VERSION, true);
  {
    Orb o({"-ORBSSLCAFile", front.certificate_file(), "-ORBRoundtripTimeout", "2000"});
    CORBA::Object_var obj = o.orb->string_to_object(ssliop(front.port()).c_str());
    try {
      // The server may give up on the connection once the client declines.
      scripted::add_one(obj.in(), 1);
    } catch (const CORBA::SystemException &) {
    }
  }
  // The client has closed its connections; the server sees them end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (front.ended() < front.handshakes() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(front.ended(), front.handshakes());
  EXPECT_GE(front.handshakes(), 1);
  EXPECT_EQ(front.renegotiated(), 0);
}

// A forward is a hint: one to a location without TLS, while the reference or
// the client requires TLS, is not followed; the call goes back once to the
// reference's own TLS endpoint and nothing goes out in the clear.
TEST(TlsPolicy, ForwardToAPlainLocationFallsBackToTheTlsReference) {
  std::atomic<int> plain_requests{0};
  fake::Server plain(fake::serve([&](fake::Conn &c, const fake::Request &r) {
    ++plain_requests;
    scripted::standard(c, r);
  }));
  const std::string to = plain.ior();
  std::atomic<int> at_origin{0};
  CORBA::ORB_ptr orb = nullptr;
  fake::Server origin(fake::serve([&](fake::Conn &c, const fake::Request &r) {
    if (++at_origin > 1) return scripted::standard(c, r);
    c.reply(r, scripted::kLocationForward, [&](TAO_OutputCDR &out) {
      CORBA::Object_var fwd = orb->string_to_object(to.c_str());
      out << fwd.in();
    });
  }));
  fake::Tls_Front front(origin.port());
  for (const char *require : {"0", "1"}) {
    SCOPED_TRACE(require);
    at_origin = 0;
    Orb o({"-ORBSSLCAFile", front.certificate_file(), "-ORBSSLRequire", require}, "forward");
    orb = o.orb;
    CORBA::Object_var obj = o.orb->string_to_object(ssliop(front.port()).c_str());
    EXPECT_EQ(scripted::add_one(obj.in(), 1), 2);
    EXPECT_EQ(scripted::add_one(obj.in(), 2), 3);  // the forward is forgotten
    EXPECT_EQ(at_origin.load(), 3);
  }
  EXPECT_EQ(front.handshakes(), 2);
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_EQ(plain_requests.load(), 0);
}

// A reference that offers TLS in one profile and plain IIOP in another is
// called over TLS only: whoever can make the TLS endpoint fail (a reset, a
// certificate the client does not trust) must not get the call in the clear.
TEST(TlsPolicy, PlainProfileBesideATlsOneIsNeverTried) {
  std::atomic<int> plain_requests{0};
  fake::Server plain(fake::serve([&](fake::Conn &c, const fake::Request &r) {
    ++plain_requests;
    scripted::standard(c, r);
  }));
  fake::Tls_Front untrusted(0);
  struct Case {
    const char *what;
    unsigned short tls_port;
    const char *cause;
  } cases[] = {
      {"TLS port closed", closed_port(), "refused"},
      {"untrusted server", untrusted.port(), "unknown CA"},
  };
  Orb o({"-ORBRoundtripTimeout", "2000"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ref = "corbaloc:ssliop:1.2@127.0.0.1:" + std::to_string(c.tls_port) +
                            ",iiop:1.2@127.0.0.1:" + std::to_string(plain.port()) + "/key";
    CORBA::Object_var obj = o.orb->string_to_object(ref.c_str());
    try {
      scripted::add_one(obj.in(), 1);
      ADD_FAILURE() << "called over plain IIOP";
    } catch (const CORBA::TRANSIENT &e) {
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
      EXPECT_NE(std::string(e._tao_cause()).find(c.cause), std::string::npos) << e._tao_cause();
    }
  }
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_EQ(plain_requests.load(), 0);
}

}  // namespace
