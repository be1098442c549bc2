// Values of any TypeCode between CDR and JSON.
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "broker/hex.h"
#include "inspect.h"

namespace inspect {

namespace {

// Converts CDR octets to JSON and JSON back to CDR, steered at run time by a TypeCode.
// decode_value and encode_value wrap a whole buffer in a stream and hand it to Value_Decoder or
// Value_Encoder, whose walk picks a case by kind and calls itself, one level deeper, for members,
// elements and alias contents. Both keep path_ at the part in hand, so that the Failure they throw
// can name it. Strings cross between UTF-8 in JSON and ISO 8859-1 or wide characters in CDR. The
// ids listed here mark aliases whose octet sequences are redacted unless the options ask to show
// them.
const char *const secret_ids[] = {"IDL:zOLTsm/SecurityToken:1.0", "IDL:zOLTsm/PasswordString:1.0"};

// The TypeCodes that content_type and member_type return are references of
// the caller's own, released here by TypeCode_var.
bool is_octet_sequence(CORBA::TypeCode_ptr tc) {
  // The TypeCode_var releases whatever it holds when reassigned or destroyed, so it needs a
  // reference of its own; without the duplicate, the caller's would be released.
  CORBA::TypeCode_var t = CORBA::TypeCode::_duplicate(tc);
  for (unsigned i = 0; t.in() != nullptr && t->kind() == CORBA::tk_alias && i < max_nesting; ++i)
    t = t->content_type();
  // The loop also stops at max_nesting; a chain of aliases longer than that is still an alias here
  // and gives false.
  if (t.in() == nullptr || t->kind() != CORBA::tk_sequence) return false;
  const CORBA::TypeCode_var element = t->content_type();
  return element->kind() == CORBA::tk_octet;
}

// The encoder recognises this text by its first ten characters, "<redacted ", and refuses it; a
// change of the wording here must be made there too.
std::string redacted(std::size_t n) { return "<redacted " + std::to_string(n) + " octets>"; }

// Appends one code point as one to four octets: the lead octet carries the top bits and the
// length, each further octet six bits. For 0xe9, 0xe9 >> 6 is 3, giving 0xc3, and the low six bits
// are 0x29, giving 0xa9.
void append_utf8(std::string &out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// The code points of UTF-8 text; false on malformed or overlong sequences and surrogates.
bool code_points(const std::string &s, std::vector<unsigned long> &out) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80             ? 0
                      : (b & 0xe0) == 0xc0 ? 1
                      : (b & 0xf0) == 0xe0 ? 2
                      : (b & 0xf8) == 0xf0 ? 3
                                           : -1;
    // The sum is the index of the last octet of the sequence, which must lie inside the text. A
    // single octet is already known to be inside, and the added 1 keeps the test from ever
    // rejecting it.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0)) return false;
    // The shift leaves the payload bits of the lead octet: five, four or three for one, two or
    // three further octets. For c3 a9, 0xc3 & 0x1f is 3, and the loop makes it 3 << 6 | 0x29,
    // which is 0xe9.
    unsigned long c = extra == 0 ? b : b & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xc0) != 0x80) return false;
      c = c << 6 | (n & 0x3f);
    }
    // The smallest code point that needs each length, indexed by the number of further octets. c0
    // 80 decodes to 0, below 0x80, and is refused as overlong.
    static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    out.push_back(c);
    i += 1 + extra;
  }
  return true;
}

}  // namespace

bool is_secret(CORBA::TypeCode_ptr tc) {
  // The kind is tested first because id() is not defined for every kind. Just the outermost alias
  // is compared; the decoder meets inner aliases one at a time as it descends.
  if (tc == nullptr || tc->kind() != CORBA::tk_alias) return false;
  for (const char *id : secret_ids)
    if (std::strcmp(tc->id(), id) == 0) return true;
  return false;
}

std::string latin1_to_utf8(const char *s) {
  std::string out;
  // The cast to unsigned char comes first: where char is signed, 0xe9 would otherwise widen to a
  // huge code point.
  for (; *s != '\0'; ++s) append_utf8(out, static_cast<unsigned char>(*s));
  return out;
}

