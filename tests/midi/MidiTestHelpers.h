// Helpers of the MIDI tests: what a channel's sampler is holding, messages injected as a
// controller would send them, and generated standard MIDI files.
#pragma once

#include "studio/StudioEngine.h"

#include <vector>

namespace miditest
{
/** Notes whose keys are held down on the channel's sampler, ascending. */
std::vector<int> heldNotes (StudioEngine& engine, int channel);

/** Sends a message into the engine as the MIDI thread does, from no particular device, then
    runs one short audio block, which hands what it queued to the samplers. */
void inject (StudioEngine& engine, const juce::MidiMessage& message);

/** One short audio block: the engine's samplers receive the notes queued for them. */
void deliverQueuedNotes (StudioEngine& engine);

/** A message built from raw bytes (system exclusive included). */
juce::MidiMessage raw (std::initializer_list<int> bytes);

/** One event of a generated file, at a time in beats. */
struct Event
{
    double beat;
    juce::MidiMessage message;
};

/** Writes a MIDI file at 120 BPM (480 ticks per quarter) with one track per event list. */
juce::File writeMidiFile (const juce::File& file, const std::vector<std::vector<Event>>& tracks);

/** Note-on at `beat` and its note-off `lengthBeats` later. */
std::vector<Event> note (int midiChannel, int key, double beat, double lengthBeats, int velocity = 100);
} // namespace miditest
