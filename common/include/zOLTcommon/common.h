// The common module zOLTcommon: an ordered list of named parameters that
// records of other modules carry as their last member.
#pragma once

#include "broker/corba.h"
#include "broker/sequence.h"
#include "broker/typecode.h"
#include "zOLTcommon/export.h"

namespace zOLTcommon {

extern COMMON_STUB_EXPORT ::CORBA::TypeCode_ptr const _tc_Param;
extern COMMON_STUB_EXPORT ::CORBA::TypeCode_ptr const _tc_ParamList;

// One named parameter. Both strings are empty after default construction.
struct COMMON_STUB_EXPORT Param {
  ::TAO::String_Manager name;
  ::TAO::String_Manager value;
};

// Parameters in order; names need not be unique.
class COMMON_STUB_EXPORT ParamList : public ::TAO::unbounded_value_sequence<Param> {
 public:
  typedef ::TAO::unbounded_value_sequence<Param> sequence_base;
  ParamList();
  explicit ParamList(::CORBA::ULong max);
  ParamList(::CORBA::ULong max, ::CORBA::ULong length, Param *buffer,
            ::CORBA::Boolean release = false);
  ParamList(const ParamList &rhs);
  virtual ~ParamList();
  ParamList &operator=(const ParamList &rhs);
};

}  // namespace zOLTcommon

extern template class ::TAO::details::generic_sequence<
    ::zOLTcommon::Param, ::TAO::details::value_element_traits<::zOLTcommon::Param>>;
extern template class ::TAO::unbounded_value_sequence<::zOLTcommon::Param>;

COMMON_STUB_EXPORT bool operator<<(TAO_OutputCDR &, const ::zOLTcommon::Param &);
COMMON_STUB_EXPORT bool operator>>(TAO_InputCDR &, ::zOLTcommon::Param &);
COMMON_STUB_EXPORT bool operator<<(TAO_OutputCDR &, const ::zOLTcommon::ParamList &);
COMMON_STUB_EXPORT bool operator>>(TAO_InputCDR &, ::zOLTcommon::ParamList &);
