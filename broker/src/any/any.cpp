#include "broker/any.h"
#include "broker/orb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "any/value_walker.h"
#include "cdr/shared_blocks.h"
#include "typecode/dynamic_typecode.h"

BROKER_NAMESPACE_BEGIN

namespace TAO {

Any_Impl::Any_Impl(_tao_destructor destructor, CORBA::TypeCode_ptr tc, bool encoded)
    : value_destructor_(destructor),
      type_(CORBA::TypeCode::_duplicate(tc)),
      encoded_(encoded),
      refcount_(1) {}

Any_Impl::~Any_Impl() = default;

void Any_Impl::free_value() {
  CORBA::release(type_);
  type_ = nullptr;
}

int Any_Impl::_tao_byte_order() const { return ACE_CDR_BYTE_ORDER; }

void Any_Impl::_add_ref() { refcount_.fetch_add(1, std::memory_order_relaxed); }

void Any_Impl::_remove_ref() {
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    free_value();
    delete this;
  }
}

void Any_Impl::_tao_decode(TAO_InputCDR &) { throw CORBA::NO_IMPLEMENT(); }

CORBA::Boolean Any_Impl::to_object(CORBA::Object_ptr &) const { return false; }
CORBA::Boolean Any_Impl::to_value(CORBA::ValueBase *&) const { return false; }
CORBA::Boolean Any_Impl::to_abstract_base(CORBA::AbstractBase_ptr &) const { return false; }

const void *Any_Impl::value() const { return nullptr; }

void Any_Impl::type(CORBA::TypeCode_ptr tc) {
  CORBA::TypeCode_ptr replacement = CORBA::TypeCode::_duplicate(tc);
  CORBA::release(type_);
  type_ = replacement;
}

CORBA::Boolean Any_Impl::marshal(TAO_OutputCDR &cdr) {
  return (cdr << type_) && marshal_value(cdr);
}

Unknown_IDL_Type::Unknown_IDL_Type(CORBA::TypeCode_ptr tc)
    : Any_Impl(nullptr, tc, true), cdr_(static_cast<const char *>(nullptr), 0) {}

Unknown_IDL_Type::~Unknown_IDL_Type() { CORBA::release(orb_); }

Unknown_IDL_Type::Unknown_IDL_Type(CORBA::TypeCode_ptr tc, TAO_InputCDR &cdr)
    : Unknown_IDL_Type(tc) {
  try {
    _tao_decode(cdr);
  } catch (...) {
    free_value();
    throw;
  }
}

namespace {

// A stream over n bytes that fill copies to the address it is given, in a
// data block of their own, placed at offset modulo the largest alignment.
// The values decoded from the stream may share the block (see
// shared_block_lock).
template <class Fill>
TAO_InputCDR kept_stream(size_t n, size_t offset, int byte_order, ACE_CDR::Octet major,
                         ACE_CDR::Octet minor, TAO_ORB_Core *core, Fill fill) {
  // Room for the alignment of the block's start and for the offset.
  ACE_Message_Block block(n + 2 * ACE_CDR::MAX_ALIGNMENT, ACE_Message_Block::MB_DATA, nullptr,
                          nullptr, nullptr, broker::detail::shared_block_lock());
  if (block.base() == nullptr) throw CORBA::NO_MEMORY();
  ACE_CDR::mb_align(&block);
  const size_t first = static_cast<size_t>(block.rd_ptr() - block.base()) + offset;
  fill(block.base() + first);
  // The stream takes a reference of its own to the data block (a stream
  // made from the message block would copy it into a block of its own).
  return TAO_InputCDR(block.data_block()->duplicate(), 0, first, first + n, byte_order, major,
                      minor, core);
}

}  // namespace

