// The CDR decoding of every type of the module: the first byte picks the
// type, the rest is decoded as one value. A value that decodes is encoded
// again; that encoding must decode and encode to the same bytes.
#include "typed_input.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::type_seeds_on_request([](const ours_types::Row &row) { return row.encode(7); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz::on_typed_input(data, size, [](const ours_types::Row &row, wire::Input &in) {
    fuzz::Bytes once;
    if (!row.reencode(in.cdr(), once)) return;
    wire::Input again(once);
    fuzz::Bytes twice;
    if (!row.reencode(again.cdr(), twice))
      fuzz::breach("a decoded value's encoding does not decode");
    if (once != twice) fuzz::breach("encoding a decoded value is not a fixed point");
  });
}
