// Helpers of the timeline engine tests: temporary folders, generated WAV and MIDI files, a
// strict JSON check by Python's json module, and polling for background results.
#pragma once

#include "daw/DawEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <vector>

namespace dawtest
{
juce::String utf8 (const char* text);

/** A fresh folder under the temporary folder, deleted with the object. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File folder;
};

/** Writes a 16-bit stereo sine WAV of the given length. */
void writeSineWav (const juce::File& file, double seconds, double sampleRate = 48000.0);

/** Writes a MIDI file with the given tracks and time format (ticks per quarter note, or a
    negative SMPTE format). */
void writeMidiFile (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks, int timeFormat = 480);

/** A meta event from its type and data bytes, at a tick time. */
juce::MidiMessage metaEvent (int type, std::initializer_list<juce::uint8> data, double ticks);

/** Polls condition every 5 ms for up to timeoutMs; returns its last value. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Each text that Python's json module (strict: no control characters in strings, no NaN or
    Infinity) refuses, with the reason; empty when every text parses. */
std::vector<juce::String> strictJsonFailures (const std::vector<juce::String>& texts);

/** Runs Debian's Python on a script of the test folder; its standard output, or empty when it
    failed. */
juce::String runTestScript (const juce::String& script, const juce::StringArray& arguments);
} // namespace dawtest
