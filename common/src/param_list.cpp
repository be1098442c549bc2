// The parameter list and its element: the kit's stamps and TypeCodes for the
// module's list.
#include "broker/mapping/description.h"
#include "broker/mapping/registry.h"
#include "broker/mapping/stamp.h"
#include "zOLTcommon/common.h"

// clang-format off
#include "broker/mapping/declare.h"
#define MAPPING_NS zOLTcommon
#define MAPPING_PREFIX "IDL:zOLTcommon/"
#define MAPPING_LIST "zOLTcommon/common.def"
#include "broker/mapping/list/define.inc"
// clang-format on
