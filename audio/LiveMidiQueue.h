// The hand-over of live MIDI to one synthesiser's next block: notes, controllers and pitch bend
// played from the page (message thread) or a controller (MIDI thread) wait here until the audio
// thread renders that synthesiser and puts them into the block's MIDI buffer, so no live note
// ever takes the lock the audio thread renders under. The ring is allocated once; writers
// serialise among themselves with a spin lock, the one reader takes no lock.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class LiveMidiQueue
{
public:
    static constexpr int capacity = 512;
    /** Room kept free of note-ons: a release for every key, and some controllers. */
    static constexpr int reservedForReleases = 192;

    /** Any thread but the reader's. Queues a channel message of 1 to 3 bytes. Note-ons are
        refused while only the reserved room is left, so releases always find room; false when
        the message was dropped. */
    bool push (const juce::MidiMessage& message) noexcept;

    /** Reader only: hands at most maxEvents queued messages, oldest first, to
        deliver (bytes, size); the rest wait for the next call. */
    template <typename Deliver>
    void drain (int maxEvents, Deliver&& deliver) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (std::min (fifo.getNumReady(), maxEvents), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            deliver (events[(size_t) (start1 + i)].bytes, (int) events[(size_t) (start1 + i)].size);
        for (int i = 0; i < size2; ++i)
            deliver (events[(size_t) (start2 + i)].bytes, (int) events[(size_t) (start2 + i)].size);
        fifo.finishedRead (size1 + size2);
    }

    /** Reader only (or whoever keeps the reader out): forgets every queued message. */
    void discardAll() noexcept { fifo.finishedRead (fifo.getNumReady()); }

    /** Messages waiting; a snapshot. */
    int numQueued() const noexcept { return fifo.getNumReady(); }

private:
    struct Event
    {
        juce::uint8 size = 0;
        juce::uint8 bytes[3] {};
    };

    juce::AbstractFifo fifo { capacity + 1 };  // a fifo holds one less than its size
    std::array<Event, capacity + 1> events {};
    juce::SpinLock writeLock;
};