void Unknown_IDL_Type::_tao_decode(TAO_InputCDR &cdr) {
  const char *const begin = cdr.rd_ptr();
  const TAO_InputCDR start(cdr);
  bool ids_missing = false;
  if (!broker::detail::walk_value(type_, cdr, nullptr, 0, &ids_missing)) throw CORBA::MARSHAL();
  ACE_CDR::Octet major = 0;
  ACE_CDR::Octet minor = 0;
  cdr.get_version(major, minor);
  // The copy names the stream's ORB core for the values decoded from it.
  TAO_ORB_Core *const core = cdr.orb_core();
  CORBA::ORB_var orb(core != nullptr ? CORBA::ORB::_duplicate(core->orb()) : nullptr);
  const auto keep_orb = [&] { std::swap(orb_, orb.inout()); };
  const size_t n = cdr.rd_ptr() - begin;
  if (ids_missing) {
    // Kept in the form this broker writes, with every exception's id, as
    // long as the ids leave it not much larger than what was sent.
    TAO_InputCDR again(start);
    TAO_OutputCDR normal(0, ACE_CDR_BYTE_ORDER, major, minor);
    if (!broker::detail::walk_value(type_, again, &normal, 0, nullptr, 16 * n + 64 * 1024))
      throw CORBA::MARSHAL();
    cdr_ = kept_stream(
        normal.total_length(), 0, ACE_CDR_BYTE_ORDER, major, minor, core, [&](char *to) {
          for (const ACE_Message_Block *mb = normal.begin(); mb != nullptr; mb = mb->cont())
            to = std::copy(mb->rd_ptr(), mb->wr_ptr(), to);
        });
    keep_orb();
    return;
  }
  // Reading aligns by address: the copy keeps the bytes' place modulo the
  // largest alignment, so it reads exactly as the original did.
  cdr_ =
      kept_stream(n, reinterpret_cast<uintptr_t>(begin) % ACE_CDR::MAX_ALIGNMENT, cdr.byte_order(),
                  major, minor, core, [&](char *to) { std::memcpy(to, begin, n); });
  // The bytes are in the code sets of the stream they came from.
  cdr_.char_translator(cdr.char_translator());
  cdr_.wchar_translator(cdr.wchar_translator());
  keep_orb();
}

namespace {

// The transmission code sets of a stream's characters and wide characters;
// a stream without a char translator carries the native ISO 8859-1.
ACE_CDR::ULong char_code_set(ACE_Char_Codeset_Translator *t) {
  return t != nullptr ? t->tcs() : 0x00010001;
}
ACE_CDR::ULong wchar_code_set(ACE_WChar_Codeset_Translator *t) {
  return t != nullptr ? t->tcs() : 0;
}
bool same_code_sets(const ACE_InputCDR &in, const ACE_OutputCDR &out) {
  return char_code_set(in.char_translator()) == char_code_set(out.char_translator()) &&
         wchar_code_set(in.wchar_translator()) == wchar_code_set(out.wchar_translator());
}

}  // namespace

CORBA::Boolean Unknown_IDL_Type::marshal_value(TAO_OutputCDR &cdr) {
  ACE_CDR::Octet in_major = 0, in_minor = 0, out_major = 0, out_minor = 0;
  cdr_.get_version(in_major, in_minor);
  cdr.get_version(out_major, out_minor);
  const bool same_layout = cdr.byte_order() == cdr_.byte_order() && in_major == out_major &&
                           in_minor == out_minor && same_code_sets(cdr_, cdr) &&
                           reinterpret_cast<uintptr_t>(cdr_.rd_ptr()) % ACE_CDR::MAX_ALIGNMENT ==
                               cdr.current_alignment() % ACE_CDR::MAX_ALIGNMENT;
  if (same_layout)
    return cdr.write_octet_array(reinterpret_cast<const CORBA::Octet *>(cdr_.rd_ptr()),
                                 cdr_.length());
  // Another byte order, alignment, encoding of wide characters or code set:
  // the value is written again item by item.
  TAO_InputCDR copy(cdr_);
  return broker::detail::walk_value(type_, copy, &cdr, 0);
}

int Unknown_IDL_Type::_tao_byte_order() const { return cdr_.byte_order(); }

const void *Unknown_IDL_Type::value() const { return &cdr_; }

}  // namespace TAO

