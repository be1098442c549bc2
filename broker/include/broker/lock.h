// The mutex of the broker's public classes, on the platform's threads
// directly, so that client code compiles no threads library's headers for a
// private member.
#pragma once

#include <pthread.h>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// Meets the standard's Lockable requirements of std::lock_guard.
class Lock {
 public:
  Lock() = default;
  ~Lock() { pthread_mutex_destroy(&mutex_); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
