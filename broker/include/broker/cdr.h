// The broker's CDR streams: ACE's streams with the broker's fragmentation hook,
// ORB core, failure reasons and code-set translators (cdr/translators.h).
#pragma once

#include <ace/CDR_Stream.h>
#include <ace/Message_Block.h>

#include <cstring>
#include <type_traits>

#include "broker/basic_types.h"

BROKER_NAMESPACE_BEGIN

class TAO_OutputCDR;

// The inline paths of the streams, with ACE's inline buffer adjustment
// inlined into them (the compiler would otherwise keep it out of line).
#if defined(__GNUC__)
#define BROKER_CDR_FAST __attribute__((always_inline, flatten)) inline
#else
#define BROKER_CDR_FAST inline
#endif

namespace broker {

// Why a stream of the broker failed, as far as the code that failed it knows.
// The code-set translators and the codecs set it; the invocation reads it to
// choose the exception it raises.
enum class Stream_Failure : unsigned char {
  none,               // not failed, or failed by ACE's own checks
  malformed,          // the bytes read are not a valid encoding
  no_wchar_code_set,  // wide characters on a connection that negotiated none
  unconvertible,      // a valid character that the code set it goes to cannot hold
};

namespace detail {

// The primitives that travel as a 2-, 4- or 8-byte image of their value.
template <class T>
constexpr bool is_cdr_number = std::is_arithmetic<T>::value && !std::is_same<T, bool>::value &&
                               (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

// One number aligned to its size from any input stream: a pointer bump with
// one bounds check in the stream's own byte order, ACE's out-of-line read
// when it must swap. The same result and failure as ACE's read_short,
// read_long and read_longlong (x unchanged, the stream failed).
template <class T>
ACE_CDR::Boolean read_swapped(ACE_InputCDR &in, T &x) {
  typedef std::conditional_t<sizeof(T) == 2, ACE_CDR::UShort,
                             std::conditional_t<sizeof(T) == 4, ACE_CDR::ULong, ACE_CDR::ULongLong>>
      Unit;
  Unit unit;
  bool read;
  if constexpr (sizeof(T) == 2) {
    read = in.read_ushort(unit);
  } else if constexpr (sizeof(T) == 4) {
    read = in.read_ulong(unit);
  } else {
    read = in.read_ulonglong(unit);
  }
  if (read) std::memcpy(&x, &unit, sizeof(T));
  return read;
}
template <class T>
BROKER_CDR_FAST ACE_CDR::Boolean read_number(ACE_InputCDR &in, T &x) {
  static_assert(is_cdr_number<T>, "a 2-, 4- or 8-byte number");
  if (in.do_byte_swap()) return read_swapped(in, x);
  char *buf = nullptr;
  if (in.adjust(sizeof(T), buf) != 0) return false;
  std::memcpy(&x, buf, sizeof(T));
  return true;
}

class Stream_Allocator;

// Decides, before each guarded primitive write, whether the stream may go on.
// The GIOP layer uses it to split long requests into fragments; tests use it
// to make a write fail.
class BROKER_EXPORT Fragmentation_Strategy {
 public:
  virtual ~Fragmentation_Strategy();
  // Returns false to make the guarded write fail.
  virtual bool fragment(TAO_OutputCDR &cdr, ACE_CDR::ULong alignment, ACE_CDR::ULong size) = 0;
};

}  // namespace detail
}  // namespace broker

// Output streams always write in the host's byte order (GIOP lets the sender
// choose; the order travels in every header and encapsulation). A byte_order
// argument is accepted for compatibility and ignored, so that byte_order()
// never disagrees with the bytes written.
class BROKER_EXPORT TAO_OutputCDR : public ACE_OutputCDR {
 public:
  TAO_OutputCDR();
  explicit TAO_OutputCDR(size_t size, int byte_order = ACE_CDR::BYTE_ORDER_NATIVE,
                         ACE_CDR::Octet major_version = ACE_CDR_GIOP_MAJOR_VERSION,
                         ACE_CDR::Octet minor_version = ACE_CDR_GIOP_MINOR_VERSION);
  // Writes into a buffer the caller owns (and keeps alive).
  TAO_OutputCDR(char *data, size_t size, int byte_order = ACE_CDR::BYTE_ORDER_NATIVE,
                ACE_CDR::Octet major_version = ACE_CDR_GIOP_MAJOR_VERSION,
                ACE_CDR::Octet minor_version = ACE_CDR_GIOP_MINOR_VERSION);
  ~TAO_OutputCDR();

  TAO_OutputCDR(const TAO_OutputCDR &) = delete;
  TAO_OutputCDR &operator=(const TAO_OutputCDR &) = delete;

  // Called before every guarded primitive write with the item's alignment and
  // size. True on a plain stream; the installed strategy decides otherwise.
  bool fragment_stream(ACE_CDR::ULong alignment, ACE_CDR::ULong size) {
    return fragmentation_ == nullptr || fragmentation_->fragment(*this, alignment, size);
  }

