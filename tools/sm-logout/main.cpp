// sm-logout: ends the login session of a token at a SessionCommon object.
//
// The token is a secret: it is read from standard input or from a file, never
// from the command line, and nothing of it is ever printed.

#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/without_controls.h"
#include "broker/hex.h"
#include "zOLTsm/SMCommon.h"

namespace {

const char program[] = "sm-logout";

const char usage[] =
    "usage: sm-logout [--token-file FILE] [--hex] [--timeout SECONDS] [-ORB<option> VALUE]...\n"
    "                 OBJECT-REFERENCE\n"
    "       sm-logout --help | --version\n"
    "\n"
    "Ends the login session of a token at the SessionCommon object named by\n"
    "OBJECT-REFERENCE: IOR:..., corbaloc:..., file://PATH, or a name in a naming\n"
    "service, corbaname::HOST[:PORT]#NAME (e.g. corbaname::ns.example#Security.ctx/\n"
    "SessionCommon.obj; corbaname:rir:#NAME uses -ORBInitRef NameService=URL).\n"
    "\n"
    "The token is read from standard input, or from FILE with --token-file: its\n"
    "raw octets, or with --hex its octets as hexadecimal digits (white space is\n"
    "ignored). It is never taken from the command line and never printed. Typed\n"
    "at a terminal, it is asked for on standard error and not echoed; a newline or\n"
    "one end-of-file (Ctrl-D) ends it.\n"
    "\n"
    "The whole call, connecting included, must end within --timeout SECONDS\n"
    "(default 30; 0 for no limit) unless an -ORB...Timeout option is given.\n"
    "Options of the ORB (-ORBConnectTimeout MS, -ORBRoundtripTimeout MS,\n"
    "-ORBDebugLevel N, -ORBLogFile FILE, ...) are passed on to it. IIOP over\n"
    "TLS, used whenever the reference offers it (corbaloc:ssliop:... or an IOR\n"
    "with a TLS endpoint):\n"
    "  -ORBSSLCAFile FILE         CAs to verify the server against (PEM); without\n"
    "  -ORBSSLCAPath DIR          these two, the system's CA store\n"
    "  -ORBSSLCertFile FILE       client certificate chain, for servers that ask\n"
    "  -ORBSSLKeyFile FILE        its private key (PEM)\n"
    "  -ORBSSLKeyPasswordFile F   the key's passphrase: the first line of F\n"
    "  -ORBSSLRequire 0|1         1: never plain IIOP (default 0)\n"
    "  -ORBSSLVerifyHost 0|1      0: accept a certificate for another host;\n"
    "                             UNSAFE, any holder of a certificate from the\n"
    "                             CA can then pose as the server (default 1)\n"
    "\n"
    "Exit status:\n"
    "  0  the session has ended\n"
    "  1  the call failed: the CORBA exception, its minor code (with the OMG\n"
    "     standard text where there is one), its completion status and what the\n"
    "     ORB saw (connection refused, host not found, timeout, ...) are printed\n"
    "  2  usage error, or the reference or the token cannot be read (also a name\n"
    "     the naming service does not know)\n"
    "  3  the server rejected the token (SM_INVALID_TOKEN): its reason is printed\n";

enum Exit { ended = 0, failed = 1, bad_input = 2, rejected = 3 };

struct Input_Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Tokens are small; a larger input is a mistake, not a token.
constexpr std::size_t max_token = 64u << 20;

std::vector<unsigned char> read_all(std::FILE *f, const std::string &what) {
  std::vector<unsigned char> data;
  unsigned char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    data.insert(data.end(), chunk, chunk + got);
    if (data.size() > max_token) throw Input_Error(what + " is larger than 64 MiB");
  }
  if (std::ferror(f)) throw Input_Error("cannot read " + what + ": " + std::strerror(errno));
  return data;
}

// Decodes hex digits, skipping white space. The message never shows the input.
std::vector<unsigned char> from_hex(const std::vector<unsigned char> &text,
                                    const std::string &what) {
  std::vector<unsigned char> out;
  broker::Hex_Error error;
  if (!broker::hex_decode(reinterpret_cast<const char *>(text.data()), text.size(), out,
                          broker::Hex_Spaces::skipped, &error))
    throw Input_Error(what + ": " + error.reason + " at offset " + std::to_string(error.offset));
  return out;
}

// The terminal's settings before and while echo is off, and the prompt, for
// the signal handlers.
termios saved_terminal;
termios quiet_terminal;
const char *prompt = "";

void restore_terminal_and_die(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Suspended at the prompt (Ctrl-Z): the terminal as it was while stopped; on
// continuing, echo off again and the prompt again.
void suspend_quietly(int sig) {
  const int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // blocked while its handler runs
  ::raise(sig);                               // stops here until continued
  ::signal(sig, suspend_quietly);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_terminal);
  if (::write(STDERR_FILENO, "\n", 1) == 1) {
    ssize_t ignored = ::write(STDERR_FILENO, prompt, std::strlen(prompt));
    (void)ignored;
  }
  errno = saved_errno;
}

