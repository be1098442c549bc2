// Moving an input stream past one string without keeping it, with every check
// that the broker's own readers (Latin1_Reader, UTF16_Translator) make when
// they decode it. For streams that have those readers installed.
#pragma once

#include <ace/CDR_Stream.h>

namespace broker {
namespace detail {

// True, the stream past the string and chars its length in characters, where
// the reader would have decoded it; false, the stream failed, where the
// reader would have refused it. Nothing is allocated.
bool skip_string(ACE_InputCDR &in, ACE_CDR::ULong &chars);
bool skip_wstring(ACE_InputCDR &in, ACE_CDR::ULong &chars);

}  // namespace detail
}  // namespace broker
