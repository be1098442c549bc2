// The hex codec shared by stringified references, URL escapes and the tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/hex.h"

namespace {

// Runs the decoder over good and bad texts, then the encoder and the way back. A failed decode
// must report the position and a reason and leave the output vector as it was, while a good one
// adds its octets behind what the vector already held.
TEST(Hex, DecodesPairsAndSaysWhereItStopped) {
  struct Case {
    const char *text;
    broker::Hex_Spaces spaces;
    bool ok;
    std::vector<unsigned char> octets;  // when ok
    size_t offset;                      // when not
  };
  using S = broker::Hex_Spaces;
  // Offsets count characters of the original text, skipped spaces included: in "a b c" the first
  // two digits pair up, and c is left over at offset 4.
  const Case cases[] = {
      {"", S::refused, true, {}, 0},
      {"00fFa9", S::refused, true, {0x00, 0xff, 0xa9}, 0},
      {"0 1\n\t2f", S::skipped, true, {0x01, 0x2f}, 0},
      {"0 1", S::refused, false, {}, 1},
      {"abc", S::refused, false, {}, 2},  // the digit left without a partner
      {"a b c", S::skipped, false, {}, 4},
      {"12g4", S::refused, false, {}, 2},
      {"12-", S::refused, false, {}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<unsigned char> out = {0x42};  // decoding appends, and keeps this on failure
    broker::Hex_Error error;
    EXPECT_EQ(broker::hex_decode(std::string(c.text), out, c.spaces, &error), c.ok);
    std::vector<unsigned char> expected = {0x42};
    if (c.ok) {
      expected.insert(expected.end(), c.octets.begin(), c.octets.end());
    } else {
      EXPECT_EQ(error.offset, c.offset);
      EXPECT_NE(error.reason, nullptr);
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(Hex, EncodesLowerCaseAndRoundTrips) {
  // Includes zero, which must keep both its digits, and values on either side of 0x80, where a
  // signed char would turn negative.
  const unsigned char bytes[] = {0x00, 0x7f, 0x80, 0xab, 0xff};
  const std::string text = broker::hex_encode(bytes, sizeof bytes);
  EXPECT_EQ(text, "007f80abff");
  std::vector<unsigned char> back;
  ASSERT_TRUE(broker::hex_decode(text, back));
  EXPECT_EQ(back, std::vector<unsigned char>(bytes, bytes + sizeof bytes));
}

}  // namespace