std::string wide_to_utf8(const CORBA::WChar *s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) append_utf8(out, static_cast<unsigned long>(s[i]));
  return out;
}

// Gives one octet per character, so the size of out is what counts against an IDL string bound. On
// failure out may be unchanged or hold the characters before the bad one, so it must not be used.
bool utf8_to_latin1(const std::string &s, std::string &out) {
  std::vector<unsigned long> cps;
  if (!code_points(s, cps)) return false;
  out.clear();
  for (unsigned long c : cps) {
    // Zero is refused because the result is later passed on as a C string, which it would cut
    // short. U+20AC is refused as well, being above 0xff.
    if (c == 0 || c > 0xff) return false;
    out += static_cast<char>(c);
  }
  return true;
}

// Adds no terminator; a caller that needs a C-style wide string appends one itself, after checking
// the bound.
bool utf8_to_wide(const std::string &s, std::vector<CORBA::WChar> &out) {
  std::vector<unsigned long> cps;
  if (!code_points(s, cps)) return false;
  out.clear();
  for (unsigned long c : cps) {
    if (c == 0) return false;
    out.push_back(static_cast<CORBA::WChar>(c));
  }
  return true;
}

// The kind's number is the index into the table, so the names must stay in the order of
// CORBA::TCKind: tk_struct is 15 and finds "struct". Numbers past the end give "unknown".
const char *kind_name(CORBA::TCKind kind) {
  static const char *const names[] = {"null",
                                      "void",
                                      "short",
                                      "long",
                                      "ushort",
                                      "ulong",
                                      "float",
                                      "double",
                                      "boolean",
                                      "char",
                                      "octet",
                                      "any",
                                      "TypeCode",
                                      "Principal",
                                      "objref",
                                      "struct",
                                      "union",
                                      "enum",
                                      "string",
                                      "sequence",
                                      "array",
                                      "alias",
                                      "except",
                                      "longlong",
                                      "ulonglong",
                                      "longdouble",
                                      "wchar",
                                      "wstring",
                                      "fixed",
                                      "value",
                                      "value_box",
                                      "native",
                                      "abstract_interface",
                                      "local_interface",
                                      "component",
                                      "home",
                                      "event"};
  const unsigned k = static_cast<unsigned>(kind);
  return k < sizeof names / sizeof names[0] ? names[k] : "unknown";
}

// Describes the type, not a value. Each nested TypeCode goes one level deeper, and the limit
// bounds the recursion for types read from the wire; a null TypeCode fails with the same message.
Json typecode_json(CORBA::TypeCode_ptr tc, unsigned depth) {
  if (tc == nullptr || depth > max_nesting) throw Failure("TypeCode nested too deeply");
  Json j;
  const CORBA::TCKind kind = tc->kind();
  j["kind"] = kind_name(kind);
  // A switch of its own, ahead of the one for contents, so that the kinds with a repository id
  // share the code. Calling id() or name() on other kinds, such as a string or a sequence, raises
  // BadKind.
  switch (kind) {
    case CORBA::tk_objref:
    case CORBA::tk_struct:
    case CORBA::tk_except:
    case CORBA::tk_enum:
    case CORBA::tk_alias:
      j["id"] = latin1_to_utf8(tc->id());
      j["name"] = latin1_to_utf8(tc->name());
      break;
    default:
      break;
  }
  switch (kind) {
    case CORBA::tk_struct:
    case CORBA::tk_except: {
      Json members = Json::array();
      for (CORBA::ULong i = 0, n = tc->member_count(); i < n; ++i) {
        const CORBA::TypeCode_var type = tc->member_type(i);
        members.push_back({{"name", latin1_to_utf8(tc->member_name(i))},
                           {"type", typecode_json(type.in(), depth + 1)}});
      }
      j["members"] = members;
      break;
    }
    case CORBA::tk_enum: {
      Json names = Json::array();
      for (CORBA::ULong i = 0, n = tc->member_count(); i < n; ++i)
        names.push_back(latin1_to_utf8(tc->member_name(i)));
      j["enumerators"] = names;
      break;
    }
    case CORBA::tk_string:
    case CORBA::tk_wstring:
      // A length of 0 stands for an unbounded type, so no bound is shown; the bound checks in the
      // decoder and encoder read it the same way.
      if (tc->length() != 0) j["bound"] = tc->length();
      break;
    case CORBA::tk_sequence:
      if (tc->length() != 0) j["bound"] = tc->length();
      // The temporary TypeCode_var lives until the end of the full expression, so the element type
      // is released after the recursive call has finished with it.
      j["element"] = typecode_json(CORBA::TypeCode_var(tc->content_type()).in(), depth + 1);
      break;
    case CORBA::tk_alias:
      j["content"] = typecode_json(CORBA::TypeCode_var(tc->content_type()).in(), depth + 1);
      break;
    default:
      break;
  }
  return j;
}

