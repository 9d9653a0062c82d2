// Counts heap allocations made by the current thread while armed. Tests arm it around audio
// callbacks to prove the real-time path never allocates.
#pragma once
#include <cstddef>

namespace testsupport
{
/** Starts counting allocations on this thread (resets the count). */
void armAllocationCounter();
/** Stops counting and returns how many allocations this thread made while armed. */
std::size_t disarmAllocationCounter();
/** How many blocks this thread freed during the last armed span (the audio thread must not
    free either). */
std::size_t freesWhileArmed();

/** Arms on construction, disarms on destruction; `count()` reads the total so far. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t stop();

private:
    bool stopped = false;
    std::size_t total = 0;
};
} // namespace testsupport
