// Text from the input or from a peer, made fit for one line of a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tools {

// UTF-8 text with its control characters (C0, DEL and C1) written as \u00XX,
// so that text taken from the input can neither break a line nor drive a
// terminal.
inline std::string without_controls(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned c = static_cast<unsigned char>(s[i]);
    // C1 controls: U+0080 to U+009F, two bytes in UTF-8.
    const bool c1 =
        c == 0xc2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xe0) == 0x80;
    if (c1) c = static_cast<unsigned char>(s[++i]);
    if (c < 0x20 || c == 0x7f || c1) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tools