  // One number in the host's byte order, aligned to its size: a pointer bump
  // with one bounds check while the current buffer has room; growing the
  // buffer is ACE's out-of-line path. The same bytes and failure as ACE's
  // write_short, write_long and write_longlong; no fragmentation hook.
  template <class T>
  BROKER_CDR_FAST ACE_CDR::Boolean write_number(T x) {
    static_assert(broker::detail::is_cdr_number<T>, "a 2-, 4- or 8-byte number");
    char *buf = nullptr;
    if (adjust(sizeof(T), buf) != 0) return false;
    std::memcpy(buf, &x, sizeof(T));
    return true;
  }
  BROKER_CDR_FAST ACE_CDR::Boolean write_octet_value(ACE_CDR::Octet x) {
    char *buf = nullptr;
    if (adjust(1, buf) != 0) return false;
    *buf = static_cast<char>(x);
    return true;
  }

  // Bulk writes of arrays. Large arrays are copied into buffer space that is
  // not zeroed first (the copy covers it), the only difference from ACE's.
  // Small arrays are copied inline while the current buffer has room.
  ACE_CDR::Boolean write_octet_array(const ACE_CDR::Octet *x, ACE_CDR::ULong length) {
    return write_units(x, 1, length);
  }
  ACE_CDR::Boolean write_short_array(const ACE_CDR::Short *x, ACE_CDR::ULong length) {
    return write_units(x, 2, length);
  }
  ACE_CDR::Boolean write_long_array(const ACE_CDR::Long *x, ACE_CDR::ULong length) {
    return write_units(x, 4, length);
  }
  // A count and then length units of size bytes (2 or 4), as
  // write_number(count) followed by write_units(x, size, length) would write
  // them (no padding lies between), with one bounds check for small arrays.
  BROKER_CDR_FAST ACE_CDR::Boolean write_counted_units(ACE_CDR::ULong count, const void *x,
                                                       size_t size, ACE_CDR::ULong length) {
    const size_t n = size * length;
    if (n >= kInlineCopy || do_byte_swap())
      return write_number(count) && write_units(x, size, length);
    char *buf = nullptr;
    if (adjust(4 + n, 4, buf) != 0) return false;
    std::memcpy(buf, &count, 4);
    copy_small(buf + 4, static_cast<const char *>(x), n);
    return true;
  }

  // length units of size bytes (1, 2 or 4), each aligned to its size and
  // already in the host's byte order, from memory that holds them packed.
  BROKER_CDR_FAST ACE_CDR::Boolean write_units(const void *x, size_t size, ACE_CDR::ULong length) {
    const size_t n = size * length;
    if (n != 0 && n < kInlineCopy && !do_byte_swap()) {
      char *buf = nullptr;
      if (adjust(n, size, buf) != 0) return false;
      copy_small(buf, static_cast<const char *>(x), n);
      return true;
    }
    return write_bulk(x, size, size, length);
  }

  broker::detail::Fragmentation_Strategy *fragmentation_strategy() const { return fragmentation_; }
  void fragmentation_strategy(broker::detail::Fragmentation_Strategy *s) { fragmentation_ = s; }

  // Why the stream failed; recorded by whatever cleared its good bit.
  broker::Stream_Failure failure() const { return failure_; }
  void failure(broker::Stream_Failure why) { failure_ = why; }

  // Large arrays lent to a message instead of copied into it: the stream
  // holds a placeholder of the array's length modulo 8 bytes at offset, so
  // that what follows keeps its alignment, and whoever sends the message
  // sends the array's own memory in the placeholder's place. Only for a
  // message that is sent while the arrays it borrows stay unchanged.
  struct Lent {
    size_t offset;  // where the array goes, in the stream's bytes
    const char *data;
    size_t length;
    size_t placeholder;
  };
  static constexpr size_t kMaxLent = 4;
  // Turns lending on or off; either way the stream forgets what it borrowed.
  void lend_large_arrays(bool on) {
    lending_ = on;
    lent_count_ = 0;
  }
  size_t lent_count() const { return lent_count_; }
  const Lent &lent(size_t i) const { return lent_[i]; }
  // The length of the message as it goes out: the stream's own bytes with
  // each placeholder replaced by its array.
  size_t wire_length() const;

 private:
  // Arrays at least this large take the out-of-line path.
  static constexpr size_t kInlineCopy = 256;

