// The data model's types: their exported operations and the sequence
// templates of their own element types, stamped from the module's list.
#include "mapping/descriptions.h"

// clang-format off
#include "broker/mapping/list/stamps.inc"
#include "zOLTsm/model.def"
// clang-format on
