// Counts the heap allocations of the whole process (every thread, every
// library) while counting is on: malloc, calloc, realloc and the aligned
// forms, which operator new also goes through. For benchmarks only.
#pragma once

#include <cstdint>

namespace bench {

// Starts counting from zero.
void start_counting_allocations();
// Stops counting; the number of allocations since the start.
std::uint64_t stop_counting_allocations();

}  // namespace bench
