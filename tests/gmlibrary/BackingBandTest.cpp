// The backing band on the installed General MIDI library: a MIDI file with piano, bass, strings,
// trumpet, flute and drums, each part played by the studio engine's MIDI-file band, sounds on
// every channel.
#include "live/LiveFixtures.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
struct Part
{
    const char* name;
    int channel; // 0-based MIDI channel
    int program;
    int key;
    const char* instrument; // the catalog instrument the band picks for it
};

constexpr Part parts[] = {
    { "piano", 0, 0, 60, "001_piano" },
    { "fingered bass", 1, 33, 36, "034_electricbassfinger" },
    { "strings", 2, 48, 64, "051_synthstrings1" },
    { "trumpet", 3, 56, 67, "057_trumpets" },
    { "flute", 4, 73, 72, "075_recorder" },
    { "drums", 9, 0, 36, "129_percussion" },
};

/** A two-bar file at 120 BPM, one track per part: its program, then a note on every beat. */
juce::File writeBandFile (const juce::File& file, const std::vector<Part>& band)
{
    constexpr int ticks = 480;
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    for (const auto& part : band)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        track.addEvent (juce::MidiMessage::programChange (part.channel + 1, part.program), 0.0);
        for (int beat = 0; beat < 8; ++beat)
        {
            const int key = part.channel == 9 ? (beat % 2 == 0 ? 36 : 38) : part.key;
            track.addEvent (juce::MidiMessage::noteOn (part.channel + 1, key, (juce::uint8) 100), beat * ticks);
            track.addEvent (juce::MidiMessage::noteOff (part.channel + 1, key), beat * ticks + ticks * 0.9);
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

juce::File instrumentsFolder()
{
    return juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
}

/** Loads a file into a fresh engine's band, plays two seconds and returns the RMS level in dBFS. */
double bandLevel (const juce::File& midiFile, juce::StringArray* loadedInstruments = nullptr)
{
    livetest::LiveRig rig (48000.0, 512);
    rig.engine->setRootPath (instrumentsFolder().getFullPathName());
    rig.start();
    rig.engine->loadMidi (midiFile.getFullPathName());
    for (int wait = 0; wait < 600 && rig.engine->isLoaderBusy(); ++wait)
        juce::Thread::sleep (50);
    EXPECT_FALSE (rig.engine->isLoaderBusy()) << "the band did not finish loading";
    if (loadedInstruments != nullptr)
        *loadedInstruments = rig.engine->getLoadedMidiInstruments();

    rig.engine->playMidi();
    const auto out = rig.render (2 * 48000);
    return 20.0 * std::log10 (testsupport::rms (out.data(), (int) out.size()) + 1.0e-12);
}

class BackingBand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! instrumentsFolder().getChildFile ("GeneralMIDI/.installed").existsAsFile())
            FAIL() << "the General MIDI library is not installed; run scripts/install-generated-assets <build>";
    }
    livetest::TempFolder temp;
};

TEST_F (BackingBand, TheWholeBandGetsItsCatalogInstruments)
{
    juce::StringArray loaded;
    const auto level = bandLevel (writeBandFile (temp.folder.getChildFile ("band.mid"), { std::begin (parts), std::end (parts) }), &loaded);
    for (const auto& part : parts)
        EXPECT_TRUE (loaded.contains ("CH " + juce::String (part.channel + 1) + " -> " + part.instrument)) << loaded.joinIntoString (", ");
    std::printf ("backing band, all parts: %6.1f dBFS RMS\n", level);
    EXPECT_GT (level, -40.0);
}

// Each part alone, so that a silent channel cannot hide behind the others.
TEST_F (BackingBand, EveryPartSounds)
{
    for (const auto& part : parts)
    {
        SCOPED_TRACE (part.name);
        const auto level = bandLevel (writeBandFile (temp.folder.getChildFile (juce::String (part.name) + ".mid"), { part }));
        std::printf ("backing band %-14s channel %2d program %3d (%s): %6.1f dBFS RMS\n", part.name, part.channel + 1,
                     part.program, part.instrument, level);
        EXPECT_GT (level, -50.0);
    }
}
} // namespace
