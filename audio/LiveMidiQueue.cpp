// Writing side of the live MIDI hand-over.
#include "audio/LiveMidiQueue.h"

bool LiveMidiQueue::push (const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    // An Event holds at most three bytes, so sysex and empty messages are refused rather than cut
    // short.
    if (size < 1 || size > 3)
        return false;

    const juce::SpinLock::ScopedLockType guard (writeLock);
    const int free = fifo.getFreeSpace();
    // With 512 slots and 192 reserved, a note-on needs more than 192 free slots; releases and
    // controllers may still fill the rest.
    if (free < 1 || (message.isNoteOn() && free <= reservedForReleases))
        return false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    // Uses whichever block the fifo granted for the one slot.
    auto& event = events[(size_t) (size1 > 0 ? start1 : start2)];
    event.size = (juce::uint8) size;
    std::copy_n (message.getRawData(), size, event.bytes);
    fifo.finishedWrite (1);
    return true;
}
