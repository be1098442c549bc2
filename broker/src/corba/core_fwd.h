// The state of one ORB core by name, for code that only passes it around
// (its definition is in corba/core_state.h).
#pragma once

#include "broker/orb.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {
using Core_State = TAO_ORB_Core::State;
}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
