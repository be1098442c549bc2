// The descriptions of the module's structures and exceptions, expanded from
// its lists of types, and the forms that the library's own sources use to
// expand the rest: the stamps (src/model/model.cpp, the session types) and
// the registry.
#pragma once

// clang-format off
#include "broker/mapping/description.h"
#include "broker/mapping/registry.h"
#include "broker/mapping/stamp.h"
#include "zOLTsm/model.h"
// The public headers undefine their forms at their end: define them again.
#include "zOLTsm/mapping.h"

#define MAPPING_PREFIX "IDL:zOLTsm/"
#define ZOLTSM_REPOSITORY_ID(NAME) BROKER_REPOSITORY_ID(MAPPING_PREFIX, NAME)

namespace zOLTsm {
#include "broker/mapping/list/descriptions.inc"
#include "zOLTsm/model.def"
#include "broker/mapping/list/descriptions.inc"
#include "zOLTsm/session.def"
}  // namespace zOLTsm
// clang-format on
