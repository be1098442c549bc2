/*
 * Implements the TypeCode operations on top of one table that tells, for each kind, which parts it
 * carries. The public accessors consult the table first and raise BadKind, or Bounds for an index,
 * before they reach the virtual functions ending in _i that supply the data. Comparison and
 * compaction walk nested types by the same table and go no deeper than max_nesting. The basic
 * kinds are static objects stamped from one list of names, which also drives the lookup from a
 * kind to its constant.
 */
#include "broker/typecode.h"

#include <cstring>

#include "broker/typecode_classes.h"
#include "typecode/dynamic_typecode.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

constexpr Kind_Traits k_simple{true, false, false, false, false, false};
constexpr Kind_Traits k_bounded{false, false, false, false, false, true};  // string, wstring
constexpr Kind_Traits k_named{false, true, false, false, false, false};    // objref
constexpr Kind_Traits k_struct{false, true, true, true, false, false};     // struct, except
constexpr Kind_Traits k_enum{false, true, true, false, false, false};
constexpr Kind_Traits k_sequence{false, false, false, false, true, true};
constexpr Kind_Traits k_alias{false, true, false, false, true, false};

// Indexed by kind; null where the broker has no TypeCode class for the kind.
constexpr const Kind_Traits *kind_table[] = {
    &k_simple, &k_simple,  &k_simple, &k_simple, &k_simple,  &k_simple,   &k_simple,
    &k_simple, &k_simple,  &k_simple, &k_simple, &k_simple,  &k_simple,    // .. tk_TypeCode
    nullptr,                                                               // tk_Principal
    &k_named,  &k_struct,  nullptr,   &k_enum,   &k_bounded, &k_sequence,  // .. tk_sequence
    nullptr,                                                               // tk_array
    &k_alias,  &k_struct,  &k_simple, &k_simple,                           // .. tk_ulonglong
    nullptr,                                                               // tk_longdouble
    &k_simple, &k_bounded,                                                 // tk_wchar, tk_wstring
};

// The kind that a basic TypeCode describes, nothing more.
class Basic_TypeCode final : public Policy_TypeCode<TAO::Null_RefCount_Policy> {
 public:
  // Being constexpr, it lets the basic objects below be initialized before any dynamic
  // initialization runs, so static objects in other source files can use them in any order.
  constexpr explicit Basic_TypeCode(CORBA::TCKind kind) : Policy_TypeCode(kind) {}
};

// The depth is a copy, so steps taken here do not count for the caller, but it limits them: from
// depth 62 at most two aliases are removed.
CORBA::TypeCode_ptr strip_aliases(CORBA::TypeCode_ptr tc, unsigned depth) {
  while (tc != nullptr && tc->kind() == CORBA::tk_alias && depth++ < max_nesting)
    tc = tc->content_type_i();
  return tc;
}

enum class Match {
  equal,
  equivalent,  // the equivalence of CORBA 3
  encoding,    // the same encoding: equivalence where ids never decide alone
};

// Equality; or the equivalence of CORBA 3: aliases are looked through, two
// non-empty ids decide alone, names and member names are ignored; or the
// same encoding, which is equivalence without the shortcut of the ids.
bool same_type(CORBA::TypeCode_ptr a, CORBA::TypeCode_ptr b, Match match, unsigned depth) {
  // Types nested too deeply compare as different, which bounds the recursion.
  if (depth > max_nesting) return false;
  const bool equivalent = match != Match::equal;
  if (equivalent) {
    a = strip_aliases(a, depth);
    b = strip_aliases(b, depth);
  }
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->kind() != b->kind()) return false;
  const Kind_Traits *traits = kind_traits(a->kind());
  if (traits == nullptr) return false;
  if (traits->has_id) {
    const char *ida = a->id_i();
    const char *idb = b->id_i();
    if (match == Match::equivalent && *ida != '\0' && *idb != '\0')
      return std::strcmp(ida, idb) == 0;
    // Encoding mode skips the ids altogether, so any two object references match there: their kind
    // carries nothing else to compare.
    if (!equivalent && (std::strcmp(ida, idb) != 0 || std::strcmp(a->name_i(), b->name_i()) != 0))
      return false;
  }
  // Bounds count in each mode, so a string bounded to 8 and one bounded to 16 differ even for
  // Match::encoding.
  if (traits->has_length && a->length_i() != b->length_i()) return false;
  if (traits->has_content && !same_type(a->content_type_i(), b->content_type_i(), match, depth + 1))
    return false;
  // Every value of an enumeration travels as a number, whatever enumerators
  // each side knows.
  if (traits->has_members && !(match == Match::encoding && a->kind() == CORBA::tk_enum)) {
    const CORBA::ULong n = a->member_count_i();
    if (n != b->member_count_i()) return false;
    for (CORBA::ULong i = 0; i < n; ++i) {
      if (!equivalent && std::strcmp(a->member_name_i(i), b->member_name_i(i)) != 0) return false;
      if (traits->member_types &&
          !same_type(a->member_type_i(i), b->member_type_i(i), match, depth + 1))
        return false;
    }
  }
  return true;
}

