#include "broker/cdr.h"

#include <cstring>

#include <ace/Malloc_Allocator.h>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

Fragmentation_Strategy::~Fragmentation_Strategy() = default;

UTF16_Translator *UTF16_Translator::instance() {
  static UTF16_Translator translator;
  return &translator;
}

}  // namespace detail
}  // namespace broker

namespace {

// A bulk write that is about to copy this many bytes into the next buffer
// the stream allocates (0: none).
thread_local size_t bulk_copy_bytes = 0;

// Bulk writes this large fill most of a buffer of their own.
constexpr size_t kLargeBulkWrite = 16 * 1024;

// Output buffers start zeroed, so that alignment padding never carries stale
// heap contents (earlier requests, tokens) onto the wire. A buffer grown for a
// large bulk write is the exception: the stream places the array within the
// first 16 bytes of the new buffer, so only those and the bytes past the
// array's length need zeroing; the copy writes everything between.
class Zeroing_Allocator : public ACE_New_Allocator {
 public:
  void *malloc(size_t nbytes) override {
    char *p = static_cast<char *>(ACE_New_Allocator::malloc(nbytes));
    if (p == nullptr) return p;
    const size_t copied = bulk_copy_bytes;
    if (copied >= kLargeBulkWrite && nbytes >= copied) {
      std::memset(p, 0, 16);
      std::memset(p + copied, 0, nbytes - copied);
    } else {
      std::memset(p, 0, nbytes);
    }
    return p;
  }
};

ACE_Allocator *zeroing_allocator() {
  static Zeroing_Allocator *allocator = new Zeroing_Allocator;  // lives as long as the process
  return allocator;
}

void use_native_translators(ACE_OutputCDR &cdr) {
  cdr.wchar_translator(broker::detail::UTF16_Translator::instance());
}
void use_native_translators(ACE_InputCDR &cdr) {
  cdr.char_translator(broker::detail::Latin1_Reader::instance());
  cdr.wchar_translator(broker::detail::UTF16_Translator::instance());
}

}  // namespace

TAO_OutputCDR::TAO_OutputCDR()
    : ACE_OutputCDR(ACE_CDR::DEFAULT_BUFSIZE, ACE_CDR::BYTE_ORDER_NATIVE, zeroing_allocator()) {
  use_native_translators(*this);
}

TAO_OutputCDR::TAO_OutputCDR(size_t size, int byte_order, ACE_CDR::Octet major_version,
                             ACE_CDR::Octet minor_version)
    : ACE_OutputCDR(size, ACE_CDR::BYTE_ORDER_NATIVE, zeroing_allocator(), nullptr, nullptr,
                    ACE_DEFAULT_CDR_MEMCPY_TRADEOFF, major_version, minor_version) {
  use_native_translators(*this);
}

TAO_OutputCDR::TAO_OutputCDR(char *data, size_t size, int byte_order, ACE_CDR::Octet major_version,
                             ACE_CDR::Octet minor_version)
    : ACE_OutputCDR(data, size, ACE_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                    ACE_DEFAULT_CDR_MEMCPY_TRADEOFF, major_version, minor_version) {
  use_native_translators(*this);
}

TAO_OutputCDR::~TAO_OutputCDR() = default;

ACE_CDR::Boolean TAO_OutputCDR::write_bulk(const void *x, size_t size, size_t align,
                                           ACE_CDR::ULong length) {
  const size_t n = size * length;
  if (n == 0) return good_bit();
  if (n < kLargeBulkWrite || do_byte_swap()) {
    switch (size) {
      case 1:
        return ACE_OutputCDR::write_octet_array(static_cast<const ACE_CDR::Octet *>(x), length);
      case 2:
        return ACE_OutputCDR::write_short_array(static_cast<const ACE_CDR::Short *>(x), length);
      default:
        return ACE_OutputCDR::write_long_array(static_cast<const ACE_CDR::Long *>(x), length);
    }
  }
  char *buf = nullptr;
  bulk_copy_bytes = n;
  const int grown = adjust(n, align, buf);
  bulk_copy_bytes = 0;
  if (grown != 0) return false;
  std::memcpy(buf, x, n);
  return true;
}

TAO_InputCDR::TAO_InputCDR(const char *buf, size_t bufsiz, int byte_order,
                           ACE_CDR::Octet major_version, ACE_CDR::Octet minor_version,
                           TAO_ORB_Core *orb_core)
    : ACE_InputCDR(buf, bufsiz, byte_order, major_version, minor_version), orb_core_(orb_core) {
  use_native_translators(*this);
}

TAO_InputCDR::TAO_InputCDR(const ACE_Message_Block *data, int byte_order,
                           ACE_CDR::Octet major_version, ACE_CDR::Octet minor_version,
                           TAO_ORB_Core *orb_core)
    : ACE_InputCDR(data, byte_order, major_version, minor_version), orb_core_(orb_core) {
  use_native_translators(*this);
}

TAO_InputCDR::TAO_InputCDR(ACE_Data_Block *data, ACE_Message_Block::Message_Flags flag,
                           size_t read_pointer_position, size_t write_pointer_position,
                           int byte_order, ACE_CDR::Octet major_version,
                           ACE_CDR::Octet minor_version, TAO_ORB_Core *orb_core)
    : ACE_InputCDR(data, flag, read_pointer_position, write_pointer_position, byte_order,
                   major_version, minor_version),
      orb_core_(orb_core) {
  use_native_translators(*this);
}

TAO_InputCDR::TAO_InputCDR(const TAO_OutputCDR &rhs) : ACE_InputCDR(rhs), orb_core_(nullptr) {
  use_native_translators(*this);
  if (rhs.wchar_translator() != nullptr) wchar_translator(rhs.wchar_translator());
  if (rhs.char_translator() != nullptr) char_translator(rhs.char_translator());
}

TAO_InputCDR::TAO_InputCDR(const TAO_InputCDR &rhs) : ACE_InputCDR(rhs), orb_core_(rhs.orb_core_) {
  wchar_translator(rhs.wchar_translator());
  char_translator(rhs.char_translator());
}

TAO_InputCDR::TAO_InputCDR(const TAO_InputCDR &rhs, size_t size)
    : ACE_InputCDR(rhs, size), orb_core_(rhs.orb_core_) {
  wchar_translator(rhs.wchar_translator());
  char_translator(rhs.char_translator());
}

TAO_InputCDR &TAO_InputCDR::operator=(const TAO_InputCDR &rhs) {
  if (this != &rhs) {
    ACE_InputCDR::operator=(rhs);
    orb_core_ = rhs.orb_core_;
    wchar_translator(rhs.wchar_translator());
    char_translator(rhs.char_translator());
  }
  return *this;
}

TAO_InputCDR::~TAO_InputCDR() = default;

BROKER_NAMESPACE_END
