// The common module zOLTcommon: an ordered list of named parameters that
// records of other modules carry as their last member. The types, with their
// members, are listed in zOLTcommon/common.def.
#pragma once

#include "zOLTcommon/export.h"

// clang-format off
#include "broker/mapping/declare.h"
#define MAPPING_EXPORT COMMON_STUB_EXPORT
#define MAPPING_NS zOLTcommon
#define MAPPING_LIST "zOLTcommon/common.def"
#include "broker/mapping/list/declare.inc"
#include "broker/mapping/undef.h"
// clang-format on
