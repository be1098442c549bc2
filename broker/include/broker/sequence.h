// Unbounded sequences of the C++ mapping: TAO::unbounded_value_sequence<T> for
// numbers, octets, structures and nested sequences, and
// TAO::unbounded_basic_string_sequence<charT> for narrow and wide strings.
//
// Every sequence is the four fields maximum, length, buffer and release flag;
// the release flag says whether the sequence owns its buffer (and, for string
// sequences, the strings in it). One generic class, details::generic_sequence,
// carries the state and every operation; the element traits say how a buffer
// of that element kind is allocated, released, reset, copied and moved.
//
// Buffers:
//  - value elements: an array from new T[n], released by delete[];
//  - string elements: n + 1 pointer slots; the first records the end of the
//    block, the pointer handed out is the second (the first element slot), so
//    freebuf releases every string without being told the maximum.
//
// Growth past the maximum allocates exactly the new length (no spare capacity);
// value elements are copied over, strings are moved by pointer.
//
// The templates are instantiated and exported by the broker for CORBA::Long,
// CORBA::Short, CORBA::Octet and narrow strings. A library that uses other
// element types instantiates them itself, both the class and its base:
//   template class TAO::details::generic_sequence<E, TAO::details::value_element_traits<E>>;
//   template class TAO::unbounded_value_sequence<E>;
// (for wide strings: generic_sequence<CORBA::WChar *, string_element_traits<CORBA::WChar>>
// and unbounded_basic_string_sequence<CORBA::WChar>). An instantiation is only
// as visible as its element type, so an exported one needs an exported element.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include <ace/Message_Block.h>

#include "broker/basic_types.h"
#include "broker/string.h"

BROKER_NAMESPACE_BEGIN

namespace TAO {
namespace details {

// A block whose size in bytes does not fit in 32 bits is refused the way the
// allocator refuses a request it can never meet: by std::bad_alloc.
inline std::size_t block_bytes(std::uint64_t slots, std::size_t slot_size) {
  const std::uint64_t bytes = slots * slot_size;
  if (bytes > UINT32_MAX) throw std::bad_alloc();
  return static_cast<std::size_t>(bytes);
}

// Numbers, octets, structures and nested sequences.
template <typename T>
struct BROKER_EXPORT value_element_traits {
  // Default-constructs every slot (numbers and fixed-length structures unset).
  static T *allocbuf(CORBA::ULong n) {
    block_bytes(n, sizeof(T));
    return new T[n];
  }
  // The same as allocbuf: value slots always hold constructed elements.
  static T *allocbuf_null(CORBA::ULong n) { return allocbuf(n); }
  static void freebuf(T *buffer) { delete[] buffer; }

  // Gives every slot a value-initialised element: zero for numbers, a
  // default-constructed structure, an empty sequence (releasing what it held).
  static void reset_range(T *first, T *last) {
    for (; first != last; ++first) *first = T();
  }
  static void release_range(T *, T *) {}
  static void copy_range(const T *first, const T *last, T *out) { std::copy(first, last, out); }
  // Brings elements into a grown buffer, by element assignment.
  static void move_range(T *first, T *last, T *out) { std::copy(first, last, out); }
};

// Narrow and wide strings: every slot holds null or a string of the buffer.
template <typename charT>
struct BROKER_EXPORT string_element_traits {
  typedef String_Traits<charT> chars;

  // A block of n element slots, all null, after the slot recording its end.
  static charT **allocbuf_null(CORBA::ULong n) {
    const std::size_t slots = static_cast<std::size_t>(n) + 1;
    block_bytes(slots, sizeof(charT *));
    charT **block = new charT *[slots];
    block[0] = reinterpret_cast<charT *>(block + slots);
    std::fill(block + 1, block + slots, nullptr);
    return block + 1;
  }
  // As allocbuf_null, with every element slot holding a new empty string.
  static charT **allocbuf(CORBA::ULong n) {
    charT **buffer = allocbuf_null(n);
    for (CORBA::ULong i = 0; i < n; ++i) buffer[i] = chars::empty();
    return buffer;
  }
  // Frees every slot's string up to the recorded end, then the block.
  static void freebuf(charT **buffer) {
    if (buffer == nullptr) return;
    charT **const end = reinterpret_cast<charT **>(buffer[-1]);
    for (charT **p = buffer; p != end; ++p) chars::free(*p);
    delete[](buffer - 1);
  }

