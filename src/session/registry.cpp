// Every TypeCode of the module, from the list of its types: the objects are
// built in the order of that list and destroyed in the reverse order. The same
// list gives the table of the module's TypeCodes by name.
#include "mapping/registry.h"
#include "model/access_rights_descriptions.h"
#include "model/device_sets_descriptions.h"
#include "model/events_descriptions.h"
#include "model/sessions_descriptions.h"
#include "model/users_descriptions.h"
#include "session/descriptions.h"
#include "zOLTsm/typecodes.h"

#include <cstring>

namespace zOLTsm {

#include "session/module_types.def"

namespace {

#undef ZOLTSM_TC_ALIAS
#undef ZOLTSM_TC_SEQUENCE
#undef ZOLTSM_TC_STRUCT
#undef ZOLTSM_TC_ENUM
#undef ZOLTSM_TC_INTERFACE
#define ZOLTSM_TC_ALIAS(NAME, CONTENT) _tc_##NAME,
#define ZOLTSM_TC_SEQUENCE(NAME, ELEMENT) _tc_##NAME,
#define ZOLTSM_TC_STRUCT(NAME) _tc_##NAME,
#define ZOLTSM_TC_ENUM(NAME) _tc_##NAME,
#define ZOLTSM_TC_INTERFACE(NAME) _tc_##NAME,
constexpr ::CORBA::TypeCode_ptr module_typecodes[] = {
#include "session/module_types.def"
};

}  // namespace

const ::CORBA::TypeCode_ptr *_tao_typecodes(::CORBA::ULong &count) {
  count = sizeof module_typecodes / sizeof module_typecodes[0];
  return module_typecodes;
}

::CORBA::TypeCode_ptr _tao_find_typecode(const char *name) {
  if (name == nullptr) return nullptr;
  if (std::strncmp(name, "zOLTsm::", 8) == 0) name += 8;
  for (::CORBA::TypeCode_ptr tc : module_typecodes)
    if (std::strcmp(tc->name(), name) == 0) return tc;
  return nullptr;
}

}  // namespace zOLTsm
