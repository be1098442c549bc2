// TypeCode decoding and queries: a TypeCode that decodes answers every query
// for its kind, equals itself, and encodes to bytes that decode to an equal
// TypeCode and encode the same again.
#include "fuzz_support.h"

#include "ours_types.h"  // after the library's declarations

namespace {

fuzz::Bytes written(CORBA::TypeCode_ptr tc) {
  wire::Output out;
  if (!(out.cdr() << tc)) return fuzz::Bytes();
  return out.bytes();
}

// Asks everything a client may ask; the answers themselves do not matter.
void query(CORBA::TypeCode_ptr tc, int depth) {
  if (depth > 8) return;
  try {
    (void)tc->id();
    (void)tc->name();
  } catch (const CORBA::Exception &) {
  }
  try {
    const CORBA::ULong n = tc->member_count();
    for (CORBA::ULong i = 0; i < n && i < 64; ++i) {
      (void)tc->member_name(i);
      CORBA::TypeCode_var member = tc->member_type(i);
      query(member.in(), depth + 1);
    }
  } catch (const CORBA::Exception &) {
  }
  try {
    (void)tc->length();
  } catch (const CORBA::Exception &) {
  }
  try {
    CORBA::TypeCode_var content = tc->content_type();
    query(content.in(), depth + 1);
  } catch (const CORBA::Exception &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::seeds_on_request([] {
    std::vector<fuzz::Bytes> seeds;
    for (const ours_types::Row &row : ours_types::kRows) seeds.push_back(written(*row.tc));
    return seeds;
  });
  fuzz::orb();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  wire::Input in(fuzz::Bytes(data, data + size));
  CORBA::TypeCode_var tc;
  if (!(in.cdr() >> tc.out())) return 0;
  (void)tc->kind();
  query(tc.in(), 0);
  if (!tc->equal(tc.in()) || !tc->equivalent(tc.in()))
    fuzz::breach("a TypeCode differs from itself");
  const fuzz::Bytes once = written(tc.in());
  if (once.empty()) fuzz::breach("a decoded TypeCode does not encode");
  wire::Input again(once);
  CORBA::TypeCode_var reread;
  if (!(again.cdr() >> reread.out())) fuzz::breach("a TypeCode's encoding does not decode");
  if (!reread->equal(tc.in())) fuzz::breach("a TypeCode decodes to another one");
  if (written(reread.in()) != once)
    fuzz::breach("encoding a decoded TypeCode is not a fixed point");
  return 0;
}