  // Every slot gets a new empty string; what it held is freed.
  static void reset_range(charT **first, charT **last) {
    for (; first != last; ++first) {
      charT *empty = chars::empty();
      chars::free(*first);
      *first = empty;
    }
  }
  // Frees every slot's string and leaves the slot null.
  static void release_range(charT **first, charT **last) {
    for (; first != last; ++first) {
      chars::free(*first);
      *first = nullptr;
    }
  }
  static void copy_range(charT *const *first, charT *const *last, charT **out) {
    for (; first != last; ++first, ++out) {
      charT *copy = chars::dup(*first);
      chars::free(*out);
      *out = copy;
    }
  }
  // Moves the strings into a grown buffer: the old slots end up null.
  static void move_range(charT **first, charT **last, charT **out) {
    for (; first != last; ++first, ++out) std::swap(*first, *out);
  }
};

// Frees a buffer on the way out unless released.
template <typename T, typename Traits>
class buffer_guard {
 public:
  explicit buffer_guard(T *buffer) : buffer_(buffer) {}
  ~buffer_guard() { Traits::freebuf(buffer_); }
  T *get() const { return buffer_; }
  T *release() { return std::exchange(buffer_, nullptr); }
  buffer_guard(const buffer_guard &) = delete;
  buffer_guard &operator=(const buffer_guard &) = delete;

 private:
  T *buffer_;
};

// The state and operations shared by every unbounded sequence. T is the type
// of a buffer slot (the element, or charT* for strings).
template <typename T, typename Traits>
class BROKER_EXPORT generic_sequence {
 public:
  typedef T value_type;
  typedef Traits element_traits;

  // Empty: maximum 0, length 0, no buffer, not owning.
  generic_sequence() : maximum_(0), length_(0), buffer_(nullptr), release_(false) {}
  // An owned buffer of maximum slots, length 0.
  explicit generic_sequence(CORBA::ULong maximum)
      : maximum_(maximum), length_(0), buffer_(Traits::allocbuf(maximum)), release_(true) {}
  // Stores the four values unchanged; with release true the buffer, which
  // must come from allocbuf, is taken over.
  generic_sequence(CORBA::ULong maximum, CORBA::ULong length, T *buffer,
                   CORBA::Boolean release = false)
      : maximum_(maximum), length_(length), buffer_(buffer), release_(release) {}
  // Deep copy that keeps the source's maximum; the slots past its length are reset.
  generic_sequence(const generic_sequence &rhs)
      : maximum_(rhs.maximum_), length_(rhs.length_), buffer_(nullptr), release_(false) {
    if (rhs.maximum_ == 0 || rhs.buffer_ == nullptr) return;
    buffer_guard<T, Traits> copy(Traits::allocbuf_null(rhs.maximum_));
    Traits::reset_range(copy.get() + rhs.length_, copy.get() + rhs.maximum_);
    Traits::copy_range(rhs.buffer_, rhs.buffer_ + rhs.length_, copy.get());
    buffer_ = copy.release();
    release_ = true;
  }
  // Copies first, so self-assignment and failures leave the target as it was.
  generic_sequence &operator=(const generic_sequence &rhs) {
    generic_sequence copy(rhs);
    swap(copy);
    return *this;
  }

  CORBA::ULong maximum() const { return maximum_; }
  CORBA::ULong length() const { return length_; }
  CORBA::Boolean release() const { return release_; }

  // Within the maximum: allocates the buffer if there is none; an owning
  // sequence that shrinks frees and resets the dropped slots. Past the
  // maximum: a new buffer of exactly n slots takes the elements over.
  void length(CORBA::ULong n) {
    if (n <= maximum_) {
      if (buffer_ == nullptr) {
        buffer_ = Traits::allocbuf(maximum_);
        release_ = true;
      } else if (n < length_ && release_) {
        Traits::release_range(buffer_ + n, buffer_ + length_);
        Traits::reset_range(buffer_ + n, buffer_ + length_);
      }
      length_ = n;
      return;
    }
    // Without a buffer there are no elements to keep.
    const CORBA::ULong kept = buffer_ != nullptr ? length_ : 0;
    buffer_guard<T, Traits> grown(Traits::allocbuf_null(n));
    Traits::reset_range(grown.get() + kept, grown.get() + n);
    Traits::move_range(buffer_, buffer_ + kept, grown.get());
    generic_sequence old(n, n, grown.release(), true);
    swap(old);
  }

