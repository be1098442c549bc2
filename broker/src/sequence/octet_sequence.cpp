// The octet sequence's message-block form.
#include <new>

#include "broker/sequence.h"

BROKER_NAMESPACE_BEGIN

namespace TAO {

namespace {

// The sequence's own block over the data of mb; the data block is shared by
// reference count. Its write position is trimmed to the length octets when
// the block holds more.
ACE_Message_Block *share_block(CORBA::ULong length, const ACE_Message_Block *mb) {
  if (mb == nullptr) return nullptr;
  ACE_Message_Block *own = mb->duplicate();
  if (own == nullptr) throw std::bad_alloc();
  if (own->length() > length) own->wr_ptr(own->rd_ptr() + length);
  return own;
}

CORBA::Octet *octets_of(ACE_Message_Block *mb) {
  return mb == nullptr ? nullptr : reinterpret_cast<CORBA::Octet *>(mb->rd_ptr());
}

}  // namespace

unbounded_value_sequence<CORBA::Octet>::unbounded_value_sequence(CORBA::ULong length,
                                                                 const ACE_Message_Block *mb) {
  replace(length, mb);
}

unbounded_value_sequence<CORBA::Octet> &unbounded_value_sequence<CORBA::Octet>::operator=(
    const unbounded_value_sequence &rhs) {
  unbounded_value_sequence copy(rhs);
  swap(copy);
  return *this;
}

unbounded_value_sequence<CORBA::Octet>::~unbounded_value_sequence() {
  ACE_Message_Block::release(mb_);
}

void unbounded_value_sequence<CORBA::Octet>::length(CORBA::ULong n) {
  if (mb_ == nullptr) {
    base::length(n);
  } else if (n <= maximum()) {
    // The block's readable data stays exactly the sequence's octets.
    base::length(n);
    mb_->wr_ptr(mb_->rd_ptr() + n);
  } else {
    // Grown into a buffer of its own: the block is no longer needed.
    base::length(n);
    ACE_Message_Block::release(mb_);
    mb_ = nullptr;
  }
}

void unbounded_value_sequence<CORBA::Octet>::replace(CORBA::ULong maximum, CORBA::ULong length,
                                                     CORBA::Octet *buffer, CORBA::Boolean release) {
  base::replace(maximum, length, buffer, release);
  ACE_Message_Block::release(mb_);
  mb_ = nullptr;
}

void unbounded_value_sequence<CORBA::Octet>::replace(CORBA::ULong length,
                                                     const ACE_Message_Block *mb) {
  ACE_Message_Block *own = share_block(length, mb);
  base::replace(length, length, octets_of(own), false);
  ACE_Message_Block::release(mb_);
  mb_ = own;
}

}  // namespace TAO

BROKER_NAMESPACE_END
