// The studio engine's MIDI: the MIDI-file band's events and position (swapped under renderLock,
// played by the audio thread), the block's incoming messages, controller values and learned
// mappings. The MIDI thread reads the mapping table through an atomically replaced snapshot, so it
// never waits for the message thread; writers copy it under their own lock.
#pragma once

#include "studio/state/StudioDimensions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace studio
{
struct MidiState
{
    juce::MidiMessageSequence midiFileEvents;
    double midiFilePosition = 0.0;
    std::atomic<bool> midiFilePlaying { false };
    int midiFileNextEvent = 0;

    juce::MidiBuffer incomingMidi;
    std::array<std::atomic<float>, 128> ccValues {};
    std::atomic<int> lastReceivedCC { -1 };
    std::atomic<bool> liveMidiToSynths { true };
    std::atomic<int> activeMidiChannel { 9 };

    std::atomic<std::shared_ptr<const MidiMappingTable>> ccMappings { std::make_shared<const MidiMappingTable>() };
    std::mutex ccMappingsWriteLock;
};
} // namespace studio
