#include "broker/cdr.h"

#include <cstring>

#include <ace/Malloc_Allocator.h>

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

// Output buffers start zeroed, so that alignment padding never carries stale
// heap contents (earlier requests, tokens) onto the wire.
class Zeroing_Allocator : public ACE_New_Allocator {
 public:
  void *malloc(size_t nbytes) override {
    void *p = ACE_New_Allocator::malloc(nbytes);
    if (p != nullptr) std::memset(p, 0, nbytes);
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

TAO_OutputCDR::TAO_OutputCDR(char *data, size_t size, int byte_order,
                             ACE_CDR::Octet major_version, ACE_CDR::Octet minor_version)
    : ACE_OutputCDR(data, size, ACE_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                    ACE_DEFAULT_CDR_MEMCPY_TRADEOFF, major_version, minor_version) {
  use_native_translators(*this);
}

TAO_OutputCDR::~TAO_OutputCDR() = default;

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