// Turns echo off, and line mode on, on the terminal of standard input until
// destroyed, also when the program is interrupted meanwhile.
class Quiet_Terminal {
 public:
  Quiet_Terminal() {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    active_ = true;
    quiet_terminal = saved_terminal;
    quiet_terminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // In line mode, whatever mode the terminal was left in: a read then
    // gives the whole line, not the keys typed so far.
    quiet_terminal.c_lflag |= ICANON;
    for (int sig : signals) ::signal(sig, restore_terminal_and_die);
    ::signal(SIGTSTP, suspend_quietly);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_terminal);
  }
  ~Quiet_Terminal() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    for (int sig : signals) ::signal(sig, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
  }
  Quiet_Terminal(const Quiet_Terminal &) = delete;
  Quiet_Terminal &operator=(const Quiet_Terminal &) = delete;

 private:
  static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  bool active_ = false;
};

// A token typed at the terminal: one line, or what was typed before one
// end-of-file, without echo.
std::vector<unsigned char> read_typed(bool hex) {
  char line[4096];
  ssize_t n;
  {
    // Echo goes off before the prompt shows, so that nothing typed after the
    // prompt is echoed or discarded with the terminal's pending input.
    prompt = hex ? "token (hex digits): " : "token: ";
    Quiet_Terminal quiet;
    std::cerr << prompt << std::flush;
    do {
      n = ::read(STDIN_FILENO, line, sizeof line);
    } while (n < 0 && errno == EINTR);
  }
  std::cerr << "\n";
  if (n < 0) throw Input_Error(std::string("cannot read the terminal: ") + std::strerror(errno));
  std::size_t size = static_cast<std::size_t>(n);
  if (size > 0 && line[size - 1] == '\n') --size;
  std::vector<unsigned char> data(line, line + size);
  std::memset(line, 0, sizeof line);
  return data;
}

zOLTsm::SecurityToken read_token(const std::string &file, bool hex) {
  const std::string what = file.empty() ? "standard input" : file;
  std::vector<unsigned char> data;
  if (file.empty() && ::isatty(STDIN_FILENO)) {
    data = read_typed(hex);
  } else if (file.empty()) {
    data = read_all(stdin, what);
  } else {
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) throw Input_Error("cannot open " + what + ": " + std::strerror(errno));
    try {
      data = read_all(f, what);
    } catch (...) {
      std::fclose(f);
      throw;
    }
    std::fclose(f);
  }
  if (hex) data = from_hex(data, what);
  if (data.empty()) throw Input_Error("the token in " + what + " is empty");
  const CORBA::ULong n = static_cast<CORBA::ULong>(data.size());
  zOLTsm::SecurityToken token(n);
  token.length(n);
  std::memcpy(token.get_buffer(), data.data(), n);
  std::fill(data.begin(), data.end(), 0);
  return token;
}

const char *completion_name(CORBA::CompletionStatus c) {
  switch (c) {
    case CORBA::COMPLETED_YES:
      return "COMPLETED_YES";
    case CORBA::COMPLETED_NO:
      return "COMPLETED_NO";
    default:
      return "COMPLETED_MAYBE";
  }
}

// "CORBA::TRANSIENT (minor 0x4f4d0002 = OMG minor 2: no usable profile in
// IOR, COMPLETED_NO): what the ORB saw".
std::string describe(const CORBA::SystemException &e) {
  char minor[16];
  std::snprintf(minor, sizeof minor, "0x%x", static_cast<unsigned>(e.minor()));
  std::string text = std::string("CORBA::") + e._name() + " (minor " + minor;
  if (const char *standard = e._tao_minor_text())
    text += " = OMG minor " + std::to_string(e.minor() & 0xfffu) + ": " + standard;
  text += std::string(", ") + completion_name(e.completed()) + ")";
  // The cause may quote the peer or the reference (a host name, for one).
  if (*e._tao_cause() != '\0') text += ": " + tools::without_controls(e._tao_cause());
  return text;
}

std::string reason_name(zOLTsm::InvalidType reason) {
  const CORBA::ULong ordinal = reason;
  if (ordinal < zOLTsm::_tc_InvalidType->member_count())
    return zOLTsm::_tc_InvalidType->member_name(ordinal);
  return "InvalidType " + std::to_string(ordinal);
}

struct Options {
  std::string reference;
  std::string token_file;
  bool hex = false;
};

constexpr unsigned long default_timeout_s = 30;

