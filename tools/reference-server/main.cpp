// reference-server: a SessionCommon server for trying out and testing clients.
//
// It serves one SessionCommon object on a loopback endpoint and prints, on
// standard output, its stringified IOR and a corbaloc URL that names the same
// object. logout succeeds for the tokens listed in the --tokens file (each once,
// unless --reusable) and raises SM_INVALID_TOKEN with the --reason for every
// other token. A token listed in the --fail-tokens file makes logout raise
// CORBA::NO_PERMISSION (minor 7, COMPLETED_YES) instead, so that clients can
// be shown a system exception raised by the server.
//
// With --tls-cert and --tls-key it also serves over TLS (omniORB's SSL
// transport); the reference then offers the TLS endpoint, and the corbaloc
// URL names it (corbaloc:ssliop:). --tls-only leaves out the plain endpoint.
//
// Tokens are secrets: they are read from files only, and nothing of them is
// ever printed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <SMCommon.hh>

#include "broker/hex.h"
#include "omni_tls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker/version.h"

namespace {

const char kProgram[] = "reference-server";
const char kObjectKey[] = "SessionCommon";

const char kUsage[] =
    "usage: reference-server [--tokens FILE] [--reason NAME] [--fail-tokens FILE]\n"
    "                        [--reusable] [--host ADDR]... [--port N] [--exit-on-eof]\n"
    "                        [--tls-cert FILE --tls-key FILE [--tls-port N] [--tls-ca FILE]\n"
    "                         [--tls-require-client-cert] [--tls-only]]\n"
    "                        [-ORB<option> VALUE]...\n"
    "\n"
    "Serves one zOLTsm::SessionCommon object on a loopback endpoint and prints two\n"
    "lines on standard output once it is ready:\n"
    "  ior: IOR:...\n"
    "  corbaloc: corbaloc:iiop:1.2@HOST:PORT[,iiop:1.2@HOST:PORT]/SessionCommon\n"
    "(corbaloc:ssliop:1.2@HOST:TLS-PORT/SessionCommon when TLS is on)\n"
    "\n"
    "  --tokens FILE       tokens that logout accepts, one per line as hex digits\n"
    "                      (an empty line stands for the empty token)\n"
    "  --reason NAME       the InvalidType carried by SM_INVALID_TOKEN for any other\n"
    "                      token, e.g. BE_DELETED (default BE_UNKNOWN)\n"
    "  --fail-tokens FILE  tokens for which logout raises CORBA::NO_PERMISSION\n"
    "                      (minor 7, COMPLETED_YES); same format as --tokens\n"
    "  --reusable          accept a token every time; by default a session ends\n"
    "                      once, and a token is rejected after its first logout\n"
    "  --host ADDR         loopback address to listen on: 127.0.0.0/8 or ::1\n"
    "                      (default 127.0.0.1); give it twice for IPv4 and IPv6\n"
    "  --port N            port to listen on (default 0: any free port)\n"
    "  --exit-on-eof       stop when standard input is closed\n"
    "  --tls-cert FILE     serve over TLS too, with this certificate chain (PEM)\n"
    "  --tls-key FILE      the certificate's private key (PEM, unencrypted)\n"
    "  --tls-port N        port of the TLS endpoint (default 0: any free port)\n"
    "  --tls-ca FILE       CAs that client certificates must come from (PEM)\n"
    "  --tls-require-client-cert\n"
    "                      refuse clients without a certificate from --tls-ca\n"
    "  --tls-only          no plain IIOP endpoint: the reference requires TLS\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "  -ORB<option> VALUE  passed on to omniORB, e.g. -ORBtraceLevel 10 or\n"
    "                      -ORBtraceInvocations 1; trace levels above 20 (which\n"
    "                      dump message bodies, tokens included) are refused\n"
    "\n"
    "Stops on SIGINT or SIGTERM. Tokens are never printed.\n";

// A bad command line or option file: reported in one line, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using TokenSet = std::set<std::string>;

struct Options {
  std::vector<std::string> hosts;  // empty: 127.0.0.1
  std::vector<std::string> orb_args;
  unsigned port = 0;
  TokenSet accepted;
  TokenSet failing;
  zOLTsm::InvalidType reason = zOLTsm::BE_UNKNOWN;
  bool reusable = false;
  bool exit_on_eof = false;
  omni_tls::Files tls;
  unsigned tls_port = 0;
  bool tls_only = false;
};

// Reads one token per line, hex-encoded. Error messages name the file and the
// line, never its content.
TokenSet ReadTokenFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
  TokenSet tokens;
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + " line " + std::to_string(number);
    std::vector<unsigned char> octets;
    broker::Hex_Error error;
    if (!broker::hex_decode(line, octets, broker::Hex_Spaces::refused, &error))
      throw UsageError(where + ": " + error.reason);
    tokens.emplace(octets.begin(), octets.end());
  }
  if (in.bad()) throw UsageError("cannot read " + path);
  return tokens;
}

