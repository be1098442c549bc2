// TypeCodes in CDR.
#include <cstdint>
#include <map>

#include "broker/string.h"
#include "broker/typecode.h"
#include "typecode/dynamic_typecode.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

// Stands where a kind is expected and announces a signed offset to a TypeCode read earlier. The
// encoder does not use it: a repeated TypeCode is written out in full.
constexpr CORBA::ULong indirection_tag = 0xffffffff;

bool encode(TAO_OutputCDR &cdr, CORBA::TypeCode_ptr tc, unsigned depth) {
  if (tc == nullptr || depth > max_nesting) return false;
  const CORBA::ULong kind = tc->kind();
  const Kind_Traits *t = kind_traits(kind);
  if (t == nullptr || !cdr.write_ulong(kind)) return false;
  if (t->simple) return true;
  // Picks out string and wstring, whose bound follows the kind directly; a sequence also has
  // content and goes on.
  if (!t->has_content && t->has_length) return cdr.write_ulong(tc->length_i());

  // Everything else carries its parameters in an encapsulation: its length,
  // then a byte-order octet and the parameters.
  char *length_at = cdr.write_long_placeholder();
  if (length_at == nullptr) return false;
  // Taken after the length field, so the length counts from the byte-order octet. An object
  // reference with empty id and name takes 17 bytes: 1 for the octet, 3 of padding, 4 + 1 for the
  // id, 3 of padding and 4 + 1 for the name.
  const size_t start = cdr.total_length();
  bool ok = cdr.write_octet(static_cast<CORBA::Octet>(cdr.byte_order()));
  if (t->has_id) ok = ok && cdr.write_string(tc->id_i()) && cdr.write_string(tc->name_i());
  if (t->has_content) ok = ok && encode(cdr, tc->content_type_i(), depth + 1);
  if (t->has_length) ok = ok && cdr.write_ulong(tc->length_i());
  if (t->has_members) {
    const CORBA::ULong n = tc->member_count_i();
    ok = ok && cdr.write_ulong(n);
    for (CORBA::ULong i = 0; ok && i < n; ++i) {
      ok = cdr.write_string(tc->member_name_i(i)) &&
           (!t->member_types || encode(cdr, tc->member_type_i(i), depth + 1));
    }
  }
  return ok && cdr.replace(static_cast<CORBA::Long>(cdr.total_length() - start), length_at);
}

// Reads one top-level TypeCode. Every TypeCode read is remembered by the
// position of its kind, so that an indirection can only name a TypeCode read
// before and completed (an enclosing one would make it recursive). The size of
// the TypeCode with every indirection expanded is kept proportional to the
// bytes read, so that whatever walks it later takes time in proportion.
class Decoder {
 public:
  explicit Decoder(TAO_InputCDR &cdr) : cdr_(cdr), start_(cdr.rd_ptr()) {}

  bool read(CORBA::TypeCode_var &tc, unsigned depth) {
    uint64_t expanded = 0;
    return read(tc, expanded, depth) && expanded <= expansion_limit(cdr_.rd_ptr() - start_);
  }

 private:
  struct Seen {
    CORBA::TypeCode_ptr tc;  // null while it is being read
    uint64_t expanded;
  };

  // The constant leaves room for small TypeCodes: 100 bytes read allow 8 * 100 + 256 = 1056.
  // Nested indirections that double the size at each level soon exceed it.
  static uint64_t expansion_limit(size_t bytes) { return 8 * static_cast<uint64_t>(bytes) + 256; }

