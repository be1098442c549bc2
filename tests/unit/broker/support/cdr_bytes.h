// Writing CDR by hand, in either byte order, for inputs that the broker's own
// encoders would never produce.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "broker/cdr.h"

namespace test {

class Cdr_Bytes {
 public:
  explicit Cdr_Bytes(bool big_endian = ACE_CDR_BYTE_ORDER == 0) : big_(big_endian) {}

  Cdr_Bytes &octet(uint8_t v) {
    data_.push_back(static_cast<char>(v));
    return *this;
  }
  Cdr_Bytes &ulong(uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) octet(static_cast<uint8_t>(v >> (big_ ? 24 - 8 * i : 8 * i)));
    return *this;
  }
  Cdr_Bytes &string(const char *s) {
    const size_t n = std::strlen(s) + 1;
    ulong(static_cast<uint32_t>(n));
    data_.insert(data_.end(), s, s + n);
    return *this;
  }
  // Opens an encapsulation: its length (filled in by close) and byte order.
  size_t open() {
    ulong(0);
    const size_t at = data_.size() - 4;
    octet(big_ ? 0 : 1);
    return at;
  }
  Cdr_Bytes &close(size_t at) {
    const uint32_t n = static_cast<uint32_t>(data_.size() - at - 4);
    for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<char>(n >> (big_ ? 24 - 8 * i : 8 * i));
    return *this;
  }
  // The position of the next aligned ulong: where a TypeCode starts.
  size_t next_ulong() {
    align(4);
    return data_.size();
  }
  // An indirection to the TypeCode that starts at target.
  Cdr_Bytes &indirection(size_t target) {
    ulong(0xffffffff);
    const size_t at = next_ulong();
    return ulong(static_cast<uint32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(at)));
  }

  size_t size() const { return data_.size(); }
  bool big_endian() const { return big_; }
  // A stream over the first n bytes (all by default).
  TAO_InputCDR input(size_t n = SIZE_MAX) const {
    return TAO_InputCDR(data_.data(), n < data_.size() ? n : data_.size(), big_ ? 0 : 1);
  }

 private:
  void align(size_t n) {
    while (data_.size() % n != 0) data_.push_back(0);
  }
  bool big_;
  std::vector<char> data_;
};

// The TypeCode of sample::Item as another ORB writes it; returns where it starts.
inline size_t write_item_typecode(Cdr_Bytes &b) {
  const size_t start = b.next_ulong();
  b.ulong(15);  // tk_struct
  const size_t item = b.open();
  b.string("IDL:sample/Item:1.0").string("Item").ulong(2).string("n");
  b.ulong(21);  // tk_alias
  const size_t count = b.open();
  b.string("IDL:sample/Count:1.0").string("Count").ulong(3);  // tk_long
  b.close(count);
  b.string("label").ulong(18).ulong(0);  // unbounded tk_string
  b.close(item);
  return start;
}

}  // namespace test
