// Replaces the global allocation operators so a thread can count its own allocations.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// State is thread_local, so only the calling thread's own allocations and frees are counted. Other
// threads allocate without being seen.
thread_local bool tlArmed = false;
thread_local std::size_t tlCount = 0;
thread_local std::size_t tlFrees = 0;

void countedFree (void* p) noexcept
{
    if (tlArmed && p != nullptr)
        ++tlFrees;
    std::free (p);
}

void* countedAlloc (std::size_t size)
{
    if (tlArmed)
        ++tlCount;
    // operator new must return a distinct non-null pointer even for zero bytes, so a zero request
    // becomes one byte. The count goes up before malloc, so a request that fails still counts.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
{
    if (tlArmed)
        ++tlCount;
    auto alignment = static_cast<std::size_t> (align);
    // aligned_alloc wants a size that is a multiple of the alignment. At alignment 64, 100 bytes
    // becomes 128, and 0 stays 0, so 64 bytes are asked for instead.
    auto rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc (alignment, rounded == 0 ? alignment : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
// The nothrow forms reuse the throwing path and turn bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
// Blocks from both malloc and aligned_alloc are released through std::free, so every delete form
// shares one path.
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }

namespace testsupport
{
void armAllocationCounter()
{
    // Both counts are cleared before arming, so nothing from an earlier span leaks into this one.
    tlCount = 0;
    tlFrees = 0;
    tlArmed = true;
}

std::size_t disarmAllocationCounter()
{
    // The free count is not cleared here, so freesWhileArmed keeps reporting this span until the
    // next arm.
    tlArmed = false;
    return tlCount;
}

std::size_t freesWhileArmed() { return tlFrees; }

ScopedAllocationCounter::ScopedAllocationCounter() { armAllocationCounter(); }
ScopedAllocationCounter::~ScopedAllocationCounter() { stop(); }

std::size_t ScopedAllocationCounter::stop()
{
    // Only the first call disarms and stores the total. Later calls and the destructor return that
    // stored value, so stopping early and then destroying the counter reads the same number.
    if (! stopped)
    {
        total = disarmAllocationCounter();
        stopped = true;
    }
    return total;
}
} // namespace testsupport
