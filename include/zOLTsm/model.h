// The security-management data model of module zOLTsm: identifiers, security
// objects, users, sessions, access rights, device sets and event records.
#pragma once

#include "zOLTsm/mapping.h"
#include "zOLTsm/session.h"

namespace zOLTsm {}  // namespace zOLTsm
