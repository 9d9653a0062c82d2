// Hand-over of a recording writer between its owner and the audio thread.
#include "daw/DawRecordingTap.h"

namespace
{
/** Takes the flag if it is free; the audio thread's only way in. */
bool tryTake (std::atomic<int>& busy) noexcept
{
    int expected = 0;
    return busy.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}
} // namespace

void DawRecordingTap::write (const float* const* channels, int numSamples) noexcept
{
    if (active.load (std::memory_order_relaxed) == nullptr || ! tryTake (busy))
        return;
    if (auto* writer = active.load())
        writer->push (channels, numSamples);
    busy.store (0, std::memory_order_release);
}

void DawRecordingTap::writeSilence (int numSamples) noexcept
{
    if (active.load (std::memory_order_relaxed) == nullptr || ! tryTake (busy))
        return;
    if (auto* writer = active.load())
        writer->pushSilence (numSamples);
    busy.store (0, std::memory_order_release);
}

std::unique_ptr<DawRecordingWriter> DawRecordingTap::replace (std::unique_ptr<DawRecordingWriter> next)
{
    // The audio thread holds the flag only while it copies one block into a FIFO.
    while (! tryTake (busy))
        juce::Thread::yield();
    active = next.get();
    std::swap (owned, next);
    busy.store (0, std::memory_order_release);
    return next;
}