// ---- Decoding

Value_Decoder::Value_Decoder(TAO_InputCDR &in, const char *origin, std::size_t base,
                             Decode_Options options)
    : in_(in), origin_(origin), base_(base), options_(options), end_(offset() + in.length()) {}

// Position in the caller's numbering: with base_ 12 and the read pointer 8 octets past origin_, it
// is 20. origin_ must therefore point into the buffer that in_ reads. The constructor calls this
// to compute end_, so in_, origin_ and base_ have to be initialised before end_.
std::size_t Value_Decoder::offset() const {
  return base_ + static_cast<std::size_t>(in_.rd_ptr() - origin_);
}

// Always throws, and walk relies on that: its cases for null and void have no return after the
// call.
void Value_Decoder::fail(const std::string &why, std::size_t at) const {
  throw Failure("at byte " + std::to_string(at) + (path_.empty() ? "" : " (" + path_ + ")") + ": " +
                why);
}

// The bytes left are counted from where the item began, before any alignment padding, not from
// where the read gave up. An item begun at 6 in data ending at 20 reports 14 bytes left.
void Value_Decoder::truncated(const char *what, std::size_t at) const {
  fail(std::string("truncated or malformed ") + what + ", " + std::to_string(end_ - at) +
           " bytes left",
       at);
}

Json Value_Decoder::value(CORBA::TypeCode_ptr tc, const std::string &what) {
  path_ = what;
  return walk(tc, 0);
}

Json Value_Decoder::members(CORBA::TypeCode_ptr tc, const std::string &what) {
  path_ = what;
  return walk_members(tc, 0);
}

// Reads a length and checks it before anybody loops or allocates by it. A count of 4000000000 with
// 10 bytes left fails here at once, and octets() relies on the check to stay inside the buffer.
CORBA::ULong Value_Decoder::count(const char *of) {
  const std::size_t at = offset();
  CORBA::ULong n = 0;
  if (!in_.read_ulong(n)) truncated(of, at);
  // Every item takes at least one byte of what is left.
  if (n > in_.length())
    fail(std::string(of) + " count " + std::to_string(n) + " exceeds the " +
             std::to_string(in_.length()) + " bytes left",
         at);
  return n;
}

// Precondition: n has been checked by count(). The pointer is taken before the skip, as the skip
// moves the read position past the octets; they are consumed even when redacted, so that the next
// item is read from the right place.
Json Value_Decoder::octets(CORBA::ULong n, bool secret) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(in_.rd_ptr());
  in_.skip_bytes(n);
  if (secret && !options_.show_secrets) return redacted(n);
  return broker::hex_encode(p, n);
}

Json Value_Decoder::walk_members(CORBA::TypeCode_ptr tc, unsigned depth) {
  Json j = Json::object();
  // Appended past the object's own lookup, which searches all its members: a
  // TypeCode from the wire may have as many as its bytes allow.
  auto &members = static_cast<Json::object_t::Container &>(j.get_ref<Json::object_t &>());
  // Appending straight to the container does not notice a repeated key, so this set does;
  // otherwise the JSON could hold the same name twice.
  std::unordered_set<std::string> names;
  const std::string outer = path_;
  for (CORBA::ULong i = 0, n = tc->member_count(); i < n; ++i) {
    std::string name = latin1_to_utf8(tc->member_name(i));
    path_ = outer + "." + name;
    if (!names.insert(name).second) fail("a second member named " + name, offset());
    Json value = walk(CORBA::TypeCode_var(tc->member_type(i)).in(), depth + 1);
    members.emplace_back(std::move(name), std::move(value));
  }
  // Put back so that the next sibling extends the enclosing path and not this one. When something
  // throws the path is not restored, but the message has been built from it by then.
  path_ = outer;
  return j;
}

