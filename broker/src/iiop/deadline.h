// Points in time by which an invocation, a connect or a wait must end. They
// are absolute on the monotonic clock, so that a step of the wall clock moves
// none of them, and a wait that comes after another spends only what is left.
#pragma once

#include <algorithm>
#include <chrono>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

class Deadline {
 public:
  typedef std::chrono::steady_clock Clock;

  // No limit.
  Deadline() = default;
  explicit Deadline(Clock::time_point at) : limited_(true), at_(at) {}
  // ms milliseconds from now; 0 means no limit.
  static Deadline after_ms(unsigned long ms) {
    return ms == 0 ? Deadline() : Deadline(Clock::now() + std::chrono::milliseconds(ms));
  }

  bool limited() const { return limited_; }
  Clock::time_point at() const { return at_; }
  bool passed() const { return limited_ && Clock::now() >= at_; }

  // Milliseconds left, rounded up so that a wait never ends early: -1
  // without a limit, 0 once passed.
  int poll_ms() const {
    if (!limited_) return -1;
    const auto left = at_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
  }

  // Whichever of the two ends first.
  Deadline earlier(const Deadline &other) const {
    if (!limited_) return other;
    if (!other.limited_) return *this;
    return at_ <= other.at_ ? *this : other;
  }

 private:
  bool limited_ = false;
  Clock::time_point at_{};
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
