// The CDR decoding of every type of the module: the first byte picks the
// type, the rest is decoded as one value. A value that decodes is encoded
// again; that encoding must decode and encode to the same bytes.
#include "fuzz_support.h"

#include "ours_types.h"  // after the library's declarations

namespace {

using ours_types::kRows;
constexpr size_t kTypes = sizeof kRows / sizeof kRows[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::seeds_on_request([] {
    std::vector<fuzz::Bytes> seeds;
    for (size_t i = 0; i < kTypes; ++i) seeds.push_back(fuzz::tagged(i, kRows[i].encode(7)));
    return seeds;
  });
  fuzz::orb();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const ours_types::Row &row = kRows[data[0] % kTypes];
  const fuzz::Bytes input(data + 1, data + size);
  wire::Input in(input);
  fuzz::Bytes once;
  if (!row.reencode(in.cdr(), once)) return 0;
  wire::Input again(once);
  fuzz::Bytes twice;
  if (!row.reencode(again.cdr(), twice)) fuzz::breach("a decoded value's encoding does not decode");
  if (once != twice) fuzz::breach("encoding a decoded value is not a fixed point");
  return 0;
}