Json Value_Decoder::sequence(CORBA::TypeCode_ptr tc, unsigned depth) {
  const std::size_t at = offset();
  const CORBA::ULong n = count("sequence");
  if (tc->length() != 0 && n > tc->length())
    fail("sequence of " + std::to_string(n) + " exceeds its bound " + std::to_string(tc->length()),
         at);
  const CORBA::TypeCode_var element = tc->content_type();
  // Octets become one hex string, not an array of numbers. An alias of octet is not matched here
  // and yields an array; the encoder draws the same line.
  if (element->kind() == CORBA::tk_octet) return octets(n, false);
  Json j = Json::array();
  const std::string outer = path_;
  for (CORBA::ULong i = 0; i < n; ++i) {
    path_ = outer + "[" + std::to_string(i) + "]";
    j.push_back(walk(element.in(), depth + 1));
  }
  path_ = outer;
  return j;
}

Json Value_Decoder::object_reference() {
  Json j = ior_json(in_, path_);
  return j;
}

template <typename T>
T Value_Decoder::number(ACE_CDR::Boolean (ACE_InputCDR::*read)(T &), const char *what,
                        std::size_t at) {
  // T and the reader have to match the CDR type, as the reader decides how many bytes are consumed
  // and how they are aligned.
  T v{};
  if (!(in_.*read)(v)) truncated(what, at);
  return v;
}

