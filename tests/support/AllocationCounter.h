// Counts heap allocations and frees made by the current thread while armed. Tests arm it around
// audio callbacks to prove the real-time path never allocates nor frees.
#pragma once
#include <cstddef>

namespace testsupport
{
/** Starts counting allocations on this thread (resets the count). */
void armAllocationCounter();
/** Stops counting and returns how many allocations this thread made while armed. */
std::size_t disarmAllocationCounter();
/** How many blocks this thread freed during its latest armed span (so far, while still armed). */
std::size_t freesWhileArmed();

/** Arms on construction, disarms on destruction; `stop()` disarms and gives the allocations,
    `frees()` disarms and gives the frees. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t stop();
    std::size_t frees();

private:
    bool stopped = false;
    std::size_t total = 0;
    std::size_t freed = 0;
};
} // namespace testsupport
