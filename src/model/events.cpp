// The records of logout and user-change events.
#include "mapping/stamp.h"
#include "model/events_descriptions.h"

ZOLTSM_DEFINE_VARIABLE_STRUCT(LogoutEventInfo)
ZOLTSM_DEFINE_VARIABLE_STRUCT(ChangeUserEventInfo)