Json Value_Decoder::walk(CORBA::TypeCode_ptr tc, unsigned depth) {
  if (tc == nullptr) fail("no TypeCode", offset());
  if (depth > max_nesting)
    fail("nested more than " + std::to_string(max_nesting) + " levels", offset());
  // Taken before the read, so errors point at the start of the item even after part of it has been
  // consumed.
  const std::size_t at = offset();
  switch (tc->kind()) {
    case CORBA::tk_null:
    case CORBA::tk_void:
      // Only an any may hold nothing (below). Inside a value, a part that takes
      // no bytes could be repeated without end by a sequence for free.
      fail("a value of kind " + std::string(kind_name(tc->kind())) + " takes no bytes", at);
    case CORBA::tk_short:
      return number<CORBA::Short>(&ACE_InputCDR::read_short, "short", at);
    case CORBA::tk_ushort:
      return number<CORBA::UShort>(&ACE_InputCDR::read_ushort, "unsigned short", at);
    case CORBA::tk_long:
      return number<CORBA::Long>(&ACE_InputCDR::read_long, "long", at);
    case CORBA::tk_ulong:
      return number<CORBA::ULong>(&ACE_InputCDR::read_ulong, "unsigned long", at);
    case CORBA::tk_longlong:
      return static_cast<std::int64_t>(
          number<CORBA::LongLong>(&ACE_InputCDR::read_longlong, "long long", at));
    case CORBA::tk_ulonglong:
      return static_cast<std::uint64_t>(
          number<CORBA::ULongLong>(&ACE_InputCDR::read_ulonglong, "unsigned long long", at));
    case CORBA::tk_float:
    case CORBA::tk_double: {
      // A float widens to double without loss, so 0.1 held as a float shows as
      // 0.10000000149011612, and the encoder's cast back gives the same float.
      const double v = tc->kind() == CORBA::tk_float
                           ? number<CORBA::Float>(&ACE_InputCDR::read_float, "float", at)
                           : number<CORBA::Double>(&ACE_InputCDR::read_double, "double", at);
      // JSON has no numbers for these, so they travel as strings; the same three spellings are
      // accepted by Value_Encoder::floating.
      if (std::isnan(v)) return "NaN";
      if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
      return v;
    }
    case CORBA::tk_boolean: {
      // Read as an octet so that a byte such as 2 is seen and reported instead of passing for
      // true.
      CORBA::Octet v;
      if (!in_.read_octet(v)) truncated("boolean", at);
      if (v > 1) fail("boolean " + std::to_string(v) + " is neither 0 nor 1", at);
      return v == 1;
    }
    case CORBA::tk_octet: {
      CORBA::Octet v;
      if (!in_.read_octet(v)) truncated("octet", at);
      return v;
    }
    case CORBA::tk_char: {
      CORBA::Char v;
      if (!in_.read_char(v)) truncated("char", at);
      const char s[2] = {v, '\0'};
      // NUL needs its own case: latin1_to_utf8 stops at the terminator and would turn it into an
      // empty string.
      return v == '\0' ? std::string(1, '\0') : latin1_to_utf8(s);
    }
    case CORBA::tk_wchar: {
      CORBA::WChar v;
      if (!in_.read_wchar(v)) truncated("wchar", at);
      return wide_to_utf8(&v, 1);
    }
    case CORBA::tk_string: {
      CORBA::String_var s;
      if (!in_.read_string(s.out()) || s.in() == nullptr) truncated("string", at);
      if (tc->length() != 0 && std::strlen(s.in()) > tc->length())
        fail("string exceeds its bound " + std::to_string(tc->length()), at);
      return latin1_to_utf8(s.in());
    }
    case CORBA::tk_wstring: {
      CORBA::WString_var s;
      if (!in_.read_wstring(s.out()) || s.in() == nullptr) truncated("wide string", at);
      const std::size_t n = std::wcslen(s.in());
      if (tc->length() != 0 && n > tc->length())
        fail("wide string exceeds its bound " + std::to_string(tc->length()), at);
      return wide_to_utf8(s.in(), n);
    }
    case CORBA::tk_enum: {
      CORBA::ULong v;
      if (!in_.read_ulong(v)) truncated("enumeration", at);
      if (v < tc->member_count()) return latin1_to_utf8(tc->member_name(v));
      // The encoder accepts an ordinal as well as a name, so such a value survives a round trip.
      return v;  // an ordinal without a name
    }
    case CORBA::tk_TypeCode: {
      CORBA::TypeCode_var inner;
      if (!(in_ >> inner.out())) truncated("TypeCode", at);
      return typecode_json(inner.in());
    }
    case CORBA::tk_any: {
      CORBA::TypeCode_var inner;
      if (!(in_ >> inner.out())) truncated("TypeCode of an any", at);
      Json j;
      j["type"] = typecode_json(inner.in());
      const CORBA::TCKind held = inner->kind();
      // Null and void are settled here because walk refuses them. Other contents go one level
      // deeper, so anys nested in anys count towards the limit too.
      j["value"] = held == CORBA::tk_null || held == CORBA::tk_void ? Json(nullptr)
                                                                    : walk(inner.in(), depth + 1);
      return j;
    }
    case CORBA::tk_objref:
      return object_reference();
    case CORBA::tk_except: {
      // The repository id ahead of the members.
      CORBA::String_var id;
      if (!in_.read_string(id.out()) || id.in() == nullptr) truncated("exception id", at);
      // The id on the wire must be that of tc; otherwise the members would be read with the layout
      // of another exception.
      if (std::strcmp(id.in(), tc->id()) != 0)
        fail("exception id " + latin1_to_utf8(id.in()) + " is not " + latin1_to_utf8(tc->id()), at);
      return walk_members(tc, depth);
    }
    case CORBA::tk_struct:
      // Keeps the assumption behind count() true, that an item takes at least one byte. An
      // exception needs no such test, since its id takes bytes.
      if (tc->member_count() == 0) fail("a structure without members takes no bytes", at);
      return walk_members(tc, depth);
    case CORBA::tk_sequence:
      return sequence(tc, depth);
    case CORBA::tk_alias:
      // Must come before the alias is opened: the secret id belongs to the alias, and the sequence
      // underneath no longer shows it.
      if (is_secret(tc) && is_octet_sequence(tc)) {
        const CORBA::ULong n = count("octet sequence");
        return octets(n, true);
      }
      return walk(CORBA::TypeCode_var(tc->content_type()).in(), depth + 1);
    default:
      fail(std::string("values of kind ") + kind_name(tc->kind()) + " are not supported", at);
  }
}

