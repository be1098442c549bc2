// Moving an input stream past one string without keeping it, with every check
// that the broker's own readers (Latin1_Reader, UTF16_Translator) make when
// they decode it. For streams that have those readers installed.
#pragma once

#include <ace/CDR_Stream.h>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// True, the stream past the string, where the reader would have decoded it
// and the decoded string has at most bound characters (bound 0: any number);
// false otherwise, and the stream failed where the reader would have refused
// the string. Nothing is allocated.
bool skip_string(ACE_InputCDR &in, ACE_CDR::ULong bound);
bool skip_wstring(ACE_InputCDR &in, ACE_CDR::ULong bound);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
