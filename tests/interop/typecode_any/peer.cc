// The omniORB side of the TypeCode and Any interoperability test. Exchanges
// CDR (native byte order, starting aligned) through files:
//
//   typecode_any_peer write-tc NAME FILE   omniORB's TypeCode of NAME
//   typecode_any_peer check-tc NAME FILE   exit 0 if FILE holds a TypeCode equal() to it
//   typecode_any_peer write-any NAME FILE  an Any holding NAME's sample value
//   typecode_any_peer check-any NAME FILE  exit 0 if FILE holds an Any with that value
//
// NAME is one of Item, ItemSeq, Colour, Failure, Echo, Pair. Failures print
// one line on standard error and exit 1.
#include <sample.hh>

#include "sample_values.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Set once in main before run is called. echo() and the Echo row's check go through it, so neither
// may run earlier.
CORBA::ORB_var orb;

const char *const echo_location = "corbaloc::127.0.0.1:9/sample-echo";

bool same(const sample::Item &a, const sample::Item &b) {
  return a.n == b.n && std::strcmp(a.label, b.label) == 0;
}

sample::ItemSeq item_seq() {
  sample::ItemSeq s;
  s.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i) s[i] = sample_item<sample::Item>(sample_seq_values[i]);
  return s;
}

sample::Item item() { return sample_item<sample::Item>(sample_item_value); }
sample::Pair pair() { return sample_pair<sample::Pair>(); }

CORBA::Object_ptr echo() { return orb->string_to_object(echo_location); }

// One row per NAME. run uses tc alone for the TypeCode modes, insert to build the Any it writes,
// and tc followed by check for the Any it reads.
struct Sample {
  const char *name;
  // Holding the address of the constant defers reading it until run dereferences it, so the table
  // may be initialised before the constant is.
  const CORBA::TypeCode_ptr *tc;  // omniORB sets its constants at start-up
  void (*insert)(CORBA::Any &);
  // False both when the Any holds another type and when the value differs.
  bool (*check)(const CORBA::Any &);
};

const Sample samples[] = {
    {"Item", &sample::_tc_Item, [](CORBA::Any &a) { a <<= item(); },
     [](const CORBA::Any &a) {
       // The Any keeps ownership of what it extracts, so v must not be freed and is valid only as
       // long as a.
       const sample::Item *v = nullptr;
       return (a >>= v) && same(*v, item());
     }},
    {"ItemSeq", &sample::_tc_ItemSeq, [](CORBA::Any &a) { a <<= item_seq(); },
     [](const CORBA::Any &a) {
       const sample::ItemSeq *v = nullptr;
       // Checking the length first keeps the indexing below within both sequences.
       if (!(a >>= v) || v->length() != 3) return false;
       const sample::ItemSeq expected = item_seq();
       for (CORBA::ULong i = 0; i < 3; ++i)
         if (!same((*v)[i], expected[i])) return false;
       return true;
     }},
    {"Colour", &sample::_tc_Colour, [](CORBA::Any &a) { a <<= sample::GREEN; },
     [](const CORBA::Any &a) {
       sample::Colour c = sample::RED;
       return (a >>= c) && c == sample::GREEN;
     }},
    {"Failure", &sample::_tc_Failure,
     [](CORBA::Any &a) { a <<= sample::Failure(sample_failure_code, sample_failure_why); },
     [](const CORBA::Any &a) {
       const sample::Failure *f = nullptr;
       return (a >>= f) && f->code == sample_failure_code &&
              std::strcmp(f->why, sample_failure_why) == 0;
     }},
    {"Echo", &sample::_tc_Echo,
     [](CORBA::Any &a) {
       CORBA::Object_var obj = echo();
       // The unchecked narrow asks the object nothing, so no server has to listen at
       // echo_location.
       sample::Echo_var e = sample::Echo::_unchecked_narrow(obj);
       a <<= e.in();
     },
     [](const CORBA::Any &a) {
       sample::Echo_ptr e = sample::Echo::_nil();
       if (!(a >>= e) || CORBA::is_nil(e)) return false;
       CORBA::Object_var expected = echo();
       // References are compared as stringified text, so a change to the host, port or object key
       // counts as a difference.
       CORBA::String_var got = orb->object_to_string(e);
       CORBA::String_var want = orb->object_to_string(expected);
       return std::strcmp(got, want) == 0;
     }},
    {"Pair", &sample::_tc_Pair, [](CORBA::Any &a) { a <<= pair(); },
     [](const CORBA::Any &a) {
       const sample::Pair *p = nullptr;
       return (a >>= p) && same(p->first, pair().first) && same(p->second, pair().second);
     }},
};

