// Symbol visibility and ABI namespace of the broker library.
#pragma once

#define BROKER_EXPORT __attribute__((visibility("default")))

// Every broker declaration (CORBA::, TAO::, IOP::, broker::detail and the
// global TAO_* classes) lives in this inline namespace. Source code keeps
// writing CORBA::Any or TAO_OutputCDR; the mangled names carry the namespace,
// so no symbol of ours is ever the same as one of another ORB loaded into the
// same process. Its number changes with the library's ABI number.
#define BROKER_ABI_NAMESPACE smbroker_abi0
#define BROKER_NAMESPACE_BEGIN inline namespace BROKER_ABI_NAMESPACE {
#define BROKER_NAMESPACE_END }
