// Everything of the broker's value core: basic types, strings, exceptions, CDR
// streams, sequences, TypeCodes, Any and the _var / _out companions.
#pragma once

#include "broker/basic_types.h"
#include "broker/cdr.h"
#include "broker/exception.h"
#include "broker/sequence.h"
#include "broker/string.h"
#include "broker/typecode.h"
#include "broker/typecode_classes.h"
#include "broker/any.h"
#include "broker/var.h"
