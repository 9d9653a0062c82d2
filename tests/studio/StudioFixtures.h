// Helpers shared by the studio engine tests: temporary folders, generated SFZ instruments whose
// pitch identifies them, rendering a channel's sampler, and the JACK dummy server check.
#pragma once

#include "studio/StudioEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <vector>

namespace studiotest
{
/** A fresh folder under the temporary folder, deleted with the object. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File folder;
};

/** Writes a mono 16-bit sine WAV. */
void writeSine (const juce::File& file, double frequencyHz, double seconds, double sampleRate = 48000.0);

/** Writes `<folder>/<name>.sfz` with one region over every key whose sample (samples/<name>.wav)
    is a sine of frequencyHz at key 60; returns the SFZ file. */
juce::File writeToneInstrument (const juce::File& folder, const juce::String& name, double frequencyHz);

/** The tone a catalog id's fixture instrument plays at key 60: distinct for every id. */
double toneForCatalogId (int id);

/** Writes the fixture instrument of every catalog entry into folder. */
void writeCatalogInstruments (const juce::File& folder, const std::map<int, juce::String>& catalog);

/** Plays key 60 on the channel's sampler (on its own, outside any device) and returns the
    rendered left channel of `numSamples` at 48 kHz. */
std::vector<float> renderNote (StudioEngine& engine, int channel, int note = 60, int numSamples = 16384);

/** The dominant frequency of a note rendered by the channel, 0 when it is silent. */
double channelTone (StudioEngine& engine, int channel);

/** True when a JACK server can be reached with the current environment (jack_lsp succeeds). */
bool jackServerReachable();

/** Polls `condition` every 10 ms for up to timeoutMs; returns its last value. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs);
} // namespace studiotest
