// The session part's value types: tokens and passwords, login names, and the
// three exceptions, stamped from the module's list; and the wide-string
// sequence template.
#include "mapping/descriptions.h"

// clang-format off
#include "broker/mapping/list/stamps.inc"
#include "zOLTsm/session.def"
// clang-format on

BROKER_STRING_SEQUENCE_TEMPLATE(, ::CORBA::WChar)