// ---- Encoding

void Value_Encoder::fail(const std::string &why) const {
  throw Failure("at " + (path_.empty() ? std::string("the top") : path_) + ": " + why);
}

void Value_Encoder::value(CORBA::TypeCode_ptr tc, const Json &v, const std::string &what) {
  path_ = what;
  walk(tc, v, 0);
}

// The parser keeps non-negative and negative integers as different JSON types, hence two range
// checks. A number out of range falls through to the last line: 300 for an octet exceeds 255 and
// fails there. A number with a fraction part, even 1.0, is not an integer and is refused.
template <typename T>
T Value_Encoder::integer(const Json &v, const char *kind) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    if (std::numeric_limits<T>::is_signed
            ? i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())
            : i >= 0) {
      // The upper limit is compared as unsigned, so it also works for a 64-bit unsigned T. Values
      // up to zero skip it, since a negative one would turn into a huge unsigned number.
      if (i <= 0 || static_cast<std::uint64_t>(i) <=
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(i);
    }
  } else {
    fail(std::string("a ") + kind + " must be an integer, not " + v.type_name());
  }
  fail(v.dump() + " is out of range for a " + kind);
}

double Value_Encoder::floating(const Json &v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  fail("a floating-point value must be a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
}

std::string Value_Encoder::text(const Json &v) {
  if (!v.is_string()) fail(std::string("expected a string, not ") + v.type_name());
  return v.get<std::string>();
}

void Value_Encoder::walk(CORBA::TypeCode_ptr tc, const Json &v, unsigned depth) {
  if (tc == nullptr || depth > max_nesting) fail("nested too deeply");
  bool ok = true;
  switch (tc->kind()) {
    case CORBA::tk_null:
    case CORBA::tk_void:
      if (!v.is_null()) fail("expected null");
      break;
    case CORBA::tk_short:
      ok = out_.write_short(integer<CORBA::Short>(v, "short"));
      break;
    case CORBA::tk_ushort:
      ok = out_.write_ushort(integer<CORBA::UShort>(v, "unsigned short"));
      break;
    case CORBA::tk_long:
      ok = out_.write_long(integer<CORBA::Long>(v, "long"));
      break;
    case CORBA::tk_ulong:
      ok = out_.write_ulong(integer<CORBA::ULong>(v, "unsigned long"));
      break;
    case CORBA::tk_longlong:
      ok = out_.write_longlong(integer<std::int64_t>(v, "long long"));
      break;
    case CORBA::tk_ulonglong:
      ok = out_.write_ulonglong(integer<std::uint64_t>(v, "unsigned long long"));
      break;
    case CORBA::tk_float:
      ok = out_.write_float(static_cast<CORBA::Float>(floating(v)));
      break;
    case CORBA::tk_double:
      ok = out_.write_double(floating(v));
      break;
    case CORBA::tk_boolean:
      if (!v.is_boolean()) fail("expected true or false");
      ok = out_.write_boolean(v.get<bool>());
      break;
    case CORBA::tk_octet:
      ok = out_.write_octet(integer<CORBA::Octet>(v, "octet"));
      break;
    case CORBA::tk_char: {
      const std::string s = text(v);
      std::string latin1;
      // The counterpart of the decoder's NUL case; utf8_to_latin1 refuses NUL, so it has to be let
      // through before.
      if (s == std::string(1, '\0'))
        latin1 = s;
      else if (!utf8_to_latin1(s, latin1) || latin1.size() != 1)
        fail("a char must be one character of ISO 8859-1");
      ok = out_.write_char(latin1[0]);
      break;
    }
    case CORBA::tk_wchar: {
      std::vector<CORBA::WChar> w;
      if (!utf8_to_wide(text(v), w) || w.size() != 1) fail("a wchar must be one character");
      ok = out_.write_wchar(w[0]);
      break;
    }
    case CORBA::tk_string: {
      std::string latin1;
      if (!utf8_to_latin1(text(v), latin1))
        fail("a string must be UTF-8 text of ISO 8859-1 characters without NUL");
      // The bound is compared with the converted text: "é" counts as one, though it takes two
      // octets in JSON.
      if (tc->length() != 0 && latin1.size() > tc->length())
        fail("string exceeds its bound " + std::to_string(tc->length()));
      ok = out_.write_string(latin1.c_str());
      break;
    }
    case CORBA::tk_wstring: {
      std::vector<CORBA::WChar> w;
      if (!utf8_to_wide(text(v), w)) fail("a wide string must be UTF-8 text without NUL");
      if (tc->length() != 0 && w.size() > tc->length())
        fail("wide string exceeds its bound " + std::to_string(tc->length()));
      // write_wstring looks for a terminating zero, which the vector lacks. Added after the bound
      // check so that it is not counted.
      w.push_back(0);
      ok = out_.write_wstring(w.data());
      break;
    }
    case CORBA::tk_enum: {
      CORBA::ULong ordinal = 0;
      if (v.is_string()) {
        const std::string name = v.get<std::string>();
        const CORBA::ULong n = tc->member_count();
        while (ordinal < n && name != tc->member_name(ordinal)) ++ordinal;
        if (ordinal == n) fail(std::string(tc->name()) + " has no enumerator " + name);
      } else {
        ordinal = integer<CORBA::ULong>(v, "enumeration ordinal");
      }
      ok = out_.write_ulong(ordinal);
      break;
    }
    case CORBA::tk_objref: {
      if (v.is_null()) {
        // A nil reference in CDR is an empty type id followed by no profiles.
        ok = out_.write_string("") && out_.write_ulong(0);
        break;
      }
      if (!v.is_object() || !v.contains("ior") || !v["ior"].is_string())
        fail("an object reference must be null or an object with an \"ior\" string");
      const std::string ior = v["ior"].get<std::string>();
      Bytes bytes;
      if (ior.compare(0, 4, "IOR:") != 0 || !broker::hex_decode(ior.substr(4), bytes) ||
          bytes.empty())
        fail("\"ior\" must be IOR: and hex digits");
      Aligned aligned(bytes.data(), bytes.size());
      // The first octet of the hex data gives the byte order in its low bit. Reading starts one
      // past it but within the same aligned buffer, because alignment inside the encapsulation is
      // counted from that octet.
      TAO_InputCDR in(aligned.data() + 1, aligned.size() - 1, bytes[0] & 1);
      CORBA::String_var type_id;
      CORBA::ULong profiles = 0;
      // A profile takes more than one byte, so a count above the bytes left is false; refusing it
      // also bounds the loop below.
      if (!in.read_string(type_id.out()) || !in.read_ulong(profiles) || profiles > in.length())
        fail("\"ior\" holds no valid reference");
      ok = out_.write_string(type_id.in()) && out_.write_ulong(profiles);
      for (CORBA::ULong i = 0; ok && i < profiles; ++i) {
        CORBA::ULong tag = 0, n = 0;
        if (!in.read_ulong(tag) || !in.read_ulong(n) || n > in.length())
          fail("\"ior\" holds no valid reference");
        const char *data = in.rd_ptr();
        in.skip_bytes(n);
        // Tag and length are written anew in the byte order of out_, which may differ from that of
        // the IOR. The profile data is copied as it is: it is an opaque run of octets whose inner
        // byte order is its own matter.
        ok = out_.write_ulong(tag) && out_.write_ulong(n) &&
             out_.write_octet_array(reinterpret_cast<const CORBA::Octet *>(data), n);
      }
      break;
    }
    case CORBA::tk_except:
      // The decoder expects the repository id ahead of the members; after it an exception is laid
      // out like a structure.
      ok = out_.write_string(tc->id());
      // fall through
    case CORBA::tk_struct: {
      if (!v.is_object()) fail(std::string("expected an object for ") + tc->name());
      const std::string outer = path_;
      const CORBA::ULong n = tc->member_count();
      for (CORBA::ULong i = 0; ok && i < n; ++i) {
        path_ = outer + "." + tc->member_name(i);
        // Members are written in the order of the TypeCode and looked up by name, so their order
        // in the JSON does not matter.
        auto it = v.find(tc->member_name(i));
        if (it == v.end()) fail("member missing");
        walk(CORBA::TypeCode_var(tc->member_type(i)).in(), *it, depth + 1);
      }
      path_ = outer;
      // Catches keys the type does not have, such as a misspelt name, which would otherwise be
      // dropped silently. The members are already written by now, so after a failure the contents
      // of out_ must be discarded.
      for (auto it = v.begin(); it != v.end(); ++it) {
        CORBA::ULong i = 0;
        while (i < n && it.key() != tc->member_name(i)) ++i;
        if (i == n) fail(std::string(tc->name()) + " has no member " + it.key());
      }
      break;
    }
    case CORBA::tk_sequence: {
      const CORBA::TypeCode_var element = tc->content_type();
      if (element->kind() == CORBA::tk_octet) {
        Bytes bytes;
        const std::string s = text(v);
        // Tested before the hex decoding, which would merely complain of a bad digit and not say
        // how to get the real octets.
        if (s.compare(0, 10, "<redacted ") == 0)
          fail("a redacted value cannot be encoded (decode with --show-secrets)");
        broker::Hex_Error error;
        if (!broker::hex_decode(s, bytes, broker::Hex_Spaces::refused, &error))
          fail(std::string("octets are hex digits: ") + error.reason + " at character " +
               std::to_string(error.offset));
        if (tc->length() != 0 && bytes.size() > tc->length()) fail("sequence exceeds its bound");
        ok = out_.write_ulong(static_cast<CORBA::ULong>(bytes.size())) &&
             out_.write_octet_array(bytes.data(), static_cast<CORBA::ULong>(bytes.size()));
        break;
      }
      if (!v.is_array()) fail(std::string("expected an array, not ") + v.type_name());
      if (tc->length() != 0 && v.size() > tc->length()) fail("sequence exceeds its bound");
      ok = out_.write_ulong(static_cast<CORBA::ULong>(v.size()));
      const std::string outer = path_;
      for (std::size_t i = 0; ok && i < v.size(); ++i) {
        path_ = outer + "[" + std::to_string(i) + "]";
        walk(element.in(), v[i], depth + 1);
      }
      path_ = outer;
      break;
    }
    case CORBA::tk_alias:
      walk(CORBA::TypeCode_var(tc->content_type()).in(), v, depth + 1);
      break;
    default:
      fail(std::string("values of kind ") + kind_name(tc->kind()) + " cannot be encoded");
  }
  // Gathers the results of the writes above in one place; a failed write ends the loops early
  // through ok and is reported here.
  if (!ok || !out_.good_bit()) fail("cannot write the value");
}

// ---- Whole buffers

Json decode_value(CORBA::TypeCode_ptr tc, const Bytes &bytes, int byte_order,
                  Decode_Options options) {
  // The stream aligns by memory address, so the octets have to start at an aligned one. This
  // buffer must outlive both the stream and the decoder, and the decoder gets the same pointer as
  // its origin.
  Aligned aligned(bytes.data(), bytes.size());
  TAO_InputCDR in(aligned.data(), aligned.size(), byte_order);
  Value_Decoder values(in, aligned.data(), 0, options);
  // tc must not be null, and apart from an any it must be of a kind that has a name, or name()
  // raises BadKind.
  Json j = values.value(tc, tc->kind() == CORBA::tk_any ? "any" : tc->name());
  // Leftover bytes suggest that the type does not fit the data. With 12 bytes given and 4 unread,
  // the message says byte 8.
  if (in.length() != 0)
    throw Failure("at byte " + std::to_string(bytes.size() - in.length()) + ": " +
                  std::to_string(in.length()) + " bytes after the value");
  return j;
}

// Writes in the byte order of this machine, the default of TAO_OutputCDR; decode_value needs that
// order to read the result back. tc must have a name here as well.
Bytes encode_value(CORBA::TypeCode_ptr tc, const Json &v) {
  TAO_OutputCDR out;
  Value_Encoder(out).value(tc, v, tc->name());
  Bytes bytes;
  // The stream adds further blocks as it grows, so the octets are gathered along the whole chain;
  // the first block alone could be just the beginning.
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    bytes.insert(bytes.end(), mb->rd_ptr(), mb->wr_ptr());
  return bytes;
}

}  // namespace inspect
