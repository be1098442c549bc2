// The parameter list: its sequence class, its encoding (by the module
// library's generic codecs, which are header-only) and its TypeCodes.
#include "mapping/cdr_codec.h"
#include "mapping/registry.h"
#include "zOLTcommon/common.h"

// clang-format off
ZOLTSM_DESCRIBE(::zOLTcommon::Param,
                ZOLTSM_MEMBER(name, ::CORBA::_tc_string),
                ZOLTSM_MEMBER(value, ::CORBA::_tc_string))
// clang-format on

namespace zOLTsm {
namespace detail {
// A parameter is at least its two string lengths.
template <>
struct Wire_Minimum<::zOLTcommon::Param> {
  static constexpr ::CORBA::ULong value = 8;
};
}  // namespace detail
}  // namespace zOLTsm

template class ::TAO::details::generic_sequence<
    ::zOLTcommon::Param, ::TAO::details::value_element_traits<::zOLTcommon::Param>>;
template class ::TAO::unbounded_value_sequence<::zOLTcommon::Param>;

namespace zOLTcommon {

ParamList::ParamList() {}
ParamList::ParamList(::CORBA::ULong max) : sequence_base(max) {}
ParamList::ParamList(::CORBA::ULong max, ::CORBA::ULong length, Param *buffer,
                     ::CORBA::Boolean release)
    : sequence_base(max, length, buffer, release) {}
ParamList::ParamList(const ParamList &rhs) : sequence_base(rhs) {}
ParamList::~ParamList() {}
ParamList &ParamList::operator=(const ParamList &rhs) {
  sequence_base::operator=(rhs);
  return *this;
}

namespace {
using ::zOLTsm::detail::Description;
::zOLTsm::detail::Struct_TypeCode tc_object_Param(::CORBA::tk_struct, "IDL:zOLTcommon/Param:1.0",
                                                  "Param", Description<Param>::fields.data(),
                                                  Description<Param>::fields.size());
::zOLTsm::detail::Sequence_TypeCode tc_sequence_ParamList(::CORBA::tk_sequence, &_tc_Param, 0);
::CORBA::TypeCode_ptr const tc_anonymous_ParamList = &tc_sequence_ParamList;
::zOLTsm::detail::Alias_TypeCode tc_object_ParamList(::CORBA::tk_alias,
                                                     "IDL:zOLTcommon/ParamList:1.0", "ParamList",
                                                     &tc_anonymous_ParamList);
}  // namespace

constexpr ::CORBA::TypeCode_ptr _tc_Param = &tc_object_Param;
constexpr ::CORBA::TypeCode_ptr _tc_ParamList = &tc_object_ParamList;

}  // namespace zOLTcommon

bool operator<<(TAO_OutputCDR &cdr, const ::zOLTcommon::Param &v) {
  return ::zOLTsm::detail::write_members(cdr, v);
}
bool operator>>(TAO_InputCDR &cdr, ::zOLTcommon::Param &v) {
  return ::zOLTsm::detail::read_members(cdr, v);
}
bool operator<<(TAO_OutputCDR &cdr, const ::zOLTcommon::ParamList &v) {
  return ::zOLTsm::detail::write_sequence(cdr, v);
}
bool operator>>(TAO_InputCDR &cdr, ::zOLTcommon::ParamList &v) {
  return ::zOLTsm::detail::read_sequence(cdr, v);
}