  // Never null: allocates maximum slots, owned, when there is no buffer yet.
  const T *get_buffer() const {
    if (buffer_ == nullptr) {
      buffer_ = Traits::allocbuf(maximum_);
      release_ = true;
    }
    return buffer_;
  }
  // With orphan true the caller takes the buffer over (null when the sequence
  // does not own it) and the sequence is left empty.
  T *get_buffer(CORBA::Boolean orphan = false) {
    if (orphan && !release_) return nullptr;
    if (buffer_ == nullptr) {
      buffer_ = Traits::allocbuf(maximum_);
      if (!orphan) release_ = true;
    }
    if (!orphan) return buffer_;
    T *buffer = buffer_;
    maximum_ = 0;
    length_ = 0;
    buffer_ = nullptr;
    release_ = false;
    return buffer;
  }

  // Takes the four values; the former buffer is released if it was owned,
  // unless it is the buffer given back again.
  void replace(CORBA::ULong maximum, CORBA::ULong length, T *buffer,
               CORBA::Boolean release = false) {
    if (buffer == buffer_) release_ = false;
    generic_sequence old(maximum, length, buffer, release);
    swap(old);
  }

  void swap(generic_sequence &rhs) noexcept {
    std::swap(maximum_, rhs.maximum_);
    std::swap(length_, rhs.length_);
    std::swap(buffer_, rhs.buffer_);
    std::swap(release_, rhs.release_);
  }

  static T *allocbuf(CORBA::ULong n) { return Traits::allocbuf(n); }
  // A buffer for temporaries that are filled right away (copies, growth,
  // decoding): string slots are null rather than empty strings.
  static T *allocbuf_null(CORBA::ULong n) { return Traits::allocbuf_null(n); }
  static void freebuf(T *buffer) { Traits::freebuf(buffer); }

 protected:
  // Not virtual: the sequence types built on the templates declare the
  // virtual destructor.
  ~generic_sequence() {
    if (release_) Traits::freebuf(buffer_);
  }

  T *buffer_ptr() const { return buffer_; }

 private:
  CORBA::ULong maximum_;
  CORBA::ULong length_;
  mutable T *buffer_;  // the constant get_buffer allocates on demand
  mutable CORBA::Boolean release_;
};

// What operator[] of a string sequence yields: the address of the element's
// slot and the sequence's release flag as it was when the element was taken.
template <typename charT>
class string_const_sequence_element {
 public:
  explicit string_const_sequence_element(charT *const &slot) : slot_(&slot) {}
  operator const charT *() const { return *slot_; }
  const charT *in() const { return *slot_; }
  charT operator[](CORBA::ULong i) const { return (*slot_)[i]; }

 private:
  charT *const *slot_;
};

template <typename charT>
class string_sequence_element {
 public:
  typedef String_Traits<charT> chars;

  string_sequence_element(charT *&slot, CORBA::Boolean release) : slot_(&slot), release_(release) {}
  string_sequence_element(const string_sequence_element &) = default;

  // Adopts the string: the previous one is freed when the sequence owns it.
  string_sequence_element &operator=(charT *s) {
    if (s != *slot_) {
      if (release_) chars::free(*slot_);
      *slot_ = s;
    }
    return *this;
  }
  // The rest store a duplicate.
  string_sequence_element &operator=(const charT *s) { return *this = chars::dup(s); }
  string_sequence_element &operator=(const String_var<charT> &s) { return *this = s.in(); }
  string_sequence_element &operator=(const String_Manager_T<charT> &s) { return *this = s.in(); }
  string_sequence_element &operator=(const string_sequence_element &rhs) {
    return *this = static_cast<const charT *>(*rhs.slot_);
  }
  string_sequence_element &operator=(const string_const_sequence_element<charT> &rhs) {
    return *this = rhs.in();
  }

  operator const charT *() const { return *slot_; }
  const charT *in() const { return *slot_; }
  charT *&inout() { return *slot_; }
  charT &operator[](CORBA::ULong i) { return (*slot_)[i]; }
  charT operator[](CORBA::ULong i) const { return (*slot_)[i]; }