  bool read(CORBA::TypeCode_var &tc, uint64_t &expanded, unsigned depth) {
    // Aligned first so that the recorded position is that of the kind itself and not of padding
    // before it; indirections are matched by exact position.
    if (depth > max_nesting || cdr_.align_read_ptr(ACE_CDR::LONG_SIZE) != 0) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(cdr_.rd_ptr());
    CORBA::ULong kind = 0;
    if (!cdr_.read_ulong(kind)) return false;

    if (kind == indirection_tag) {
      const uintptr_t offset_at = reinterpret_cast<uintptr_t>(cdr_.rd_ptr());
      CORBA::Long offset = 0;
      if (!cdr_.read_long(offset)) return false;
      // The offset counts from its own field, so -4 would name the tag, which is not recorded. A
      // forward offset finds nothing either, as the map holds only positions already read.
      auto it = seen_.find(offset_at + static_cast<intptr_t>(offset));
      if (it == seen_.end() || it->second.tc == nullptr) return false;
      tc = CORBA::TypeCode::_duplicate(it->second.tc);
      // Charged at full size although the object is shared: a struct of two longs costs 1 + 1 + 1
      // = 3, and an indirection to it adds 3 again.
      expanded = it->second.expanded;
      return true;
    }

    const Kind_Traits *t = kind_traits(kind);
    if (t == nullptr) return false;
    expanded = 1;
    if (t->simple) {
      tc = basic_typecode(kind);
      return remember(at, tc, expanded);
    }
    if (!t->has_content && t->has_length) {  // string, wstring
      CORBA::ULong bound = 0;
      if (!cdr_.read_ulong(bound)) return false;
      if (bound == 0) {
        tc = basic_typecode(kind);
      } else {
        Dynamic_TypeCode *d = new Dynamic_TypeCode(static_cast<CORBA::TCKind>(kind));
        tc = d;
        d->length = bound;
      }
      return remember(at, tc, expanded);
    }

    CORBA::ULong length = 0;
    // At least the byte-order octet must be present, and the upper limit keeps end inside the
    // buffer.
    if (!cdr_.read_ulong(length) || length == 0 || length > cdr_.length()) return false;
    const char *const end = cdr_.rd_ptr() + length;
    CORBA::Octet order = 0;
    if (!cdr_.read_octet(order) || order > 1) return false;
    // The null entry marks this TypeCode as open, so an indirection to it from within its own
    // parameters fails.
    seen_[at] = Seen{nullptr, 0};

    const int outer_order = cdr_.byte_order();
    cdr_.reset_byte_order(order);
    Dynamic_TypeCode *d = new Dynamic_TypeCode(static_cast<CORBA::TCKind>(kind));
    tc = d;
    const bool ok = parameters(*d, *t, end, expanded, depth);
    // Restored before the result is looked at, so a failure leaves the stream in its outer byte
    // order too.
    cdr_.reset_byte_order(outer_order);
    // Bytes left over before end are skipped. The overrun test comes first because the distance to
    // end would otherwise be negative.
    if (!ok || cdr_.rd_ptr() > end || !cdr_.skip_bytes(end - cdr_.rd_ptr())) return false;
    return remember(at, tc, expanded);
  }

  bool parameters(Dynamic_TypeCode &d, const Kind_Traits &t, const char *end, uint64_t &expanded,
                  unsigned depth) {
    if (t.has_id && !(read_string(d.id) && read_string(d.name))) return false;
    if (t.has_content) {
      uint64_t e = 0;
      if (!read(d.content, e, depth + 1)) return false;
      expanded += e;
    }
    if (t.has_length && !cdr_.read_ulong(d.length)) return false;
    if (t.has_members) {
      CORBA::ULong n = 0;
      // A member takes more than one byte, so a count above the bytes left cannot be met and is
      // refused before the loop allocates anything.
      if (!cdr_.read_ulong(n) || cdr_.rd_ptr() > end ||
          n > static_cast<size_t>(end - cdr_.rd_ptr()))
        return false;
      for (CORBA::ULong i = 0; i < n; ++i) {
        d.members.emplace_back();
        Dynamic_TypeCode::Member &m = d.members.back();
        if (!read_string(m.name)) return false;
        if (t.member_types) {
          uint64_t e = 0;
          if (!read(m.type, e, depth + 1)) return false;
          expanded += e;
        }
        if (expanded > expansion_limit(cdr_.rd_ptr() - start_)) return false;
      }
    }
    return expanded <= expansion_limit(cdr_.rd_ptr() - start_);
  }

  bool read_string(std::string &s) {
    CORBA::String_var v;
    if (!cdr_.read_string(v.out()) || v.in() == nullptr) return false;
    s = v.in();
    return true;
  }

  bool remember(uintptr_t at, CORBA::TypeCode_ptr tc, uint64_t expanded) {
    // The map keeps a plain pointer without a reference; the TypeCode stays alive through the
    // parent or the result that owns it.
    seen_[at] = Seen{tc, expanded};
    return true;
  }

  TAO_InputCDR &cdr_;
  const char *const start_;
  std::map<uintptr_t, Seen> seen_;
};

}  // namespace

bool decode_typecode(TAO_InputCDR &cdr, CORBA::TypeCode_ptr &tc, unsigned depth) {
  CORBA::TypeCode_var result;
  if (!Decoder(cdr).read(result, depth)) return false;
  // The caller's pointer is set only after a complete read; a failed one releases what was built.
  tc = result._retn();
  return true;
}

}  // namespace detail
}  // namespace broker

CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const CORBA::TypeCode_ptr tc) {
  return broker::detail::encode(cdr, tc, 0);
}

CORBA::Boolean operator>>(TAO_InputCDR &cdr, CORBA::TypeCode_ptr &tc) {
  return broker::detail::decode_typecode(cdr, tc, 0);
}

BROKER_NAMESPACE_END
