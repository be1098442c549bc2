// For the targets whose input starts with a byte that picks a type of the
// module: the type it picks, and seeds made from each type's own encodings.
#pragma once

#include "fuzz_support.h"

#include "ours_types.h"  // after the library's declarations

namespace fuzz {

constexpr size_t kTypes = sizeof ours_types::kRows / sizeof ours_types::kRows[0];

inline const ours_types::Row &type_of(uint8_t first) { return ours_types::kRows[first % kTypes]; }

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
