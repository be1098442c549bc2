// Watches the allocations of a test executable: how many, and the largest
// single one, while a piece of code runs. Include it in exactly one source of
// the executable. AddressSanitizer brings its own allocator, which reports
// every allocation to a hook; otherwise the global operator new is replaced.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_watch {

struct Seen {
  long count = 0;
  std::size_t largest = 0;
};

namespace state {
inline std::atomic<bool> watching{false};
inline std::atomic<long> count{0};
inline std::atomic<std::size_t> largest{0};
}  // namespace state

inline void note(std::size_t n) {
  if (!state::watching.load(std::memory_order_relaxed)) return;
  ++state::count;
  std::size_t seen = state::largest.load();
  while (n > seen && !state::largest.compare_exchange_weak(seen, n)) {
  }
}

// What f() allocated.
template <class F>
Seen of(F f) {
  state::count = 0;
  state::largest = 0;
  state::watching = true;
  f();
  state::watching = false;
  return {state::count.load(), state::largest.load()};
}

}  // namespace allocation_watch

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void *));
namespace allocation_watch {
inline void on_malloc(const volatile void *, std::size_t n) { note(n); }
inline void on_free(const volatile void *) {}
[[maybe_unused]] inline const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace allocation_watch
#else
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
  allocation_watch::note(n);
  if (void *p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#endif
