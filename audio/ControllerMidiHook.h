// The one narrow path between the engines' MIDI: the studio engine, which owns the MIDI inputs,
// offers controller notes, unmapped controllers and pitch bend to a receiver (the timeline
// engine); what the receiver consumes goes no further. Lock-free, called on the MIDI thread.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

/** What the timeline engine implements to take controller MIDI. */
class ControllerMidiReceiver
{
public:
    virtual ~ControllerMidiReceiver() = default;
    /** MIDI thread; never blocks. True when the message was consumed. */
    virtual bool takeControllerMidi (const juce::MidiMessage& message) noexcept = 0;
};

class ControllerMidiHook
{
public:
    ControllerMidiHook() = default;
    ~ControllerMidiHook() { remove(); }

    /** Replaces the receiver (null removes it). Returns only when no call to the previous
        receiver is still running, so the caller may destroy it right after. */
    void install (ControllerMidiReceiver* receiver) noexcept;
    void remove() noexcept { install (nullptr); }

    /** Offers a message to the receiver; false when there is none or it declined. */
    bool offer (const juce::MidiMessage& message) noexcept;

    /** Calls to a receiver still running (0 when idle). */
    int callsInFlight() const noexcept { return inUse.load(); }

private:
    std::atomic<ControllerMidiReceiver*> receiver { nullptr };
    std::atomic<int> inUse { 0 };

    JUCE_DECLARE_NON_COPYABLE (ControllerMidiHook)
};
