// The lock of the data blocks that decoded values may go on sharing.
#pragma once

#include <ace/Lock.h>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// An octet sequence decoded in place refers to its stream's data block, and
// keeps it after the stream has gone; values decoded from one block may then
// be released on different threads. The blocks the broker hands to such
// streams (replies, the values that Anys keep) count their references under
// this lock. Never destroyed: blocks may be released while the process exits.
ACE_Lock *shared_block_lock();

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
