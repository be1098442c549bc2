// Everything of the broker's value core: basic types, strings, exceptions and
// CDR streams.
#pragma once

#include "broker/basic_types.h"
#include "broker/cdr.h"
#include "broker/exception.h"
#include "broker/string.h"
