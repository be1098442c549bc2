// Everything a client of module zOLTsm needs: the session part, the data
// model, and of the broker the ORB, object references, Any and CDR streams.
#pragma once

#include "broker/any.h"
#include "broker/corba.h"
#include "broker/object.h"
#include "broker/orb.h"
#include "broker/typecode.h"
#include "zOLTsm/model.h"
#include "zOLTsm/session.h"
#include "zOLTsm/typecodes.h"
