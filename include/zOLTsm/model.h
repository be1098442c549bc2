// The security-management data model of module zOLTsm: identifiers, security
// objects, users, sessions, access rights, device sets and event records.
// The types, with their members, are listed in zOLTsm/model.def in the
// module's definition order; the session types they hold by value
// (PasswordString, UserName) come from session.h.
#pragma once

#include "zOLTcommon/common.h"
#include "zOLTsm/session.h"

// clang-format off
#include "zOLTsm/mapping.h"
#define MAPPING_LIST "zOLTsm/model.def"
#include "broker/mapping/list/declare.inc"
#include "broker/mapping/undef.h"
// clang-format on
