// For the targets whose input starts with a byte that picks a type of the
// module: the type it picks, and seeds made from each type's own encodings.
#pragma once

#include "fuzz_support.h"

#include "ours_types.h"  // after the library's declarations

namespace fuzz {

constexpr size_t kTypes = sizeof ours_types::kRows / sizeof ours_types::kRows[0];

inline const ours_types::Row &type_of(uint8_t first) { return ours_types::kRows[first % kTypes]; }

// Runs check(row, in) on an input: its first byte picks the type, the rest is
// the stream. An empty input is passed over.
template <class Check>
int on_typed_input(const uint8_t *data, size_t size, Check check) {
  if (size == 0) return 0;
  const Bytes rest(data + 1, data + size);
  wire::Input in(rest);
  check(type_of(data[0]), in);
  return 0;
}

// Seeds one input per type: its byte, then what rest(row) makes of it.
inline void type_seeds_on_request(Bytes (*rest)(const ours_types::Row &)) {
  seeds_on_request([rest] {
    std::vector<Bytes> seeds;
    for (size_t i = 0; i < kTypes; ++i) seeds.push_back(tagged(i, rest(ours_types::kRows[i])));
    return seeds;
  });
  orb();
}

}  // namespace fuzz
