// Symbol visibility and ABI namespace of the broker library.
#pragma once

#include "broker/version.h"

#define BROKER_EXPORT __attribute__((visibility("default")))

// Every broker declaration (CORBA::, TAO::, IOP::, broker::detail and the
// global TAO_* classes) lives in this inline namespace. Source code keeps
// writing CORBA::Any or TAO_OutputCDR; the mangled names carry the namespace,
// so no symbol of ours is ever the same as one of another ORB loaded into the
// same process. Its number is the ABI number.
#define BROKER_ABI_CAT2(a, b) a##b
#define BROKER_ABI_CAT(a, b) BROKER_ABI_CAT2(a, b)
#define BROKER_ABI_NAMESPACE BROKER_ABI_CAT(smbroker_abi, SMCOMMON_ABI_VERSION)
#define BROKER_NAMESPACE_BEGIN inline namespace BROKER_ABI_NAMESPACE {
#define BROKER_NAMESPACE_END }
