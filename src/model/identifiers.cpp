// Identifiers and the sequences of basic types. The aliases SMResult, SMID
// and SOID have nothing here: they travel as their basic types.
#include "mapping/stamp.h"
#include "zOLTsm/model.h"

ZOLTSM_DEFINE_SEQUENCE(SMIDSeq)
ZOLTSM_DEFINE_SEQUENCE(SOIDSeq)
ZOLTSM_DEFINE_SEQUENCE(CheckingResults)
ZOLTSM_DEFINE_SEQUENCE(stringSeq)
ZOLTSM_DEFINE_SEQUENCE(longSeq)
ZOLTSM_DEFINE_SEQUENCE(AccessBitSeq)
ZOLTSM_DEFINE_SEQUENCE(CommonNameSeq)
ZOLTSM_DEFINE_SEQUENCE(SMWstringSeq)

ZOLTSM_VALUE_SEQUENCE_TEMPLATE(, ::zOLTsm::longSeq)
