// Hexadecimal text: one validating codec for stringified references, URL
// escapes, token files and dumps. Header-only, so that tools built on another
// ORB can share it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// Where and why decoding stopped. The reason never quotes the input, which
// may be a secret.
struct Hex_Error {
  std::size_t offset = 0;  // of the offending character in the text
  const char *reason = nullptr;
};

enum class Hex_Spaces { refused, skipped };

// Appends the octets of text (pairs of hex digits) to out. With
// Hex_Spaces::skipped, white space may stand anywhere between digits. On
// failure returns false, leaves out as it was and fills *error if given.
inline bool hex_decode(const char *text, std::size_t size, std::vector<unsigned char> &out,
                       Hex_Spaces spaces = Hex_Spaces::refused, Hex_Error *error = nullptr) {
  const std::size_t start = out.size();
  int high = -1;
  std::size_t high_at = 0;
  auto fail = [&](std::size_t at, const char *why) {
    out.resize(start);
    if (error != nullptr) *error = Hex_Error{at, why};
    return false;
  };
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (spaces == Hex_Spaces::skipped &&
        (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'))
      continue;
    const int d = hex_digit(c);
    if (d < 0) return fail(i, "not a hex digit");
    if (high < 0) {
      high = d;
      high_at = i;
    } else {
      out.push_back(static_cast<unsigned char>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) return fail(high_at, "odd number of hex digits");
  return true;
}

inline bool hex_decode(const std::string &text, std::vector<unsigned char> &out,
                       Hex_Spaces spaces = Hex_Spaces::refused, Hex_Error *error = nullptr) {
  return hex_decode(text.data(), text.size(), out, spaces, error);
}

// Lower-case digits, two per octet.
inline std::string hex_encode(const void *data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char *p = static_cast<const unsigned char *>(data);
  std::string s;
  s.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 0xf];
  }
  return s;
}

}  // namespace broker

BROKER_NAMESPACE_END
