// CORBA::Any decoding and extraction: the first byte picks a type of the
// module to extract, the rest is decoded as an Any. An Any that decodes is
// written again; what it writes must read back whole and write the same.
#include "typed_input.h"

namespace {

fuzz::Bytes written(const CORBA::Any &any) {
  wire::Output out;
  if (!(out.cdr() << any)) return fuzz::Bytes();
  return out.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::type_seeds_on_request([](const ours_types::Row &row) {
    CORBA::Any any;
    row.insert(7, any);
    return written(any);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz::on_typed_input(data, size, [](const ours_types::Row &row, wire::Input &in) {
    CORBA::Any any;
    if (!(in.cdr() >> any)) return;
    std::string why;
    row.extract_equals(any, 7, &why);  // a typed extraction decodes the value
    const fuzz::Bytes once = written(any);
    if (once.empty()) return;  // a value the writer refuses, such as a wide string without code set
    wire::Input again(once);
    CORBA::Any reread;
    if (!(again.cdr() >> reread) || again.cdr().length() != 0)
      fuzz::breach("an Any does not read back what it wrote");
    if (written(reread) != once) fuzz::breach("writing a decoded Any is not a fixed point");
  });
}
