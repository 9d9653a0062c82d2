// The hand-over of live notes to the audio thread: controller notes, controllers and pitch bend
// from the MIDI thread and the page's keys from the message thread wait here, tagged with their
// studio channel, until the next block puts them into that channel's MIDI buffer. The ring is
// allocated once; writers serialise among themselves with a spin lock, the audio thread reads
// without taking any lock.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class LiveNoteQueue
{
public:
    static constexpr int capacity = 1024;

    /** Queues a channel message (note, controller, pitch bend) for a studio channel. Note-ons are
        refused once three quarters of the ring are taken, so releases always find room; false
        when the message was dropped. */
    bool push (int channel, const juce::MidiMessage& message) noexcept;

    /** Audio thread only: hands every queued message, oldest first, to
        deliver (channel, bytes, size), and empties the ring. */
    template <typename Deliver>
    void drain (Deliver&& deliver) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            deliverOne (events[(size_t) (start1 + i)], deliver);
        for (int i = 0; i < size2; ++i)
            deliverOne (events[(size_t) (start2 + i)], deliver);
        fifo.finishedRead (size1 + size2);
    }

private:
    struct Event
    {
        juce::uint8 channel = 0;
        juce::uint8 size = 0;
        juce::uint8 bytes[3] {};
    };

    template <typename Deliver>
    static void deliverOne (const Event& event, Deliver& deliver) noexcept
    {
        deliver ((int) event.channel, event.bytes, (int) event.size);
    }

    juce::AbstractFifo fifo { capacity };
    std::array<Event, capacity> events {};
    juce::SpinLock writeLock;
};
