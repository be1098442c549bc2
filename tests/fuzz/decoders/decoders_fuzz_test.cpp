// Every decoder of the module, and the broker's Any and TypeCode decoders
// behind them, fed damaged encodings: each type's canonical encoding, alone and
// inside an Any, with bytes overwritten, runs of 0xFF laid over it and its end
// cut off, from a fixed start so that a failure can be replayed. A decoder may
// accept damaged input that still makes sense; it must never crash, read out
// of bounds or leak (the sanitizer build checks that), and a value it accepts
// must be usable: it is encoded again.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zOLTsm/SMCommon.h"
#include "support/wire.h"

#include "ours_types.h"  // after the library's declarations

namespace {

using ours_types::Row;
using wire::Bytes;

constexpr int kRounds = 2000;

Bytes damaged(const Bytes &original, std::mt19937 &random) {
  Bytes b = original;
  if (b.empty()) return b;
  std::uniform_int_distribution<size_t> at(0, b.size() - 1);
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes; ++i) {
    switch (random() % 4) {
      case 0: b[at(random)] = static_cast<unsigned char>(random()); break;
      case 1: {  // a count or length made huge
        const size_t from = at(random) & ~size_t(3);
        for (size_t k = from; k < b.size() && k < from + 4; ++k) b[k] = 0xFF;
        break;
      }
      case 2: b.resize(at(random)); break;
      default: b[at(random)] ^= static_cast<unsigned char>(1u << (random() % 8)); break;
    }
    if (b.empty()) break;
  }
  return b;
}

Bytes any_encoding(const Row &row, unsigned variant) {
  CORBA::Any any;
  row.insert(variant, any);
  wire::Output out;
  if (!(out.cdr() << any)) return Bytes();
  return out.bytes();
}

class Damaged : public ::testing::TestWithParam<Row> {};

TEST_P(Damaged, ValueEncodings) {
  const Row &row = GetParam();
  const Bytes original = row.encode(7);
  std::mt19937 random(std::hash<std::string>()(row.name));
  for (int round = 0; round < kRounds; ++round) {
    const Bytes b = damaged(original, random);
    wire::Input in(b);
    row.decodes(in.cdr());  // either answer is fine; only the way there is checked
  }
}

TEST_P(Damaged, AnyEncodings) {
  const Row &row = GetParam();
  const Bytes original = any_encoding(row, 7);
  ASSERT_FALSE(original.empty());
  std::mt19937 random(std::hash<std::string>()(row.name) + 1);
  for (int round = 0; round < kRounds; ++round) {
    const Bytes b = damaged(original, random);
    wire::Input in(b);
    CORBA::Any any;
    if (!(in.cdr() >> any)) continue;
    std::string why;
    row.extract_equals(any, 7, &why);  // a typed extraction decodes the value
    wire::Output again;
    again.cdr() << any;
  }
}

INSTANTIATE_TEST_SUITE_P(Module, Damaged, ::testing::ValuesIn(ours_types::kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
