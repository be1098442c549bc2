// The end of a header that declares types of module zOLTsm (zOLTsm/mapping.h).
#include "broker/mapping/undef.h"
#undef MAPPING_EXPORT
#undef MAPPING_NS
#undef MAPPING_LIST
