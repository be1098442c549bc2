// sm-logout: ends the login session of a token at a SessionCommon object.
//
// The token is a secret: it is read from standard input or from a file, never
// from the command line, and nothing of it is ever printed.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker/hex.h"
#include "zOLTsm/SMCommon.h"

namespace {

const char program[] = "sm-logout";

const char usage[] =
    "usage: sm-logout [--token-file FILE] [--hex] [-ORB<option> VALUE]... OBJECT-REFERENCE\n"
    "       sm-logout --help | --version\n"
    "\n"
    "Ends the login session of a token at the SessionCommon object named by\n"
    "OBJECT-REFERENCE (IOR:..., corbaloc:... or file://PATH).\n"
    "\n"
    "The token is read from standard input, or from FILE with --token-file: its\n"
    "raw octets, or with --hex its octets as hexadecimal digits (white space is\n"
    "ignored). It is never taken from the command line and never printed.\n"
    "Options of the ORB (-ORBConnectTimeout MS, -ORBRoundtripTimeout MS, ...) are\n"
    "passed on to it.\n"
    "\n"
    "Exit status:\n"
    "  0  the session has ended\n"
    "  1  the call failed: the CORBA exception, its minor code and completion\n"
    "     status are printed\n"
    "  2  usage error, or the reference or the token cannot be read\n"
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

zOLTsm::SecurityToken read_token(const std::string &file, bool hex) {
  const std::string what = file.empty() ? "standard input" : file;
  std::vector<unsigned char> data;
  if (file.empty()) {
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

std::string describe(const CORBA::SystemException &e) {
  char minor[16];
  std::snprintf(minor, sizeof minor, "0x%x", static_cast<unsigned>(e.minor()));
  return std::string("CORBA::") + e._name() + " (minor " + minor + ", " +
         completion_name(e.completed()) + ")";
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

int run(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << usage;
      return ended;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << program << ' ' << SMCOMMON_VERSION_STRING << '\n';
      return ended;
    }
  }
  CORBA::ORB_var orb;
  try {
    orb = CORBA::ORB_init(argc, argv);
  } catch (const CORBA::SystemException &e) {
    std::cerr << program << ": bad ORB option: " << describe(e) << "\n";
    return bad_input;
  }
  int status = ended;
  try {
    Options options;
    parse(argc, argv, options);
    const zOLTsm::SecurityToken token = read_token(options.token_file, options.hex);
    CORBA::Object_var obj;
    try {
      obj = orb->string_to_object(options.reference.c_str());
    } catch (const CORBA::SystemException &e) {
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
    std::cerr << program << ": " << describe(e) << "\n";
    status = failed;
  } catch (const CORBA::Exception &e) {
    std::cerr << program << ": " << e._name() << "\n";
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
