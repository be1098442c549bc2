// Where the repository ids of the naming service's types begin.
#pragma once

#include "broker/mapping/description.h"

#define COSNAMING_PREFIX "IDL:omg.org/CosNaming/"
#define NAMING_CONTEXT_PREFIX COSNAMING_PREFIX "NamingContext/"
#define NAMING_CONTEXT_EXT_PREFIX COSNAMING_PREFIX "NamingContextExt/"