  // Copies n < kInlineCopy bytes; the few bytes of short arrays without a
  // call.
  static void copy_small(char *to, const char *from, size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {  // two copies of 8 that may overlap
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }

  ACE_CDR::Boolean write_bulk(const void *x, size_t size, size_t align, ACE_CDR::ULong length);

  broker::detail::Fragmentation_Strategy *fragmentation_ = nullptr;
  broker::Stream_Failure failure_ = broker::Stream_Failure::none;
  broker::detail::Stream_Allocator *allocator_;  // shared with the stream's buffers; never null
  bool lending_ = false;
  size_t lent_count_ = 0;
  Lent lent_[kMaxLent];
};

class BROKER_EXPORT TAO_InputCDR : public ACE_InputCDR {
 public:
  // Reads a buffer the caller owns; its message block carries the don't-delete flag.
  TAO_InputCDR(const char *buf, size_t bufsiz, int byte_order = ACE_CDR::BYTE_ORDER_NATIVE,
               ACE_CDR::Octet major_version = ACE_CDR_GIOP_MAJOR_VERSION,
               ACE_CDR::Octet minor_version = ACE_CDR_GIOP_MINOR_VERSION,
               TAO_ORB_Core *orb_core = nullptr);
  // Shares the block's data by reference count (a chain is copied).
  explicit TAO_InputCDR(const ACE_Message_Block *data, int byte_order = ACE_CDR::BYTE_ORDER_NATIVE,
                        ACE_CDR::Octet major_version = ACE_CDR_GIOP_MAJOR_VERSION,
                        ACE_CDR::Octet minor_version = ACE_CDR_GIOP_MINOR_VERSION,
                        TAO_ORB_Core *orb_core = nullptr);
  // Takes over a data block; with flag 0 the stream releases it.
  TAO_InputCDR(ACE_Data_Block *data, ACE_Message_Block::Message_Flags flag,
               size_t read_pointer_position, size_t write_pointer_position,
               int byte_order = ACE_CDR::BYTE_ORDER_NATIVE,
               ACE_CDR::Octet major_version = ACE_CDR_GIOP_MAJOR_VERSION,
               ACE_CDR::Octet minor_version = ACE_CDR_GIOP_MINOR_VERSION,
               TAO_ORB_Core *orb_core = nullptr);
  // Copies what was written to the output stream.
  explicit TAO_InputCDR(const TAO_OutputCDR &rhs);
  // Shares the buffer and copies the read state.
  TAO_InputCDR(const TAO_InputCDR &rhs);
  // An encapsulation of size bytes at the read position of rhs (whose first
  // octet is the encapsulation's byte order).
  TAO_InputCDR(const TAO_InputCDR &rhs, size_t size);
  TAO_InputCDR &operator=(const TAO_InputCDR &rhs);
  ~TAO_InputCDR() override;

  TAO_ORB_Core *orb_core() const { return orb_core_; }
  void orb_core(TAO_ORB_Core *core) { orb_core_ = core; }

  // One number aligned to its size (broker::detail::read_number).
  template <class T>
  BROKER_CDR_FAST ACE_CDR::Boolean read_number(T &x) {
    return broker::detail::read_number(*this, x);
  }
  // Arrays of numbers: ACE's checks and results, copied inline when the
  // stream is in the host's byte order.
  ACE_CDR::Boolean read_short_array(ACE_CDR::Short *x, ACE_CDR::ULong length) {
    return read_units(x, 2, length);
  }
  ACE_CDR::Boolean read_long_array(ACE_CDR::Long *x, ACE_CDR::ULong length) {
    return read_units(x, 4, length);
  }
  // length units of size bytes (2 or 4), each aligned to its size, into
  // memory that holds them packed; swapped when the stream's order is not
  // the host's.
  BROKER_CDR_FAST ACE_CDR::Boolean read_units(void *x, size_t size, ACE_CDR::ULong length) {
    const size_t n = size * length;
    if (n > this->length()) {
      good_bit_ = false;
      return false;
    }
    if (n == 0) return true;
    if (do_byte_swap()) {
      return size == 2 ? ACE_InputCDR::read_short_array(static_cast<ACE_CDR::Short *>(x), length)
                       : ACE_InputCDR::read_long_array(static_cast<ACE_CDR::Long *>(x), length);
    }
    char *buf = nullptr;
    if (adjust(n, size, buf) != 0) return false;
    std::memcpy(x, buf, n);
    return good_bit();
  }

  // ACE's read_boolean, inline: false when nothing is left to read.
  BROKER_CDR_FAST ACE_CDR::Boolean read_boolean_value(ACE_CDR::Boolean &x) {
    char *buf = nullptr;
    x = adjust(1, buf) == 0 && *buf != 0;
    return good_bit();
  }

  // Fails the stream for the given reason (good_bit() is false after it).
  void fail(broker::Stream_Failure why) {
    good_bit_ = false;
    failure_ = why;
  }
  // Why the stream failed; none when it did not, or ACE's own checks did.
  broker::Stream_Failure failure() const { return failure_; }

  // The steps left to the walks of the values read from this stream for
  // elements that take no bytes (see any/value_walker.h). All the values of
  // one stream share them, so that many of them cannot take time out of
  // proportion to the stream's bytes; a copy starts with what is left.
  size_t &empty_steps() { return empty_steps_; }

 private:
  TAO_ORB_Core *orb_core_;
  broker::Stream_Failure failure_ = broker::Stream_Failure::none;
  size_t empty_steps_ = size_t(1) << 20;
};

BROKER_NAMESPACE_END

#undef BROKER_CDR_FAST
