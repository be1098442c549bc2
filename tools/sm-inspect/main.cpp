// sm-inspect: shows what the library writes and reads (object references,
// CDR values, Anys and GIOP messages) as JSON, from the TypeCodes.
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "broker/hex.h"
#include "broker/version.h"
#include "inspect.h"

namespace {

using inspect::Bytes;
using inspect::Failure;
using inspect::Json;

const char program[] = "sm-inspect";

const char usage[] =
    "usage: sm-inspect ior [--json] IOR|corbaloc:...|file://PATH\n"
    "       sm-inspect cdr --type NAME [--endian big|little] [--show-secrets] [--raw] FILE|-\n"
    "       sm-inspect any [--endian big|little] [--show-secrets] [--raw] FILE|-\n"
    "       sm-inspect giop [--show-secrets] [--raw] FILE|-\n"
    "       sm-inspect encode --type NAME [--hex] FILE|-\n"
    "       sm-inspect types\n"
    "       sm-inspect --help | --version\n"
    "\n"
    "  ior     the type id and every profile of an object reference: IIOP version,\n"
    "          host, port, object key, tagged components (code sets, ORB type,\n"
    "          SSL/TLS, alternate addresses; others as hex). --json for JSON.\n"
    "  cdr     one CDR-encoded value of the module's type NAME (as in the IDL,\n"
    "          zOLTsm:: optional) as JSON. --endian gives the byte order of the\n"
    "          buffer (default: this machine's).\n"
    "  any     an encoded Any (TypeCode, then value) of any type as JSON.\n"
    "  giop    GIOP messages (raw, hex, or a libpcap capture of TCP streams):\n"
    "          headers, service contexts, request ids, operations, targets,\n"
    "          reply statuses; the bodies of SessionCommon's operations and of\n"
    "          the module's exceptions decoded. Fragments are joined.\n"
    "  encode  the reverse of cdr: JSON to CDR in this machine's byte order, raw\n"
    "          on standard output (--hex: as hex digits).\n"
    "  types   the names of the module's types.\n"
    "\n"
    "Input FILE, or standard input for -, holds raw bytes or hex digits (white\n"
    "space ignored); --raw takes hex-looking input as raw bytes.\n"
    "SecurityToken and PasswordString values are printed as \"<redacted N\n"
    "octets>\" unless --show-secrets is given.\n"
    "\n"
    "Exit status: 0 done; 1 the input is malformed (the message says where);\n"
    "2 usage error.\n";

struct Usage_Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Arguments {
  std::string command;
  std::string type;
  std::string input;
  int byte_order = ACE_CDR_BYTE_ORDER;
  bool json = false;
  bool hex = false;
  bool raw = false;
  inspect::Decode_Options decode;
};

Arguments parse(int argc, char **argv) {
  Arguments a;
  if (argc < 2) throw Usage_Error("no command (see --help)");
  a.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char *option) {
      if (i + 1 >= argc) throw Usage_Error(std::string(option) + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg == "--type") {
      a.type = value("--type");
    } else if (arg == "--endian") {
      const std::string e = value("--endian");
      if (e == "big")
        a.byte_order = 0;
      else if (e == "little")
        a.byte_order = 1;
      else
        throw Usage_Error("--endian: big or little, not " + e);
    } else if (arg == "--json") {
      a.json = true;
    } else if (arg == "--hex") {
      a.hex = true;
    } else if (arg == "--raw") {
      a.raw = true;
    } else if (arg == "--show-secrets") {
      a.decode.show_secrets = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw Usage_Error("unknown option " + arg + " (see --help)");
    } else if (a.input.empty()) {
      a.input = arg;
    } else {
      throw Usage_Error("one input only");
    }
  }
  return a;
}

CORBA::TypeCode_ptr module_type(const std::string &name) {
  if (name.empty()) throw Usage_Error("--type NAME is needed (see sm-inspect types)");
  CORBA::TypeCode_ptr tc = zOLTsm::_tao_find_typecode(name.c_str());
  if (tc == nullptr)
    throw Usage_Error("the module has no type " + name + " (see sm-inspect types)");
  return tc;
}

void need_input(const Arguments &a) {
  if (a.input.empty()) throw Usage_Error("no input (a file, or - for standard input)");
}

