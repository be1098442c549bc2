// The top of a header that declares types of module zOLTsm: the broker's
// declaration forms, with this library's export macro and the module's
// namespace. Every such header ends with broker/mapping/undef.h, which
// undefines them again.

#include "broker/mapping/declare.h"
#include "zOLTsm/export.h"

#define MAPPING_EXPORT SMCOMMON_STUB_EXPORT
#define MAPPING_NS zOLTsm
