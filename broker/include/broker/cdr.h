// The broker's CDR streams: ACE's streams with the broker's fragmentation hook,
// ORB core, failure reasons and code-set translators (cdr/translators.h).
#pragma once

#include <ace/CDR_Stream.h>
#include <ace/Message_Block.h>

#include "broker/basic_types.h"

BROKER_NAMESPACE_BEGIN

class TAO_OutputCDR;

namespace broker {

// Why a stream of the broker failed, as far as the code that failed it knows.
// The code-set translators and the codecs set it; the invocation reads it to
// choose the exception it raises.
enum class Stream_Failure : unsigned char {
  none,               // not failed, or failed by ACE's own checks
  malformed,          // the bytes read are not a valid encoding
  no_wchar_code_set,  // wide characters on a connection that negotiated none
};

namespace detail {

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

  // Bulk writes of arrays. Large arrays are copied into buffer space that is
  // not zeroed first (the copy covers it), the only difference from ACE's.
  ACE_CDR::Boolean write_octet_array(const ACE_CDR::Octet *x, ACE_CDR::ULong length) {
    return write_bulk(x, 1, 1, length);
  }
  ACE_CDR::Boolean write_short_array(const ACE_CDR::Short *x, ACE_CDR::ULong length) {
    return write_bulk(x, 2, 2, length);
  }
  ACE_CDR::Boolean write_long_array(const ACE_CDR::Long *x, ACE_CDR::ULong length) {
    return write_bulk(x, 4, 4, length);
  }

  broker::detail::Fragmentation_Strategy *fragmentation_strategy() const { return fragmentation_; }
  void fragmentation_strategy(broker::detail::Fragmentation_Strategy *s) { fragmentation_ = s; }

  // Why the stream failed; recorded by whatever cleared its good bit.
  broker::Stream_Failure failure() const { return failure_; }
  void failure(broker::Stream_Failure why) { failure_ = why; }

 private:
  ACE_CDR::Boolean write_bulk(const void *x, size_t size, size_t align, ACE_CDR::ULong length);

  broker::detail::Fragmentation_Strategy *fragmentation_ = nullptr;
  broker::Stream_Failure failure_ = broker::Stream_Failure::none;
  broker::detail::Stream_Allocator *allocator_;  // shared with the stream's buffers; may be null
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

  // Fails the stream for the given reason (good_bit() is false after it).
  void fail(broker::Stream_Failure why) {
    good_bit_ = false;
    failure_ = why;
  }
  // Why the stream failed; none when it did not, or ACE's own checks did.
  broker::Stream_Failure failure() const { return failure_; }

 private:
  TAO_ORB_Core *orb_core_;
  broker::Stream_Failure failure_ = broker::Stream_Failure::none;
};

BROKER_NAMESPACE_END