// The enumerator names come from the type's own TypeCode.
zOLTsm::InvalidType ParseReason(const std::string &name) {
  const CORBA::TypeCode_ptr tc = zOLTsm::_tc_InvalidType;
  for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
    if (name == tc->member_name(i)) return static_cast<zOLTsm::InvalidType>(i);
  }
  throw UsageError("--reason: no InvalidType enumerator is named " + name);
}

unsigned ParsePort(const std::string &text) {
  char *end = nullptr;
  errno = 0;
  const unsigned long port = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || port > 65535 || text[0] == '-') {
    throw UsageError("--port: not a port number: " + text);
  }
  return static_cast<unsigned>(port);
}

std::string ParseHost(const std::string &text) {
  in_addr addr{};
  in6_addr addr6{};
  if (inet_pton(AF_INET, text.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127)
    return text;
  if (inet_pton(AF_INET6, text.c_str(), &addr6) == 1 && IN6_IS_ADDR_LOOPBACK(&addr6)) return text;
  throw UsageError("--host: not a loopback address (127.0.0.0/8 or ::1): " + text);
}

// omniORB's trace levels above this dump GIOP messages, and so tokens.
constexpr unsigned long kMaxTraceLevel = 20;

// One -ORB option for omniORB. The server chooses its endpoints itself.
void AddOrbOption(const std::string &name, const std::string &value, Options &options) {
  if (strcasecmp(name.c_str(), "-ORBendPoint") == 0 ||
      strncasecmp(name.c_str(), "-ORBendPoint", 12) == 0)
    throw UsageError(name + ": use --host and --port");
  if (strcasecmp(name.c_str(), "-ORBtraceLevel") == 0) {
    char *end = nullptr;
    errno = 0;
    const unsigned long level = std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || value[0] == '-')
      throw UsageError(name + ": not a number");
    if (level > kMaxTraceLevel)
      throw UsageError(name + ": at most " + std::to_string(kMaxTraceLevel) +
                       "; higher levels dump message bodies, tokens included");
  }
  options.orb_args.push_back(name);
  options.orb_args.push_back(value);
}

// Returns false when --help was asked for.
bool ParseArguments(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    const bool has_inline_value =
        arg.compare(0, 2, "--") == 0 && arg.find('=') != std::string::npos;
    if (has_inline_value) {
      value = arg.substr(arg.find('=') + 1);
      arg.erase(arg.find('='));
    }
    auto flag = [&]() {
      if (has_inline_value) throw UsageError(arg + " takes no value");
    };
    auto next = [&]() -> std::string {
      if (has_inline_value) return value;
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg.compare(0, 4, "-ORB") == 0) {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      AddOrbOption(arg, argv[++i], options);
    } else if (arg == "--help" || arg == "-h") {
      return false;
    } else if (arg == "--version") {
      flag();
      std::cout << "reference-server " << SMCOMMON_VERSION_STRING << '\n';
      std::exit(0);
    } else if (arg == "--tokens") {
      options.accepted = ReadTokenFile(next());
    } else if (arg == "--fail-tokens") {
      options.failing = ReadTokenFile(next());
    } else if (arg == "--reason") {
      options.reason = ParseReason(next());
    } else if (arg == "--host") {
      options.hosts.push_back(ParseHost(next()));
      if (options.hosts.size() > 2) throw UsageError("--host: two addresses at most");
    } else if (arg == "--port") {
      options.port = ParsePort(next());
    } else if (arg == "--tls-cert") {
      options.tls.cert = next();
    } else if (arg == "--tls-key") {
      options.tls.key = next();
    } else if (arg == "--tls-ca") {
      options.tls.ca = next();
    } else if (arg == "--tls-port") {
      options.tls_port = ParsePort(next());
    } else if (arg == "--tls-require-client-cert") {
      flag();
      options.tls.require_client_cert = true;
    } else if (arg == "--tls-only") {
      flag();
      options.tls_only = true;
    } else if (arg == "--reusable") {
      flag();
      options.reusable = true;
    } else if (arg == "--exit-on-eof") {
      flag();
      options.exit_on_eof = true;
    } else {
      throw UsageError("unknown argument " + arg + " (see --help)");
    }
  }
  if (options.tls.cert.empty() != options.tls.key.empty())
    throw UsageError("--tls-cert and --tls-key go together");
  if (options.tls.cert.empty() && (options.tls_only || !options.tls.ca.empty()))
    throw UsageError("--tls-only and --tls-ca need --tls-cert and --tls-key");
  if (options.tls.require_client_cert && options.tls.ca.empty())
    throw UsageError("--tls-require-client-cert needs --tls-ca");
  return true;
}

