// Per-thread objects of the call path. In a shared library a thread_local
// is otherwise reached through the dynamic linker's __tls_get_addr, and one
// with a destructor through its guard as well; here the object is a plain
// pointer in the initial-exec model, one load relative to the thread
// pointer, and its destructor is armed once per thread. Each slot takes a
// few bytes of the static TLS block, which keeps room for libraries opened
// with dlopen; keep them few.
#pragma once

#include <utility>

#include "broker/export.h"

#define BROKER_FAST_TLS __attribute__((tls_model("initial-exec")))

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

// One T per thread, given to the slot and taken back; Dispose gets the one
// a thread still holds when it ends.
template <typename T, typename Dispose>
class Thread_Slot {
 public:
  // The thread's object, or null; it stays in the slot.
  static T *get() { return object_; }
  // The thread's object, or null; the slot is empty after.
  static T *take() { return std::exchange(object_, nullptr); }
  static bool empty() { return object_ == nullptr; }
  // Keeps p in an empty slot.
  static void give(T *p) {
    if (!armed_) arm();
    object_ = p;
  }

 private:
  // Its one member is written once, so that the thread registers its
  // destructor.
  struct Reaper {
    bool armed = false;
    ~Reaper() {
      if (T *p = std::exchange(object_, nullptr)) Dispose()(p);
    }
  };
  __attribute__((noinline)) static void arm() {
    reaper_.armed = true;
    armed_ = true;
  }
  BROKER_FAST_TLS static inline thread_local T *object_ = nullptr;
  BROKER_FAST_TLS static inline thread_local bool armed_ = false;
  static inline thread_local Reaper reaper_;
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