// Copies the id but leaves the name and the member names empty; aliases are kept. Nested types are
// compacted recursively, and nesting beyond max_nesting raises BAD_TYPECODE instead of returning a
// partial copy. The caller owns the result.
CORBA::TypeCode_ptr compact(CORBA::TypeCode_ptr tc, unsigned depth) {
  if (depth > max_nesting) throw CORBA::BAD_TYPECODE();
  const Kind_Traits *traits = kind_traits(tc->kind());
  // Simple kinds and strings have nothing to strip, so the same TypeCode is handed back with a
  // further reference.
  if (traits == nullptr || !(traits->has_id || traits->has_members || traits->has_content))
    return CORBA::TypeCode::_duplicate(tc);
  // Held in a _var from the start so that an exception from a nested compact releases the partly
  // built copy.
  CORBA::TypeCode_var result = new Dynamic_TypeCode(tc->kind());
  Dynamic_TypeCode &c = static_cast<Dynamic_TypeCode &>(*result.in());
  if (traits->has_id) c.id = tc->id_i();
  if (traits->has_length) c.length = tc->length_i();
  if (traits->has_content) c.content = compact(tc->content_type_i(), depth + 1);
  if (traits->has_members) {
    const CORBA::ULong n = tc->member_count_i();
    // An enumeration ends up with n members that have an empty name and a null type, which keeps
    // its member count.
    c.members.resize(n);
    if (traits->member_types)
      for (CORBA::ULong i = 0; i < n; ++i)
        c.members[i].type = compact(tc->member_type_i(i), depth + 1);
  }
  return result._retn();
}

}  // namespace

// The kinds that have a basic TypeCode constant.
#define BROKER_BASIC_KINDS(X)                                                                \
  X(null)                                                                                    \
  X(void)                                                                                    \
  X(short) X(long) X(ushort) X(ulong) X(longlong) X(ulonglong) X(float) X(double) X(boolean) \
      X(char) X(wchar) X(octet) X(any) X(TypeCode) X(string) X(wstring)

const Kind_Traits *kind_traits(CORBA::ULong kind) {
  // The kind may come straight from a CDR stream, so it is checked against the size of the table,
  // which covers kinds 0 to 27. Being unsigned, it needs no lower check.
  return kind < sizeof kind_table / sizeof kind_table[0] ? kind_table[kind] : nullptr;
}

bool same_encoding(CORBA::TypeCode_ptr a, CORBA::TypeCode_ptr b) {
  return same_type(a, b, Match::encoding, 0);
}

}  // namespace detail
}  // namespace broker

namespace {

typedef TAO::TypeCode::Objref<const char *, TAO::Null_RefCount_Policy> Objref_TypeCode;
typedef TAO::TypeCode::Struct<
    const char *, CORBA::TypeCode_ptr const *,
    TAO::TypeCode::Struct_Field<const char *, CORBA::TypeCode_ptr const *> const *,
    TAO::Null_RefCount_Policy>
    Struct_TypeCode;

Objref_TypeCode tc_Object(CORBA::tk_objref, "IDL:omg.org/CORBA/Object:1.0", "Object");
Struct_TypeCode tc_BadKind(CORBA::tk_except, CORBA::TypeCode::BadKind::_tao_repository_id(),
                           "BadKind", nullptr, 0);
Struct_TypeCode tc_Bounds(CORBA::tk_except, CORBA::TypeCode::Bounds::_tao_repository_id(), "Bounds",
                          nullptr, 0);

}  // namespace

