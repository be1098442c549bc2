#include "broker/cdr.h"
#include "cdr/shared_blocks.h"
#include "cdr/translators.h"

#include <atomic>
#include <cstring>

#include <ace/Lock_Adapter_T.h>
#include <ace/Malloc_Allocator.h>
#include <ace/Thread_Mutex.h>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

Fragmentation_Strategy::~Fragmentation_Strategy() = default;

UTF16_Translator *UTF16_Translator::instance() {
  static UTF16_Translator translator;
  return &translator;
}

ACE_Lock *shared_block_lock() {
  static ACE_Lock *lock = new ACE_Lock_Adapter<ACE_Thread_Mutex>;
  return lock;
}

}  // namespace detail
}  // namespace broker

namespace {

// Bulk writes this large fill most of a buffer of their own.
constexpr size_t kLargeBulkWrite = 16 * 1024;

}  // namespace

namespace broker {
namespace detail {

// The allocator of one output stream's buffers. Output buffers start zeroed,
// so that alignment padding never carries stale heap contents (earlier
// requests, tokens) onto the wire. A buffer grown for a large bulk write is
// the exception: the stream places the array within the first 16 bytes of
// the new buffer, so only those and the bytes past the array's length need
// zeroing; the copy writes everything between. The stream says so before it
// grows (Bulk_Copy), and only the stream allocates with it.
//
// Buffers may outlive their stream (a block handed on by reference), so the
// allocator counts one reference for the stream and one per live buffer, and
// deletes itself with the last; buffers may be freed from any thread.
class Stream_Allocator : public ACE_New_Allocator {
 public:
  void *malloc(size_t nbytes) override {
    char *p = static_cast<char *>(ACE_New_Allocator::malloc(nbytes));
    if (p == nullptr) return p;
    refs_.fetch_add(1, std::memory_order_relaxed);
    if (copy_ >= kLargeBulkWrite && nbytes >= copy_) {
      std::memset(p, 0, 16);
      std::memset(p + copy_, 0, nbytes - copy_);
    } else {
      std::memset(p, 0, nbytes);
    }
    return p;
  }
  void *calloc(size_t nbytes, char initial_value) override {
    void *p = ACE_New_Allocator::calloc(nbytes, initial_value);
    if (p != nullptr) refs_.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  void *calloc(size_t n_elem, size_t elem_size, char initial_value) override {
    void *p = ACE_New_Allocator::calloc(n_elem, elem_size, initial_value);
    if (p != nullptr) refs_.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  void free(void *p) override {
    ACE_New_Allocator::free(p);
    release();
  }

  // Drops one reference: the stream's at its end, a buffer's when freed.
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // The bytes that a bulk write is about to copy into the next buffer (0: none).
  void expect_copy(size_t n) { copy_ = n; }

 private:
  ~Stream_Allocator() override = default;

  std::atomic<size_t> refs_{1};
  size_t copy_ = 0;
};

namespace {

// Announces a bulk copy to the stream's allocator for the length of one growth.
class Bulk_Copy {
 public:
  Bulk_Copy(Stream_Allocator &allocator, size_t n) : allocator_(allocator) {
    allocator_.expect_copy(n);
  }
  ~Bulk_Copy() { allocator_.expect_copy(0); }
  Bulk_Copy(const Bulk_Copy &) = delete;
  Bulk_Copy &operator=(const Bulk_Copy &) = delete;

 private:
  Stream_Allocator &allocator_;
};

}  // namespace
}  // namespace detail
}  // namespace broker

namespace {

// The allocator a stream was constructed with.
broker::detail::Stream_Allocator *stream_allocator(const ACE_OutputCDR &cdr) {
  return static_cast<broker::detail::Stream_Allocator *>(
      cdr.begin()->data_block()->allocator_strategy());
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
    : ACE_OutputCDR(ACE_CDR::DEFAULT_BUFSIZE, ACE_CDR::BYTE_ORDER_NATIVE,
                    new broker::detail::Stream_Allocator),
      allocator_(stream_allocator(*this)) {
  use_native_translators(*this);
}

TAO_OutputCDR::TAO_OutputCDR(size_t size, int byte_order, ACE_CDR::Octet major_version,
                             ACE_CDR::Octet minor_version)
    : ACE_OutputCDR(size, ACE_CDR::BYTE_ORDER_NATIVE, new broker::detail::Stream_Allocator, nullptr,
                    nullptr, ACE_DEFAULT_CDR_MEMCPY_TRADEOFF, major_version, minor_version),
      allocator_(stream_allocator(*this)) {
  use_native_translators(*this);
}

TAO_OutputCDR::TAO_OutputCDR(char *data, size_t size, int byte_order, ACE_CDR::Octet major_version,
                             ACE_CDR::Octet minor_version)
    : ACE_OutputCDR(data, size, ACE_CDR::BYTE_ORDER_NATIVE, new broker::detail::Stream_Allocator,
                    nullptr, nullptr, ACE_DEFAULT_CDR_MEMCPY_TRADEOFF, major_version,
                    minor_version),
      // The caller's buffer is never freed through it; the buffers the stream
      // grows into come from it, zeroed like every other stream's.
      allocator_(stream_allocator(*this)) {
  use_native_translators(*this);
}

TAO_OutputCDR::~TAO_OutputCDR() {
  // The buffers release the allocator's other references as the base frees them.
  allocator_->release();
}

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
  if (lending_ && lent_count_ < kMaxLent && fragmentation_ == nullptr) {
    const size_t placeholder = n % 8;
    if (adjust(placeholder, align, buf) != 0) return false;
    lent_[lent_count_++] =
        Lent{total_length() - placeholder, static_cast<const char *>(x), n, placeholder};
    return true;
  }
  int grown;
  {
    broker::detail::Bulk_Copy announced(*allocator_, n);
    grown = adjust(n, align, buf);
  }
  if (grown != 0) return false;
  std::memcpy(buf, x, n);
  return true;
}

size_t TAO_OutputCDR::wire_length() const {
  size_t n = total_length();
  for (size_t i = 0; i < lent_count_; ++i) n += lent_[i].length - lent_[i].placeholder;
  return n;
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

TAO_InputCDR::TAO_InputCDR(const TAO_InputCDR &rhs)
    : ACE_InputCDR(rhs), orb_core_(rhs.orb_core_), empty_steps_(rhs.empty_steps_) {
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
    empty_steps_ = rhs.empty_steps_;
    wchar_translator(rhs.wchar_translator());
    char_translator(rhs.char_translator());
  }
  return *this;
}

TAO_InputCDR::~TAO_InputCDR() = default;

BROKER_NAMESPACE_END