bool write_file(const char *path, cdrMemoryStream &s) {
  // If the open fails, the write does nothing and the stream stays failed, so the result is false.
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char *>(s.bufPtr()), s.bufSize());
  return static_cast<bool>(f);
}

// The file's bytes in a buffer aligned for any CDR item.
std::vector<CORBA::Double> read_file(const char *path, size_t &size) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size = bytes.size();
  // Rounds up to whole doubles: 20 bytes give 20 / 8 + 1 = 3 elements, and an empty file still
  // gives one. The exact byte count goes back through size.
  std::vector<CORBA::Double> buf(size / sizeof(CORBA::Double) + 1);
  std::memcpy(buf.data(), bytes.data(), size);
  return buf;
}

// Returns the exit status, so callers can report and return in one statement.
int fail(const char *what) {
  std::fprintf(stderr, "typecode_any_peer: %s\n", what);
  return 1;
}

int run(const std::string &mode, const Sample &s, const char *path) {
  if (mode == "write-tc" || mode == "write-any") {
    cdrMemoryStream out;
    if (mode == "write-tc") {
      CORBA::TypeCode::marshalTypeCode(*s.tc, out);
    } else {
      CORBA::Any a;
      s.insert(a);
      // With a stream on the right, this operator marshals the Any, TypeCode then value; `a <<=
      // in` below is its inverse.
      a >>= out;
    }
    return write_file(path, out) ? 0 : fail("cannot write the file");
  }
  size_t size = 0;
  std::vector<CORBA::Double> buf = read_file(path, size);
  // Takes the file's size, not that of buf, or the padding would count as bytes left over.
  cdrMemoryStream in(buf.data(), size);
  if (mode == "check-tc") {
    CORBA::TypeCode_var tc = CORBA::TypeCode::unmarshalTypeCode(in);
    // True means one more octet could still be read, which here is the failure.
    if (in.checkInputOverrun(1, 1)) return fail("bytes left after the TypeCode");
    // equal() also compares aliases, so a plain sequence does not pass for ItemSeq.
    return tc->equal(*s.tc) ? 0 : fail("TypeCode not equal to omniORB's");
  }
  if (mode == "check-any") {
    CORBA::Any a;
    a <<= in;
    if (in.checkInputOverrun(1, 1)) return fail("bytes left after the Any");
    CORBA::TypeCode_var tc = a.type();
    if (!tc->equal(*s.tc)) return fail("Any's TypeCode not equal to omniORB's");
    return s.check(a) ? 0 : fail("Any's value differs");
  }
  return fail("unknown mode");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return fail("usage: typecode_any_peer MODE NAME FILE");
  // The ORB sees only the program name, not MODE, NAME or FILE.
  int orb_argc = 1;
  orb = CORBA::ORB_init(orb_argc, argv);
  // run returns 0 or 1, so -1 after the loop means that no row matched.
  int rc = -1;
  try {
    for (const Sample &s : samples)
      if (std::strcmp(s.name, argv[2]) == 0) rc = run(argv[1], s, argv[3]);
    if (rc == -1) rc = fail("unknown type name");
  } catch (const CORBA::SystemException &e) {
    rc = fail(e._name());
  } catch (...) {
    rc = fail("exception");
  }
  // Placed after the handlers, so it also runs when a check threw.
  orb->destroy();
  return rc;
}
