/*
 * Converts names between their stringified form and a list of id and kind pairs, and applies or
 * removes the %-escapes of URLs. Parsing works in two stages: the text is first cut at unescaped
 * slashes with its backslashes left in place, and each piece is then split at its dot and
 * unescaped. The parsing, formatting and decoding functions build their result in a local and move
 * it out at the end, so a failure leaves the caller's variable untouched.
 */
#include "naming/string_name.h"

#include <cstring>

#include "broker/hex.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

bool is_escapable(char c) { return c == '/' || c == '.' || c == '\\'; }

// One component, from an unescaped text without separating '/'.
bool parse_component(const std::string &text, Name_Part &part) {
  if (text.empty()) return false;
  // A lone dot has to be caught before the loop, which would reject it as an id with an empty
  // kind.
  if (text == ".") {
    part = Name_Part();
    return true;
  }
  std::string fields[2];
  int field = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size() || !is_escapable(text[i + 1])) return false;
      // The escaped character is copied without being taken for a separator: a\.b.c gives id a.b
      // and kind c.
      fields[field] += text[++i];
    } else if (c == '.') {
      if (field == 1) return false;
      field = 1;
    } else {
      fields[field] += c;
    }
  }
  // "id." is not a form of its own: an empty kind is written without the dot.
  if (field == 1 && fields[1].empty()) return false;
  part.id = std::move(fields[0]);
  part.kind = std::move(fields[1]);
  return true;
}

void append_escaped(const std::string &field, std::string &out) {
  for (char c : field) {
    if (is_escapable(c)) out += '\\';
    out += c;
  }
}

// strchr also finds the terminating NUL, so NUL is excluded first. The percent sign is not in the
// set and is therefore escaped itself.
bool is_url_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr(";/:?@&=+$,-_.!~*'()", c) != nullptr);
}

}  // namespace

bool parse_string_name(const std::string &text, Name_Parts &parts) {
  Name_Parts parsed;
  size_t start = 0;
  // The index runs one past the last character so that the end closes the final component: a/b
  // yields a at index 1 and b at index 3, while a/ ends in an empty component and fails.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '\\') {
      if (++i == text.size()) return false;  // the escaped character never separates
      continue;
    }
    if (i < text.size() && text[i] != '/') continue;
    Name_Part part;
    if (!parse_component(text.substr(start, i - start), part)) return false;
    parsed.push_back(std::move(part));
    start = i + 1;
  }
  parts = std::move(parsed);
  return true;
}

bool format_string_name(const Name_Parts &parts, std::string &text) {
  if (parts.empty()) return false;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += '/';
    const Name_Part &p = parts[i];
    if (p.id.empty() && p.kind.empty()) {
      out += '.';
      continue;
    }
    append_escaped(p.id, out);
    if (!p.kind.empty()) {
      out += '.';
      append_escaped(p.kind, out);
    }
  }
  text = std::move(out);
  return true;
}

bool decode_url_escapes(const std::string &text, std::string &decoded) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must be present: for a final %2, i + 2 equals the size. %2F gives 2 << 4 | 15,
      // which is 47, the slash.
      if (i + 2 >= text.size()) return false;
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else if (c < 0x21 || c > 0x7e) {
      return false;
    } else {
      out += static_cast<char>(c);
    }
  }
  decoded = std::move(out);
  return true;
}

bool decode_url_string(const std::string &text, std::string &decoded) {
  std::string out;
  if (!decode_url_escapes(text, out) || out.find('\0') != std::string::npos) return false;
  decoded = std::move(out);
  return true;
}

std::string encode_url_escapes(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (is_url_plain(static_cast<unsigned char>(c)))
      out += c;
    else
      out += '%' + hex_encode(&c, 1);
  }
  return out;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
