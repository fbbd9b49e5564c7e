// What the machine offers the program: processors and a clock.
#pragma once

#include <cstdint>

namespace vk {

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();
// Milliseconds on a monotonic clock.
int64_t MonotonicMs();

}  // namespace vk
