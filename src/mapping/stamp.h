// The module's stamps: the broker's mapping kit for types of namespace zOLTsm.
// A type of the module is three pieces, and no code of its own: its
// declaration in session.h or model.h (zOLTsm/mapping.h), its description
// (ZOLTSM_DESCRIBE) with one stamp below in its part's source, and one line
// in the registry (src/session/registry.cpp).
#pragma once

#include "broker/mapping/stamp.h"
#include "mapping/description.h"

#define ZOLTSM_DEFINE_SEQUENCE(T) BROKER_DEFINE_SEQUENCE(zOLTsm, T)
#define ZOLTSM_DEFINE_OCTET_SEQUENCE(T) BROKER_DEFINE_OCTET_SEQUENCE(zOLTsm, T)
#define ZOLTSM_DEFINE_VARIABLE_STRUCT(T) BROKER_DEFINE_VARIABLE_STRUCT(zOLTsm, T)
#define ZOLTSM_DEFINE_FIXED_STRUCT(T) BROKER_DEFINE_FIXED_STRUCT(zOLTsm, T)
#define ZOLTSM_DEFINE_ENUM(E) BROKER_DEFINE_ENUM(zOLTsm, E)
#define ZOLTSM_DEFINE_EXCEPTION(X) BROKER_DEFINE_EXCEPTION(zOLTsm, "IDL:zOLTsm/", X)
