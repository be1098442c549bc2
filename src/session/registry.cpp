// Every TypeCode of the module, in the module's definition order: the data
// model's types (model.def) first, then the session types (session.def).
// Objects are built in the order of the lists and destroyed in the reverse
// order.
#include "mapping/descriptions.h"

// clang-format off
namespace zOLTsm {
#include "broker/mapping/list/registry.inc"
#include "zOLTsm/model.def"
#include "broker/mapping/list/registry.inc"
#include "zOLTsm/session.def"
}  // namespace zOLTsm
// clang-format on
