// The module's TypeCode forms, used inside namespace zOLTsm in the registry
// (src/session/registry.cpp).
#pragma once

#include "broker/mapping/registry.h"
#include "mapping/description.h"

#define ZOLTSM_TC_ALIAS(NAME, CONTENT) BROKER_TC_ALIAS("IDL:zOLTsm/", NAME, CONTENT)
#define ZOLTSM_TC_SEQUENCE(NAME, ELEMENT) BROKER_TC_SEQUENCE("IDL:zOLTsm/", NAME, ELEMENT)
#define ZOLTSM_TC_STRUCT(NAME) BROKER_TC_STRUCT("IDL:zOLTsm/", NAME)
#define ZOLTSM_TC_ENUM(NAME) BROKER_TC_ENUM("IDL:zOLTsm/", NAME, ZOLTSM_ENUMERATORS_##NAME)
#define ZOLTSM_TC_INTERFACE(NAME) BROKER_TC_INTERFACE("IDL:zOLTsm/", NAME)
