// Every TypeCode of the module, in the module's definition order: the data
// model's types (model.def) first, then the session types (session.def).
// Objects are built in the order of the lists and destroyed in the reverse
// order. The same lists give the table of the module's TypeCodes by name.
#include "mapping/descriptions.h"
#include "zOLTsm/typecodes.h"

#include <cstring>

// clang-format off
namespace zOLTsm {
#include "broker/mapping/list/registry.inc"
#include "zOLTsm/model.def"
#include "broker/mapping/list/registry.inc"
#include "zOLTsm/session.def"

namespace {
constexpr ::CORBA::TypeCode_ptr module_typecodes[] = {
#include "broker/mapping/list/typecode_table.inc"
#include "zOLTsm/model.def"
#include "broker/mapping/list/typecode_table.inc"
#include "zOLTsm/session.def"
};
}  // namespace
// clang-format on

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
