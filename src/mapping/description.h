// Descriptions of the module's structures and exceptions (the broker's
// mapping kit, in namespace zOLTsm).
#pragma once

#include "broker/mapping/description.h"
#include "zOLTsm/mapping.h"

#define ZOLTSM_REPOSITORY_ID(NAME) BROKER_REPOSITORY_ID("IDL:zOLTsm/", NAME)

// One entry of a description: the member NAME and the TypeCode constant TC of
// its declared type (the alias's constant where it is declared with an alias).
#define ZOLTSM_MEMBER BROKER_MEMBER

// The description of structure or exception zOLTsm::T (at global scope).
#define ZOLTSM_DESCRIBE(T, ...)   \
  namespace zOLTsm {              \
  BROKER_DESCRIBE(T, __VA_ARGS__) \
  }
