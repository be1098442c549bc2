// Failing a stream of the broker from the code-set translators, which see it
// as ACE's base class. The translators serve the broker's streams only; on a
// stream of another kind the translator's false return is all there is.
#pragma once

#include "broker/cdr.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

inline void fail(ACE_InputCDR &in, Stream_Failure why) {
  if (TAO_InputCDR *s = dynamic_cast<TAO_InputCDR *>(&in)) s->fail(why);
}

// Output streams have their good bit cleared by the translator itself. ACE's
// output stream has no virtual member to tell the kinds apart, so a
// translator that records a reason is installed on the broker's output
// streams only (install_translators takes nothing else).
inline void note_failure(ACE_OutputCDR &out, Stream_Failure why) {
  static_cast<TAO_OutputCDR &>(out).failure(why);
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
