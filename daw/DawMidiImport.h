// Reading a Standard MIDI File as a timeline project: for every file track with events, its
// name, the program it asks for, whether it plays drums and its notes in beats; and the last
// tempo and time signature of the file. Pure reading, no engine state; any thread.
#pragma once
#include "daw/DawClips.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace dawimport
{
struct ImportedTrack
{
    juce::String name;  ///< cleaned of control characters; empty asks for the default name
    int program = 0;
    bool percussion = false;  ///< some channel event on MIDI channel 10
    std::vector<DawMidiNote> notes;

    /** The program reported to the page: 128 for drums. */
    int reportedProgram() const noexcept { return percussion ? 128 : program; }
    /** The largest note end rounded up to a whole beat. */
    double clipLengthBeats() const noexcept;
};

struct ImportedProject
{
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    std::vector<ImportedTrack> tracks;  ///< one per file track holding at least one event
};

/** Ticks per quarter note of the file; SMPTE timing reads as 960. */
int ticksPerQuarterNote (const juce::MidiFile& file) noexcept;

/** Reads every track of a file loaded with JUCE's matching note-offs (a note struck again on its
    channel before its note-off ends there). */
ImportedProject readProject (const juce::MidiFile& file);

/** Text of a meta event: UTF-8 when the bytes are valid UTF-8, else Latin-1; control characters
    removed. */
juce::String cleanMetaText (const juce::MidiMessage& meta);
} // namespace dawimport