// Takes --timeout out of args; unless the ORB is given a timeout of its own,
// adds the round-trip timeout (the whole call, connecting included).
void apply_timeout(std::vector<std::string> &args) {
  bool given = false, orb_timeout = false;
  unsigned long seconds = default_timeout_s;
  for (std::size_t i = 1; i < args.size();) {
    const std::string &arg = args[i];
    if (arg == "--timeout" || arg.compare(0, 10, "--timeout=") == 0) {
      std::string value;
      if (arg == "--timeout") {
        if (i + 1 >= args.size()) throw Input_Error("--timeout needs a number of seconds");
        value = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      } else {
        value = arg.substr(10);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      }
      char *end = nullptr;
      errno = 0;
      seconds = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 ||
          seconds > 86400u * 365)
        throw Input_Error("--timeout: not a number of seconds: " + value);
      given = true;
      continue;
    }
    if (arg.size() > 11 && strncasecmp(arg.c_str(), "-ORB", 4) == 0 &&
        strcasecmp(arg.c_str() + arg.size() - 7, "Timeout") == 0)
      orb_timeout = true;
    ++i;
  }
  if (given && orb_timeout)
    throw Input_Error("--timeout and an -ORB...Timeout option: give one of them");
  if (orb_timeout || seconds == 0) return;
  args.push_back("-ORBRoundtripTimeout");
  args.push_back(std::to_string(seconds * 1000));
}

// ORB options have been taken out of argv by ORB_init before.
void parse(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hex") {
      options.hex = true;
    } else if (arg == "--token-file") {
      if (i + 1 >= argc) throw Input_Error("--token-file needs a file name");
      options.token_file = argv[++i];
      if (options.token_file.empty()) throw Input_Error("--token-file needs a file name");
    } else if (arg.compare(0, 13, "--token-file=") == 0) {
      options.token_file = arg.substr(13);
      if (options.token_file.empty()) throw Input_Error("--token-file needs a file name");
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw Input_Error("unknown option " + arg + " (see --help)");
    } else if (options.reference.empty()) {
      options.reference = arg;
    } else {
      throw Input_Error("one object reference only (the token is never an argument)");
    }
  }
  if (options.reference.empty()) throw Input_Error("no object reference (see --help)");
}

int run(int argc_in, char **argv_in) {
  for (int i = 1; i < argc_in; ++i) {
    if (std::strcmp(argv_in[i], "--help") == 0 || std::strcmp(argv_in[i], "-h") == 0) {
      std::cout << usage;
      return ended;
    }
    if (std::strcmp(argv_in[i], "--version") == 0) {
      std::cout << program << ' ' << SMCOMMON_VERSION_STRING << '\n';
      return ended;
    }
  }
  std::vector<std::string> args(argv_in, argv_in + argc_in);
  try {
    apply_timeout(args);
  } catch (const Input_Error &e) {
    std::cerr << program << ": " << e.what() << "\n";
    return bad_input;
  }
  std::vector<char *> arg_pointers;
  for (std::string &a : args) arg_pointers.push_back(&a[0]);
  arg_pointers.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char **argv = arg_pointers.data();
  CORBA::ORB_var orb;
  try {
    orb = CORBA::ORB_init(argc, argv);
  } catch (const CORBA::SystemException &e) {
    // The cause names the option ("unknown ORB option -ORBFrobnicate").
    std::cerr << program << ": bad ORB option: "
              << (*e._tao_cause() != '\0' ? tools::without_controls(e._tao_cause()) : describe(e))
              << "\n";
    return bad_input;
  }
  int status = ended;
  try {
    Options options;
    parse(argc, argv, options);
    const zOLTsm::SecurityToken token = read_token(options.token_file, options.hex);
    // A reference that cannot be used is bad input; other failures (a naming
    // service that cannot be reached) are failures of the call.
    CORBA::Object_var obj;
    try {
      obj = orb->string_to_object(options.reference.c_str());
    } catch (const CORBA::BAD_PARAM &e) {
      throw Input_Error("cannot use the object reference: " + describe(e));
    }
    if (CORBA::is_nil(obj.in())) throw Input_Error("the object reference is nil");
    zOLTsm::SessionCommon_var session = zOLTsm::SessionCommon::_narrow(obj.in());
    if (CORBA::is_nil(session.in())) {
      std::cerr << program << ": the object is not a SessionCommon\n";
      status = failed;
    } else {
      session->logout(token);
      std::cout << "session ended\n";
    }
  } catch (const Input_Error &e) {
    std::cerr << program << ": " << e.what() << "\n";
    status = bad_input;
  } catch (const zOLTsm::SM_INVALID_TOKEN &e) {
    std::cerr << program << ": token rejected: SM_INVALID_TOKEN (" << reason_name(e.InType)
              << ")\n";
    status = rejected;
  } catch (const CORBA::SystemException &e) {
    std::cerr << program << ": the call failed: " << describe(e) << "\n";
    status = failed;
  } catch (const CORBA::Exception &e) {
    std::cerr << program << ": the call failed: unexpected exception " << e._rep_id() << "\n";
    status = failed;
  }
  orb->destroy();
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception &e) {
    std::cerr << program << ": " << e.what() << "\n";
    return failed;
  }
}
