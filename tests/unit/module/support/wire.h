// Test helpers: streams over literal bytes, the bytes a stream holds, and a
// fragmentation strategy that refuses a chosen write.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zOLTsm/SMCommon.h"

namespace wire {

typedef std::vector<std::uint8_t> Bytes;

// Concatenates pieces written as bytes or as text (without a terminator).
struct Piece {
  Piece(std::initializer_list<std::uint8_t> b) : bytes(b) {}
  Piece(const char *text) : bytes(text, text + std::strlen(text)) {}
  Bytes bytes;
};
inline Bytes bytes(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece &p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// A GIOP 1.2 output stream over zeroed storage, so that alignment gaps read
// as zero. ACE writes in the native byte order; the tables of the tests are
// little-endian.
class Output {
 public:
  explicit Output(std::size_t size = 4096)
      : storage_(size + ACE_CDR::MAX_ALIGNMENT, 0),
        cdr_(aligned(), size, ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN) {}
  TAO_OutputCDR &cdr() { return cdr_; }
  Bytes bytes() const {
    Bytes out;
    for (const ACE_Message_Block *mb = cdr_.begin(); mb != nullptr; mb = mb->cont())
      out.insert(out.end(), mb->rd_ptr(), mb->wr_ptr());
    return out;
  }

 private:
  char *aligned() { return ACE_ptr_align_binary(storage_.data(), ACE_CDR::MAX_ALIGNMENT); }
  std::vector<char> storage_;
  TAO_OutputCDR cdr_;
};

// A little-endian GIOP 1.2 input stream over a copy of the given bytes, in a
// message block of its own (no don't-delete flag), with the given ORB core.
class Input {
 public:
  explicit Input(const Bytes &b, TAO_ORB_Core *core = nullptr)
      : block_(b.size() + ACE_CDR::MAX_ALIGNMENT) {
    ACE_CDR::mb_align(&block_);
    if (!b.empty()) std::memcpy(block_.wr_ptr(), b.data(), b.size());
    block_.wr_ptr(b.size());
    cdr_ = new TAO_InputCDR(&block_, ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN, 1, 2, core);
  }
  ~Input() { delete cdr_; }
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  TAO_InputCDR &cdr() { return *cdr_; }

 private:
  ACE_Message_Block block_;
  TAO_InputCDR *cdr_;
};

// Fails the n-th guarded write (counting from 1) and every one after it.
class Refuse_From : public broker::detail::Fragmentation_Strategy {
 public:
  explicit Refuse_From(int n) : n_(n) {}
  bool fragment(TAO_OutputCDR &, ACE_CDR::ULong, ACE_CDR::ULong) override { return ++calls_ < n_; }
  int calls() const { return calls_; }

 private:
  int n_;
  int calls_ = 0;
};

// A little-endian unsigned 32-bit value.
inline Bytes u32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// The little-endian encoding of a GIOP 1.2 wide string of ASCII text: the
// octet count, a byte-order mark, UTF-16 units.
inline Bytes wide(const char *text) {
  const std::size_t n = std::strlen(text);
  if (n == 0) return u32(0);
  Bytes out = u32(static_cast<std::uint32_t>(2 * (n + 1)));
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<std::uint8_t>(text[i]));
    out.push_back(0);
  }
  return out;
}

inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::wstring ws(const CORBA::WChar *s) { return s == nullptr ? L"<null>" : s; }
inline std::string ns(const char *s) { return s == nullptr ? "<null>" : s; }

}  // namespace wire
