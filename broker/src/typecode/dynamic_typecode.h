// TypeCodes built at run time (decoded from the wire, compacted): reference
// counted, owning their strings and the TypeCodes they refer to.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "broker/typecode.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// What a kind carries, in the order of the standard kinds.
struct Kind_Traits {
  bool simple;        // encoded as the kind alone
  bool has_id;        // id and name
  bool has_members;   // member_count and member_name
  bool member_types;  // member_type
  bool has_content;   // content_type
  bool has_length;    // length
};
// Null for kinds the broker does not support.
const Kind_Traits *kind_traits(CORBA::ULong kind);

// The constant of a basic kind (string and wstring unbounded); null otherwise.
CORBA::TypeCode_ptr basic_typecode(CORBA::ULong kind);

class Dynamic_TypeCode final : public CORBA::TypeCode {
 public:
  struct Member {
    std::string name;
    CORBA::TypeCode_var type;  // null for enumerators
  };

  explicit Dynamic_TypeCode(CORBA::TCKind kind) : CORBA::TypeCode(kind) {}

  void tao_duplicate() override { refcount_.fetch_add(1, std::memory_order_relaxed); }
  void tao_release() override {
    if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  const char *id_i() const override { return id.c_str(); }
  const char *name_i() const override { return name.c_str(); }
  CORBA::ULong member_count_i() const override { return static_cast<CORBA::ULong>(members.size()); }
  const char *member_name_i(CORBA::ULong i) const override { return members[i].name.c_str(); }
  CORBA::TypeCode_ptr member_type_i(CORBA::ULong i) const override { return members[i].type; }
  CORBA::TypeCode_ptr content_type_i() const override { return content; }
  CORBA::ULong length_i() const override { return length; }

  std::string id;
  std::string name;
  std::vector<Member> members;
  CORBA::TypeCode_var content;
  CORBA::ULong length = 0;

 private:
  ~Dynamic_TypeCode() override = default;
  std::atomic<unsigned long> refcount_{1};
};

// How deeply TypeCodes and values may nest, counting each TypeCode inside
// another and each any inside another.
constexpr unsigned max_nesting = 64;

// Reads one TypeCode at the given nesting depth (see operator>>).
bool decode_typecode(TAO_InputCDR &cdr, CORBA::TypeCode_ptr &tc, unsigned depth);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