namespace CORBA {

#define BROKER_BASIC_TYPECODE(NAME)                        \
  namespace {                                              \
  broker::detail::Basic_TypeCode NAME##_object{tk_##NAME}; \
  }                                                        \
  TypeCode_ptr const _tc_##NAME = &NAME##_object;
BROKER_BASIC_KINDS(BROKER_BASIC_TYPECODE)
#undef BROKER_BASIC_TYPECODE
TypeCode_ptr const _tc_Object = &tc_Object;

TypeCode_ptr TypeCode::BadKind::_tao_typecode() { return &tc_BadKind; }
TypeCode_ptr TypeCode::Bounds::_tao_typecode() { return &tc_Bounds; }

TypeCode::~TypeCode() = default;

}  // namespace CORBA

// Compares the kind with each name of the list that also defines the constants, so a kind added
// there is found here too. Structured kinds such as tk_struct fall through to null.
CORBA::TypeCode_ptr broker::detail::basic_typecode(CORBA::ULong kind) {
#define BROKER_BASIC_TYPECODE(NAME) \
  if (kind == CORBA::tk_##NAME) return CORBA::_tc_##NAME;
  BROKER_BASIC_KINDS(BROKER_BASIC_TYPECODE)
#undef BROKER_BASIC_TYPECODE
  return nullptr;
}

namespace CORBA {

namespace {
// An unsupported kind gets traits with all flags false, so each accessor below raises BadKind for
// it without a null check of its own.
const broker::detail::Kind_Traits &traits_or_bad_kind(TCKind kind) {
  static const broker::detail::Kind_Traits none{};
  const broker::detail::Kind_Traits *t = broker::detail::kind_traits(kind);
  return t != nullptr ? *t : none;
}
}  // namespace

Boolean TypeCode::equal(TypeCode_ptr tc) const {
  return broker::detail::same_type(const_cast<TypeCode *>(this), tc, broker::detail::Match::equal,
                                   0);
}

Boolean TypeCode::equivalent(TypeCode_ptr tc) const {
  return broker::detail::same_type(const_cast<TypeCode *>(this), tc,
                                   broker::detail::Match::equivalent, 0);
}

TypeCode_ptr TypeCode::get_compact_typecode() const {
  return broker::detail::compact(const_cast<TypeCode *>(this), 0);
}

const char *TypeCode::id() const {
  if (!traits_or_bad_kind(kind_).has_id) throw BadKind();
  return id_i();
}

const char *TypeCode::name() const {
  if (!traits_or_bad_kind(kind_).has_id) throw BadKind();
  return name_i();
}

ULong TypeCode::member_count() const {
  if (!traits_or_bad_kind(kind_).has_members) throw BadKind();
  return member_count_i();
}

// The kind is checked before the index, because a member count means something only for kinds with
// members. With 3 members, index 2 is the last accepted and 3 raises Bounds.
const char *TypeCode::member_name(ULong i) const {
  if (!traits_or_bad_kind(kind_).has_members) throw BadKind();
  if (i >= member_count_i()) throw Bounds();
  return member_name_i(i);
}

// An enumeration has members without types, so it raises BadKind here although member_count works
// for it. The result is a new reference that the caller must release.
TypeCode_ptr TypeCode::member_type(ULong i) const {
  if (!traits_or_bad_kind(kind_).member_types) throw BadKind();
  if (i >= member_count_i()) throw Bounds();
  return _duplicate(member_type_i(i));
}

TypeCode_ptr TypeCode::content_type() const {
  if (!traits_or_bad_kind(kind_).has_content) throw BadKind();
  return _duplicate(content_type_i());
}

ULong TypeCode::length() const {
  if (!traits_or_bad_kind(kind_).has_length) throw BadKind();
  return length_i();
}

TypeCode_ptr TypeCode::_duplicate(TypeCode_ptr tc) {
  if (tc != nullptr) tc->tao_duplicate();
  return tc;
}

// The pointer must have been converted to void* from a TypeCode_ptr and not from a derived class,
// as the cast back checks nothing.
void TypeCode::_tao_any_destructor(void *p) { release(static_cast<TypeCode_ptr>(p)); }

void release(TypeCode_ptr tc) {
  if (tc != nullptr) tc->tao_release();
}

}  // namespace CORBA

BROKER_NAMESPACE_END