class Session final : public POA_zOLTsm::SessionCommon {
 public:
  explicit Session(Options &options)
      : accepted_(std::move(options.accepted)),
        failing_(std::move(options.failing)),
        reason_(options.reason),
        reusable_(options.reusable) {}

  void logout(const zOLTsm::SecurityToken &token) override {
    const std::string key =
        token.length() == 0
            ? std::string()
            : std::string(reinterpret_cast<const char *>(token.get_buffer()), token.length());
    if (failing_.count(key) != 0) throw CORBA::NO_PERMISSION(7, CORBA::COMPLETED_YES);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = accepted_.find(key);
    if (found == accepted_.end()) throw zOLTsm::SM_INVALID_TOKEN(reason_);
    if (!reusable_) accepted_.erase(found);
  }

 private:
  std::mutex mutex_;
  TokenSet accepted_;
  const TokenSet failing_;
  const zOLTsm::InvalidType reason_;
  const bool reusable_;
};

// The port the ORB published in the reference's IIOP profile (the one it
// chose when asked for port 0): the plain one, or the TLS one from the
// profile's TAG_SSL_SEC_TRANS component.
unsigned PublishedPort(CORBA::Object_ptr ref, bool tls) {
  omniIOR_var ior = ref->_PR_getobj()->_getIOR();
  const IOP::TaggedProfileList &profiles = ior->iopProfiles();
  for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    if (!tls) return body.address.port;
    for (CORBA::ULong c = 0; c < body.components.length(); ++c) {
      if (body.components[c].tag != IOP::TAG_SSL_SEC_TRANS) continue;
      cdrEncapsulationStream in(body.components[c].component_data.get_buffer(),
                                body.components[c].component_data.length(), 1);
      CORBA::UShort supports, requires, port;
      supports <<= in;
      requires <<= in;
      port <<= in;
      return port;
    }
  }
  throw std::runtime_error("the object reference has no such IIOP endpoint");
}

// The addresses the ORB published in the reference's IIOP profiles (with the
// ports it chose when asked for port 0), as corbaloc addresses.
std::vector<std::string> PublishedAddresses(CORBA::Object_ptr ref) {
  omniIOR_var ior = ref->_PR_getobj()->_getIOR();
  const IOP::TaggedProfileList &profiles = ior->iopProfiles();
  std::vector<std::string> addresses;
  auto add = [&](const char *host, unsigned port) {
    const std::string h = host;
    const std::string text = "iiop:1.2@" + (h.find(':') != std::string::npos ? "[" + h + "]" : h) +
                             ":" + std::to_string(port);
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(text);
  };
  for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    add(body.address.host, body.address.port);
    for (CORBA::ULong c = 0; c < body.components.length(); ++c) {
      if (body.components[c].tag != IOP::TAG_ALTERNATE_IIOP_ADDRESS) continue;
      cdrEncapsulationStream e(body.components[c].component_data.get_buffer(),
                               body.components[c].component_data.length(), 1);
      IIOP::Address alternate;
      alternate <<= e;
      add(alternate.host, alternate.port);
    }
  }
  if (addresses.empty()) throw std::runtime_error("the object reference has no IIOP profile");
  return addresses;
}

