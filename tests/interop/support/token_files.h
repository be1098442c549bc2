// Token files for the reference server: one token per line in hex digits, in
// a temporary file that goes with its object. Independent of any ORB.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace interop_support {

// The octets of a token (any container of bytes) as hex digits.
template <class Bytes>
std::string hex(const Bytes &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A temporary file with the given content, removed with the object.
class Temp_File {
 public:
  explicit Temp_File(const std::string &content) {
    char name[] = "/tmp/interop_test_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = name;
    const char *p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~Temp_File() { std::remove(path_.c_str()); }
  Temp_File(const Temp_File &) = delete;
  Temp_File &operator=(const Temp_File &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The server's token file content: one token per line in hex digits.
template <class Bytes>
std::string token_lines(const std::vector<Bytes> &tokens) {
  std::string content;
  for (const Bytes &t : tokens) content += hex(t) + "\n";
  return content;
}

}  // namespace interop_support
