// Helpers of the MIDI tests.
#include "MidiTestHelpers.h"

namespace miditest
{
// Counts only voices that are active with their key down, so a voice in its release after a
// note-off is left out; the result is sorted.
std::vector<int> heldNotes (StudioEngine& engine, int channel)
{
    std::vector<int> notes;
    auto& synth = engine.getChannelSynth (channel);
    for (int v = 0; v < synth.getNumVoices(); ++v)
    {
        auto* voice = synth.getVoice (v);
        if (voice->isVoiceActive() && voice->isKeyDown())
            notes.push_back (voice->getCurrentlyPlayingNote());
    }
    std::sort (notes.begin(), notes.end());
    return notes;
}

void inject (StudioEngine& engine, const juce::MidiMessage& message)
{
    // A null source stands for no particular device; the block that follows hands queued notes to
    // the samplers.
    engine.handleIncomingMidiMessage (nullptr, message);
    deliverQueuedNotes (engine);
}

void deliverQueuedNotes (StudioEngine& engine)
{
    // A 64-sample block with no inputs; its output is discarded, and it runs only so the callback
    // delivers what the MIDI handler queued.
    constexpr int blockSize = 64;
    juce::AudioBuffer<float> outputs (2, blockSize);
    engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});
}

juce::MidiMessage raw (std::initializer_list<int> bytes)
{
    std::vector<juce::uint8> data;
    for (int b : bytes)
        data.push_back ((juce::uint8) b);
    return juce::MidiMessage (data.data(), (int) data.size());
}

juce::File writeMidiFile (const juce::File& file, const std::vector<std::vector<Event>>& tracks)
{
    // Beats become ticks by multiplying by 480: beat 0.5 lands at tick 240.
    constexpr int ticksPerQuarter = 480;
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    bool first = true;
    for (const auto& events : tracks)
    {
        juce::MidiMessageSequence track;
        // 500000 microseconds per quarter note is 120 BPM; only the first track carries it.
        if (first)
            track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        first = false;
        for (const auto& event : events)
            track.addEvent (event.message, event.beat * ticksPerQuarter);
        // Links each note-on to its note-off within the track.
        track.updateMatchedPairs();
        midi.addTrack (track);
    }

    file.getParentDirectory().createDirectory();
    // Deleted first because a JUCE FileOutputStream on an existing file appends to it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}

std::vector<Event> note (int midiChannel, int key, double beat, double lengthBeats, int velocity)
{
    return { { beat, juce::MidiMessage::noteOn (midiChannel, key, (juce::uint8) velocity) },
             { beat + lengthBeats, juce::MidiMessage::noteOff (midiChannel, key, (juce::uint8) 0) } };
}
} // namespace miditest
