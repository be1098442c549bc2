// Dates and times of day, login sessions and login records.
#include "mapping/stamp.h"
#include "model/sessions_descriptions.h"

ZOLTSM_DEFINE_FIXED_STRUCT(Date)
ZOLTSM_DEFINE_FIXED_STRUCT(Time)
ZOLTSM_DEFINE_FIXED_STRUCT(FullDate)
ZOLTSM_DEFINE_VARIABLE_STRUCT(SecuritySession)
ZOLTSM_DEFINE_SEQUENCE(LoginSessionsSeq)
ZOLTSM_DEFINE_VARIABLE_STRUCT(LoginRec)
ZOLTSM_DEFINE_SEQUENCE(LoginRecSeq)

ZOLTSM_VALUE_SEQUENCE_TEMPLATE(, ::zOLTsm::SecuritySession)
ZOLTSM_VALUE_SEQUENCE_TEMPLATE(, ::zOLTsm::LoginRec)
