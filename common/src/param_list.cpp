// The parameter list: its sequence class, its encoding and its TypeCodes, by
// the broker's mapping kit.
#include "broker/mapping/cdr_codec.h"
#include "broker/mapping/registry.h"
#include "zOLTcommon/common.h"

namespace zOLTcommon {
// clang-format off
BROKER_DESCRIBE(Param,
                BROKER_MEMBER(name, ::CORBA::_tc_string),
                BROKER_MEMBER(value, ::CORBA::_tc_string))
// clang-format on
}  // namespace zOLTcommon

namespace broker {
namespace mapping {
// A parameter is at least its two string lengths.
template <>
struct Wire_Minimum<::zOLTcommon::Param> {
  static constexpr ::CORBA::ULong value = 8;
};
}  // namespace mapping
}  // namespace broker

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

BROKER_TC_STRUCT("IDL:zOLTcommon/", Param)
BROKER_TC_SEQUENCE("IDL:zOLTcommon/", ParamList, _tc_Param)

}  // namespace zOLTcommon

bool operator<<(TAO_OutputCDR &cdr, const ::zOLTcommon::Param &v) {
  return ::broker::mapping::write_members(cdr, v);
}
bool operator>>(TAO_InputCDR &cdr, ::zOLTcommon::Param &v) {
  return ::broker::mapping::read_members(cdr, v);
}
bool operator<<(TAO_OutputCDR &cdr, const ::zOLTcommon::ParamList &v) {
  return ::broker::mapping::write_sequence(cdr, v);
}
bool operator>>(TAO_InputCDR &cdr, ::zOLTcommon::ParamList &v) {
  return ::broker::mapping::read_sequence(cdr, v);
}
