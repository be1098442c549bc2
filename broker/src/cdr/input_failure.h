// Marks an input stream as failed from code outside it (the code-set
// translators), since ACE keeps the stream's error flag protected.
#pragma once

#include <ace/CDR_Stream.h>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

struct Input_Failure : ACE_InputCDR {
  static void mark(ACE_InputCDR &in) {
    bool ACE_InputCDR::*flag = &Input_Failure::good_bit_;
    in.*flag = false;
  }
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