// The text form of ior: one line per field, nested ones indented.
void print_text(const Json &j, const std::string &indent, std::ostream &out) {
  std::size_t index = 0;
  for (auto it = j.begin(); it != j.end(); ++it, ++index) {
    const std::string key = j.is_object() ? it.key() : "[" + std::to_string(index) + "]";
    if (it->is_structured() && !it->empty()) {
      out << indent << key << ":\n";
      print_text(*it, indent + "  ", out);
    } else {
      out << indent << key << ": "
          << (it->is_string() ? inspect::without_controls(it->get<std::string>()) : it->dump())
          << "\n";
    }
  }
}

std::string read_reference(const std::string &ref, CORBA::ORB_ptr orb) {
  if (ref.compare(0, 7, "file://") == 0) {
    const inspect::Bytes bytes = inspect::read_input(ref.substr(7), true);
    std::string s(bytes.begin(), bytes.end());
    const std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    if (s.compare(0, 5, "file:") == 0) throw Failure(ref + " holds another file reference");
    return read_reference(s, orb);
  }
  if (strncasecmp(ref.c_str(), "corbaloc:", 9) == 0) {
    try {
      CORBA::Object_var obj = orb->string_to_object(ref.c_str());
      CORBA::String_var ior = orb->object_to_string(obj.in());
      return ior.in();
    } catch (const CORBA::SystemException &e) {
      throw Failure(std::string("not a usable corbaloc URL: ") + e._info().c_str());
    }
  }
  return ref;
}

int run(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << usage;
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << program << " " << SMCOMMON_VERSION_STRING << "\n";
      return 0;
    }
  }
  const Arguments a = parse(argc, argv);
  Json result;
  if (a.command == "types") {
    CORBA::ULong n = 0;
    const CORBA::TypeCode_ptr *all = zOLTsm::_tao_typecodes(n);
    for (CORBA::ULong i = 0; i < n; ++i)
      std::cout << all[i]->name() << "  " << inspect::kind_name(all[i]->kind()) << "\n";
    return 0;
  } else if (a.command == "ior") {
    need_input(a);
    int no_args = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr, "sm-inspect");
    const std::string ior = read_reference(a.input, orb.in());
    orb->destroy();
    result = inspect::ior_string_json(ior);
    if (!a.json) {
      print_text(result, "", std::cout);
      return 0;
    }
  } else if (a.command == "cdr") {
    need_input(a);
    CORBA::TypeCode_ptr tc = module_type(a.type);
    const Bytes bytes = inspect::read_input(a.input, a.raw);
    result = inspect::decode_value(tc, bytes, a.byte_order, a.decode);
  } else if (a.command == "any") {
    need_input(a);
    const Bytes bytes = inspect::read_input(a.input, a.raw);
    result = inspect::decode_value(CORBA::_tc_any, bytes, a.byte_order, a.decode);
  } else if (a.command == "giop") {
    need_input(a);
    result = inspect::giop_json(inspect::read_input(a.input, a.raw), a.decode);
  } else if (a.command == "encode") {
    need_input(a);
    CORBA::TypeCode_ptr tc = module_type(a.type);
    const Bytes text = inspect::read_input(a.input, true);
    Json value;
    try {
      value = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error &e) {
      throw Failure("JSON input at byte " + std::to_string(e.byte) + ": not valid JSON");
    }
    const Bytes bytes = inspect::encode_value(tc, value);
    if (a.hex)
      std::cout << broker::hex_encode(bytes.data(), bytes.size()) << "\n";
    else
      std::cout.write(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
    return std::cout.flush() ? 0 : 1;
  } else {
    throw Usage_Error("unknown command " + a.command + " (see --help)");
  }
  std::cout << result.dump(2) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const Usage_Error &e) {
    std::cerr << program << ": " << inspect::without_controls(e.what()) << "\n";
    return 2;
  } catch (const Failure &e) {
    std::cerr << program << ": " << inspect::without_controls(e.what()) << "\n";
    return 1;
  } catch (const nlohmann::json::exception &e) {
    std::cerr << program << ": " << inspect::without_controls(e.what()) << "\n";
    return 1;
  } catch (const CORBA::Exception &e) {
    std::cerr << program << ": " << inspect::without_controls(e._info().c_str()) << "\n";
    return 1;
  } catch (const std::exception &e) {
    std::cerr << program << ": " << inspect::without_controls(e.what()) << "\n";
    return 1;
  }
}