namespace CORBA {

Any::Any() : impl_(nullptr) {}

Any::Any(const Any &rhs) : impl_(rhs.impl_) {
  if (impl_ != nullptr) impl_->_add_ref();
}

Any &Any::operator=(const Any &rhs) {
  if (rhs.impl_ != nullptr) rhs.impl_->_add_ref();
  replace(rhs.impl_);
  return *this;
}

Any::~Any() {
  if (impl_ != nullptr) impl_->_remove_ref();
}

TypeCode_ptr Any::type() const { return TypeCode::_duplicate(_tao_get_typecode()); }

void Any::type(TypeCode_ptr tc) {
  TypeCode_ptr current = _tao_get_typecode();
  // An id alone may be equivalent to a description of other members, which
  // would misread the value.
  if (!current->equivalent(tc) || !broker::detail::same_encoding(current, tc)) throw BAD_TYPECODE();
  if (impl_ == nullptr) return;
  if (!impl_->shared()) {
    impl_->type(tc);
    return;
  }
  // The holder is the copies' too: this Any gets its own, the value encoded
  // anew under tc, read later as an Any from the wire is.
  TAO_ORB_Core *core = nullptr;
  Object_ptr obj = nullptr;
  if (auto *encoded = dynamic_cast<TAO::Unknown_IDL_Type *>(impl_))
    core = encoded->_tao_get_cdr().orb_core();
  else if (impl_->to_object(obj) && obj != nullptr)
    core = obj->orb_core();
  release(obj);
  TAO_OutputCDR out;
  if (!impl_->marshal_value(out)) {
    MARSHAL failure;
    failure._tao_cause("the value of the Any cannot be encoded for its new TypeCode");
    throw failure;
  }
  TAO_InputCDR in(out);
  in.orb_core(core);
  TAO::Unknown_IDL_Type *own = new TAO::Unknown_IDL_Type(tc);
  try {
    own->_tao_decode(in);
  } catch (...) {
    own->_remove_ref();
    throw;
  }
  replace(own);
}

void Any::replace(TAO::Any_Impl *impl) {
  TAO::Any_Impl *const previous = impl_;
  impl_ = impl;
  if (previous != nullptr) previous->_remove_ref();
}

TypeCode_ptr Any::_tao_get_typecode() const {
  return impl_ != nullptr ? impl_->_tao_get_typecode() : _tc_null;
}

int Any::_tao_byte_order() const {
  return impl_ != nullptr ? impl_->_tao_byte_order() : ACE_CDR_BYTE_ORDER;
}

void Any::_tao_any_destructor(void *p) { delete static_cast<Any *>(p); }

namespace {

void free_string(void *p) { string_free(static_cast<char *>(p)); }
void free_wstring(void *p) { wstring_free(static_cast<WChar *>(p)); }

template <typename charT>
struct String_Kind;
template <>
struct String_Kind<char> {
  static constexpr TCKind kind = tk_string;
  static TypeCode_ptr unbounded() { return _tc_string; }
  static constexpr TAO::Any_Impl::_tao_destructor destructor = free_string;
  static size_t length(const char *s) { return std::strlen(s); }
};
template <>
struct String_Kind<WChar> {
  static constexpr TCKind kind = tk_wstring;
  static TypeCode_ptr unbounded() { return _tc_wstring; }
  static constexpr TAO::Any_Impl::_tao_destructor destructor = free_wstring;
  static size_t length(const WChar *s) { return std::wcslen(s); }
};

// The TypeCode of a string of at most bound characters (0: unbounded).
template <typename charT>
TypeCode_var string_typecode(ULong bound) {
  if (bound == 0) return TypeCode::_duplicate(String_Kind<charT>::unbounded());
  broker::detail::Dynamic_TypeCode *tc =
      new (std::nothrow) broker::detail::Dynamic_TypeCode(String_Kind<charT>::kind);
  if (tc != nullptr) tc->length = bound;
  return tc;
}

// Copies (or, with nocopy, adopts) a string no longer than its bound; a
// longer one, or one whose TypeCode or copy cannot be made, leaves the Any
// as it was (an adopted string is freed).
template <typename charT>
void insert_string(Any &any, charT *s, ULong bound, bool nocopy) {
  typedef String_Kind<charT> K;
  TypeCode_var tc = string_typecode<charT>(bound);
  charT *value = nocopy ? s : TAO::String_Traits<charT>::dup(s);
  if (tc.in() == nullptr || value == nullptr || (bound != 0 && K::length(value) > bound)) {
    if (value != nullptr) K::destructor(value);
    if (tc.in() == nullptr || (s != nullptr && value == nullptr)) errno = ENOMEM;
    return;
  }
  const TAO::Any_Impl *before = any.impl();
  TAO::Any_Impl_T<charT>::insert(any, K::destructor, tc, value);
  if (any.impl() == before) K::destructor(value);
}

template <typename charT>
Boolean extract_string(const Any &any, const charT *&s, ULong bound) {
  s = nullptr;
  TypeCode_var tc = string_typecode<charT>(bound);
  charT *value = nullptr;
  if (tc.in() == nullptr ||
      !TAO::Any_Impl_T<charT>::extract(any, String_Kind<charT>::destructor, tc, value))
    return false;
  s = value;
  return true;
}

}  // namespace

#define BROKER_ANY_FROM_TO(TYPE, NAME)                                      \
  void Any::operator<<=(from_##NAME v) {                                    \
    TAO::Any_Basic_Impl_T<TYPE>::insert(*this, _tc_##NAME, v.val_);         \
  }                                                                         \
  Boolean Any::operator>>=(to_##NAME v) const {                             \
    return TAO::Any_Basic_Impl_T<TYPE>::extract(*this, _tc_##NAME, v.ref_); \
  }
BROKER_ANY_FROM_TO(Boolean, boolean)
BROKER_ANY_FROM_TO(Octet, octet)
BROKER_ANY_FROM_TO(Char, char)
BROKER_ANY_FROM_TO(WChar, wchar)
#undef BROKER_ANY_FROM_TO

void Any::operator<<=(from_string s) { insert_string(*this, s.val_, s.bound_, s.nocopy_); }
void Any::operator<<=(from_wstring s) { insert_string(*this, s.val_, s.bound_, s.nocopy_); }
Boolean Any::operator>>=(to_string s) const { return extract_string(*this, s.val_, s.bound_); }
Boolean Any::operator>>=(to_wstring s) const { return extract_string(*this, s.val_, s.bound_); }

}  // namespace CORBA

#define BROKER_ANY_NUMBER_OPERATORS(TYPE, NAME)                                 \
  void operator<<=(CORBA::Any &any, TYPE value) {                               \
    TAO::Any_Basic_Impl_T<TYPE>::insert(any, CORBA::_tc_##NAME, value);         \
  }                                                                             \
  CORBA::Boolean operator>>=(const CORBA::Any &any, TYPE &value) {              \
    return TAO::Any_Basic_Impl_T<TYPE>::extract(any, CORBA::_tc_##NAME, value); \
  }
BROKER_ANY_NUMBERS(BROKER_ANY_NUMBER_OPERATORS)
#undef BROKER_ANY_NUMBER_OPERATORS

void operator<<=(CORBA::Any &any, const CORBA::Any &value) {
  TAO::Any_Dual_Impl_T<CORBA::Any>::insert_copy(any, CORBA::Any::_tao_any_destructor,
                                                CORBA::_tc_any, value);
}

void operator<<=(CORBA::Any &any, CORBA::Any *value) {
  TAO::Any_Dual_Impl_T<CORBA::Any>::insert(any, CORBA::Any::_tao_any_destructor, CORBA::_tc_any,
                                           value);
}

CORBA::Boolean operator>>=(const CORBA::Any &any, const CORBA::Any *&value) {
  return TAO::Any_Dual_Impl_T<CORBA::Any>::extract(any, CORBA::Any::_tao_any_destructor,
                                                   CORBA::_tc_any, value);
}

void operator<<=(CORBA::Any &any, CORBA::TypeCode_ptr tc) {
  CORBA::TypeCode_ptr copy = CORBA::TypeCode::_duplicate(tc);
  operator<<=(any, &copy);
}

void operator<<=(CORBA::Any &any, CORBA::TypeCode_ptr *tc) {
  const TAO::Any_Impl *before = any.impl();
  TAO::Any_Impl_T<CORBA::TypeCode>::insert(any, CORBA::TypeCode::_tao_any_destructor,
                                           CORBA::_tc_TypeCode, *tc);
  if (any.impl() == before) CORBA::release(*tc);
}

CORBA::Boolean operator>>=(const CORBA::Any &any, CORBA::TypeCode_ptr &tc) {
  return TAO::Any_Impl_T<CORBA::TypeCode>::extract(any, CORBA::TypeCode::_tao_any_destructor,
                                                   CORBA::_tc_TypeCode, tc);
}

void operator<<=(CORBA::Any &any, const char *s) { any <<= CORBA::Any::from_string(s, 0); }
void operator<<=(CORBA::Any &any, const CORBA::WChar *s) { any <<= CORBA::Any::from_wstring(s, 0); }
CORBA::Boolean operator>>=(const CORBA::Any &any, const char *&s) {
  return any >>= CORBA::Any::to_string(s, 0);
}
CORBA::Boolean operator>>=(const CORBA::Any &any, const CORBA::WChar *&s) {
  return any >>= CORBA::Any::to_wstring(s, 0);
}

CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const CORBA::Any &any) {
  TAO::Any_Impl *const impl = any.impl();
  return impl != nullptr ? impl->marshal(cdr) : (cdr << CORBA::_tc_null);
}

CORBA::Boolean operator>>(TAO_InputCDR &cdr, CORBA::Any &any) {
  CORBA::TypeCode_var tc;
  if (!(cdr >> tc.out())) return false;
  TAO::Unknown_IDL_Type *value = new (std::nothrow) TAO::Unknown_IDL_Type(tc);
  if (value == nullptr) return false;
  try {
    value->_tao_decode(cdr);
  } catch (const CORBA::Exception &) {
    value->_remove_ref();
    return false;
  } catch (...) {
    value->_remove_ref();  // out of memory: the caller hears of it, nothing is kept
    throw;
  }
  any.replace(value);
  return true;
}

BROKER_NAMESPACE_END