// A port that is taken is reported in one line of ours, before omniORB would
// log its own lines about it.
void CheckPortFree(const std::string &host, unsigned port) {
  if (port == 0) return;
  const bool v6 = host.find(':') != std::string::npos;
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage storage{};
  socklen_t len;
  if (v6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto *a = reinterpret_cast<sockaddr_in *>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  const int rc = bind(fd, reinterpret_cast<sockaddr *>(&storage), len);
  const int error = errno;
  close(fd);
  if (rc != 0)
    throw std::runtime_error("cannot listen on " + (v6 ? "[" + host + "]" : host) + ":" +
                             std::to_string(port) + ": " + std::strerror(error));
}

// Waits for SIGINT or SIGTERM, or for the end of standard input when asked.
void WaitForStop(int signal_fd, bool exit_on_eof) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const nfds_t count = exit_on_eof ? 2 : 1;
  for (;;) {
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (count == 2 && fds[1].revents != 0) {
      char buffer[512];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0 && !(got < 0 && errno == EINTR)) return;
    }
  }
}

int Serve(Options &options) {
  // Blocked before the ORB starts its threads, so that the signals reach only
  // the descriptor below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signal_fd < 0) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));

  const bool tls = !options.tls.cert.empty();
  if (options.hosts.empty()) options.hosts.push_back("127.0.0.1");
  // The trace level comes first, so that an -ORBtraceLevel of the command line
  // (at most 20) wins over it; higher levels would dump request bodies, tokens
  // included.
  std::vector<std::string> orb_args = {kProgram, "-ORBtraceLevel", "1"};
  auto endpoint = [&](const char *transport, const std::string &host, unsigned port) {
    CheckPortFree(host, port);
    const std::string address = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    orb_args.insert(orb_args.end(), {"-ORBendPoint", std::string("giop:") + transport + ":" +
                                                         address + ":" + std::to_string(port)});
  };
  for (const std::string &host : options.hosts) {
    if (!options.tls_only) endpoint("tcp", host, options.port);
    if (tls) endpoint("ssl", host, options.tls_port);
  }
  omni_tls::install(options.tls);
  orb_args.insert(orb_args.end(), options.orb_args.begin(), options.orb_args.end());
  std::vector<char *> orb_argv;
  for (std::string &a : orb_args) orb_argv.push_back(&a[0]);
  int orb_argc = static_cast<int>(orb_argv.size());
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv.data());

  // omniINSPOA keys an object by its id alone, so the corbaloc key is stable.
  CORBA::Object_var poa_obj = orb->resolve_initial_references("omniINSPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poa_obj);
  PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(kObjectKey);
  Session *servant = new Session(options);
  poa->activate_object_with_id(id, servant);
  servant->_remove_ref();
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();

  CORBA::Object_var ref = poa->id_to_reference(id);
  CORBA::String_var ior = orb->object_to_string(ref);
  std::string corbaloc = "corbaloc:";
  if (tls) {
    const std::string &host = options.hosts.front();
    corbaloc += "ssliop:1.2@" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                ":" + std::to_string(PublishedPort(ref, true));
  } else {
    for (const std::string &address : PublishedAddresses(ref))
      corbaloc += (corbaloc.size() > 9 ? "," : "") + address;
  }
  std::cout << "ior: " << ior.in() << "\n"
            << "corbaloc: " << corbaloc << "/" << kObjectKey << std::endl;

  WaitForStop(signal_fd, options.exit_on_eof);
  orb->destroy();
  close(signal_fd);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  try {
    if (!ParseArguments(argc, argv, options)) {
      std::cout << kUsage;
      return 0;
    }
  } catch (const UsageError &e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return 2;
  }
  try {
    return Serve(options);
  } catch (const CORBA::SystemException &e) {
    char minor[16];
    std::snprintf(minor, sizeof minor, "0x%x", static_cast<unsigned>(e.minor()));
    std::cerr << kProgram << ": cannot serve on port " << options.port << ": CORBA::" << e._name()
              << " (minor " << minor << ")\n";
  } catch (const CORBA::Exception &e) {
    std::cerr << kProgram << ": " << e._name() << "\n";
  } catch (const std::exception &e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
  }
  return 1;
}