 private:
  charT **slot_;
  CORBA::Boolean release_;
};

}  // namespace details

template <typename T>
class BROKER_EXPORT unbounded_value_sequence
    : public details::generic_sequence<T, details::value_element_traits<T>> {
  typedef details::generic_sequence<T, details::value_element_traits<T>> base;

 public:
  using base::base;

  // Not checked against the length.
  T &operator[](CORBA::ULong i) { return this->buffer_ptr()[i]; }
  const T &operator[](CORBA::ULong i) const { return this->buffer_ptr()[i]; }
};

// Octets additionally have the message-block form: the octets are those of a
// message block, from its read position on, shared by reference count rather
// than copied (a decoded octet sequence can so refer to the receive buffer).
//
// The sequence holds its own ACE_Message_Block, a duplicate() of the one it was
// given: the data block is shared by reference count, the read and write
// positions are the sequence's own. Its write position marks the end of the
// sequence's octets, so the block's readable data is exactly the sequence's
// octets (a decoder may move the write position itself through mb()). In this
// form the sequence refers to the block's data (release flag false, maximum =
// length, get_buffer() = the block's read position); copies and assignment
// from it produce the plain form; growing it past its length or replacing its
// buffer drops the block. The block is released with the sequence.
template <>
class BROKER_EXPORT unbounded_value_sequence<CORBA::Octet>
    : public details::generic_sequence<CORBA::Octet, details::value_element_traits<CORBA::Octet>> {
  typedef details::generic_sequence<CORBA::Octet, details::value_element_traits<CORBA::Octet>> base;

 public:
  using base::base;
  // The message-block form over length octets at the block's read position.
  unbounded_value_sequence(CORBA::ULong length, const ACE_Message_Block *mb);
  // A plain deep copy, whatever the form of rhs.
  unbounded_value_sequence() {}
  unbounded_value_sequence(const unbounded_value_sequence &rhs) : base(rhs) {}
  unbounded_value_sequence &operator=(const unbounded_value_sequence &rhs);
  ~unbounded_value_sequence();

  using base::length;
  void length(CORBA::ULong n);

  CORBA::Octet &operator[](CORBA::ULong i) { return buffer_ptr()[i]; }
  const CORBA::Octet &operator[](CORBA::ULong i) const { return buffer_ptr()[i]; }

  void replace(CORBA::ULong maximum, CORBA::ULong length, CORBA::Octet *buffer,
               CORBA::Boolean release = false);
  // Switches to the message-block form; the former contents are released.
  void replace(CORBA::ULong length, const ACE_Message_Block *mb);

  // The sequence's own block in the message-block form, null in the plain form.
  const ACE_Message_Block *mb() const { return mb_; }
  ACE_Message_Block *mb() { return mb_; }

  void swap(unbounded_value_sequence &rhs) noexcept {
    base::swap(rhs);
    std::swap(mb_, rhs.mb_);
  }

 private:
  ACE_Message_Block *mb_ = nullptr;
};

template <typename charT>
class BROKER_EXPORT unbounded_basic_string_sequence
    : public details::generic_sequence<charT *, details::string_element_traits<charT>> {
  typedef details::generic_sequence<charT *, details::string_element_traits<charT>> base;

 public:
  typedef details::string_sequence_element<charT> element_type;
  typedef details::string_const_sequence_element<charT> const_element_type;

  using base::base;

  // Not checked against the length.
  element_type operator[](CORBA::ULong i) {
    return element_type(this->buffer_ptr()[i], this->release());
  }
  const_element_type operator[](CORBA::ULong i) const {
    return const_element_type(this->buffer_ptr()[i]);
  }
};

typedef unbounded_basic_string_sequence<char> unbounded_string_sequence;
typedef unbounded_basic_string_sequence<CORBA::WChar> unbounded_wstring_sequence;

}  // namespace TAO

// Instantiated in the broker.
extern template class TAO::details::generic_sequence<
    CORBA::Long, TAO::details::value_element_traits<CORBA::Long>>;
extern template class TAO::details::generic_sequence<
    CORBA::Short, TAO::details::value_element_traits<CORBA::Short>>;
extern template class TAO::details::generic_sequence<
    CORBA::Octet, TAO::details::value_element_traits<CORBA::Octet>>;
extern template class TAO::details::generic_sequence<char *,
                                                     TAO::details::string_element_traits<char>>;
extern template class TAO::unbounded_value_sequence<CORBA::Long>;
extern template class TAO::unbounded_value_sequence<CORBA::Short>;
extern template class TAO::unbounded_basic_string_sequence<char>;

BROKER_NAMESPACE_END
