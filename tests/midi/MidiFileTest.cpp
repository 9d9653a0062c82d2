// The MIDI-file backing band: instruments chosen per channel from generated catalog fixtures, the
// channels the file drives, playback at the engine tempo measured in the rendered audio, and the
// single loading slot.
#include "MidiTestHelpers.h"
#include "live/LiveFixtures.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

using miditest::Event;
using miditest::note;

namespace
{
// The rig renders at 44.1 kHz in 256-sample blocks, and the tempo test allows one block of error
// in each spacing between note onsets.
constexpr double rate = 44100.0;
constexpr int blockSize = 256;
// The catalog name is the program number plus one, zero-padded to three digits: program 24 loads
// 025_guitarnylon, program 0 expects 001_piano, and drum kit 128 loads 129_percussion.
constexpr double guitarHz = 440.0; // catalog instrument of program 24
constexpr double drumsHz = 1320.0; // the drum kit, id 128

// Appends the lists in the order given, copying every event, so building a track with repeated
// calls stays cheap only for the few dozen events these files hold.
std::vector<Event> concat (std::initializer_list<std::vector<Event>> parts)
{
    std::vector<Event> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

class MidiFileBand : public ::testing::Test
{
protected:
    // Both catalog fixtures are written into the temp folder, and the engine's root path is
    // pointed there, before any test loads a file, so instrument lookup finds them.
    void SetUp() override
    {
        writeShortInstrument ("025_guitarnylon", guitarHz);
        writeShortInstrument ("129_percussion", drumsHz);
        rig.engine->setRootPath (temp.folder.getFullPathName());
        rig.start();
    }

    /** A sine instrument whose notes stop within 10 ms of their note-off, so every note of the
        file shows as its own onset. */
    void writeShortInstrument (const juce::String& name, double frequencyHz)
    {
        auto sfz = livetest::writeSineInstrument (temp.folder, name, frequencyHz, 1.0);
        sfz.replaceWithText (sfz.loadFileAsString().trimEnd() + " ampeg_release=0.01\n");
    }

    /** Loads a file and waits for the loader thread to finish. */
    void load (const juce::File& file)
    {
        rig.engine->loadMidi (file.getFullPathName());
        // A fatal assertion inside a helper returns only from the helper; the calling test keeps
        // running after a load that timed out.
        ASSERT_TRUE (waitUntilIdle());
    }

    bool waitUntilIdle()
    {
        // Polls up to 500 times at 10 ms, about five seconds; the result is the loader's state
        // after the loop, not whether the loop ran out.
        for (int i = 0; i < 500 && rig.engine->isLoaderBusy(); ++i)
            juce::Thread::sleep (10);
        return ! rig.engine->isLoaderBusy();
    }

    /** Channel 1 (program 24, then a second program change that must not count) plays key 69 on
        every beat for a quarter of a beat and bends fully up; channel 10 plays on the off-beats. */
    juce::File writeBandFile (int beats = 8)
    {
        // Maximum pitch bend (16383) and CC 7 at 0 are the file controllers the playback test
        // expects to be ignored; the program change at beat 1 tests that only the first program of
        // a channel decides its instrument.
        std::vector<Event> guitar { { 0.0, juce::MidiMessage::programChange (1, 24) },
                                    { 0.0, juce::MidiMessage::pitchWheel (1, 16383) },
                                    { 0.0, juce::MidiMessage::controllerEvent (1, 7, 0) },
                                    { 1.0, juce::MidiMessage::programChange (1, 0) } };
        std::vector<Event> drums;
        for (int b = 0; b < beats; ++b)
        {
            // Each beat b adds a quarter-beat guitar note at b and an eighth-beat drum note at b +
            // 0.5; with 8 beats that is 4 + 16 + 16 = 36 events, which the second-load test checks
            // as more than 30.
            guitar = concat ({ guitar, note (1, 69, b, 0.25) });
            drums = concat ({ drums, note (10, 69, b + 0.5, 0.125) });
        }
        return miditest::writeMidiFile (temp.folder.getChildFile ("band.mid"), { guitar, drums });
    }

    juce::File writeGuitarOnlyFile (int beats)
    {
        std::vector<Event> guitar { { 0.0, juce::MidiMessage::programChange (1, 24) } };
        for (int b = 0; b < beats; ++b)
            guitar = concat ({ guitar, note (1, 69, b, 0.25) });
        return miditest::writeMidiFile (temp.folder.getChildFile ("guitar.mid"), { guitar });
    }

    /** Renders like the rig, with the allocation counter armed around the callbacks only. */
    std::vector<float> renderCountingAllocations (int numSamples, std::size_t& allocations)
    {
        // Reserves numSamples + blockSize before the counter is armed: the loop stops once the
        // size reaches numSamples, so it can overshoot by up to blockSize - 1 samples, and the
        // vector never reallocates inside the counted region.
        std::vector<float> left;
        left.reserve ((size_t) (numSamples + blockSize));
        testsupport::ScopedAllocationCounter counter;
        while ((int) left.size() < numSamples)
        {
            rig.block();
            left.insert (left.end(), rig.outputs.getReadPointer (0), rig.outputs.getReadPointer (0) + blockSize);
        }
        // Everything from the counter's construction to here is counted, including each insert,
        // which the reserve keeps allocation-free.
        allocations = counter.stop();
        return left;
    }

    /** Onset sample indices of the rendered left channel. */
    static std::vector<int> noteOnsets (const std::vector<float>& audio)
    {
        // The threshold is half the peak of the whole render, so the quieter release tail of each
        // note does not register as an onset.
        const float threshold = 0.5f * testsupport::peak (audio.data(), (int) audio.size());
        return testsupport::onsets (audio.data(), (int) audio.size(), threshold, 2000);
    }

    // Declared before the rig, so the folder is created first and deleted only after the rig is
    // destroyed.
    livetest::TempFolder temp;
    livetest::LiveRig rig { rate, blockSize };
};
} // namespace

TEST_F (MidiFileBand, LoadingChoosesTheCatalogInstrumentOfEachChannel)
{
    // Channel 3 gets program 0, whose instrument has no fixture; the test expects it named but not
    // loaded.
    const auto programOnly = std::vector<Event> { { 0.0, juce::MidiMessage::programChange (3, 0) } };
    auto file = writeBandFile();
    // A third track: channel 3 has a program change and no notes.
    juce::MidiFile midi;
    {
        juce::FileInputStream in (file);
        ASSERT_TRUE (midi.readFrom (in));
    }
    juce::MidiMessageSequence third;
    third.addEvent (programOnly[0].message, 0.0);
    midi.addTrack (third);
    // The file is deleted before rewriting because a JUCE FileOutputStream on an existing file
    // appends to its end; both streams sit in their own scopes so they close before the file is
    // reopened or loaded.
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        midi.writeTo (out);
    }

    load (file);
    auto& engine = *rig.engine;
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🚀 SUCESSO: Banda preparada para tocar!"));
    EXPECT_EQ (engine.getLoadedMidiInstruments(),
               juce::StringArray ({ "CH 1 -> 025_guitarnylon", "CH 3 -> 001_piano", "CH 10 -> 129_percussion" }))
        << "the first program change decides; a missing instrument file is still named";

    // Engine channels are 0-based: MIDI channels 1, 3 and 10 are indices 0, 2 and 9.
    for (int c = 0; c < StudioEngine::numChannels; ++c)
        EXPECT_EQ (engine.isMidiFileChannel (c), c == 0 || c == 2 || c == 9) << "channel " << c;

    EXPECT_GT (engine.getChannelSynth (0).getNumSounds(), 0);
    EXPECT_GT (engine.getChannelSynth (9).getNumSounds(), 0);
    EXPECT_EQ (engine.getChannelSynth (2).getNumSounds(), 0) << "no piano fixture: the channel keeps what it had";
    EXPECT_FALSE (engine.isMidiFilePlaying()) << "a loaded file waits for play";
    // Before play, 8192 rendered samples must be silent.
    EXPECT_TRUE (testsupport::isSilent (rig.render (8192).data(), 8192));
}

TEST_F (MidiFileBand, PlaysEachChannelOnItsInstrumentWhileFileControllersHaveNoEffect)
{
    load (writeBandFile());
    rig.engine->playMidi();

    // Beat 0 holds the guitar alone (a quarter beat), beat 0.5 the drums alone.
    const auto audio = rig.render ((int) (rate * 0.5));
    // The windows assume half-second beats: the guitar note covers samples 0 to 5512, so 512 to
    // 4608 lies inside it; the drums start at beat 0.5, sample 11025, so 11537 to 13585 lies
    // inside their 0.0625 s note ending at 13781; starting 512 samples in skips the attack.
    const int guitarStart = 512, guitarLength = 4096;
    const int drumsStart = (int) (rate * 0.25) + 512, drumsLength = 2048;
    // A full upward bend would move 440 Hz far off, and CC 7 at 0 would leave the rms near zero;
    // both checks show the file's controllers are not applied.
    EXPECT_NEAR (testsupport::dominantFrequencyHz (audio.data() + guitarStart, guitarLength, rate), guitarHz, 5.0)
        << "the file's full pitch bend and volume 0 are not played";
    EXPECT_GT (testsupport::rms (audio.data() + guitarStart, guitarLength), 0.05);
    EXPECT_NEAR (testsupport::dominantFrequencyHz (audio.data() + drumsStart, drumsLength, rate), drumsHz, 15.0);
}

TEST_F (MidiFileBand, MutedChannelIsHeardUntilMutedExplicitly)
{
    auto& engine = *rig.engine;
    // Channel 0 starts muted, yet file playback on it is heard until the channel is muted
    // explicitly.
    ASSERT_TRUE (engine.isChannelMuted (0)) << "channel 0 starts muted";
    load (writeGuitarOnlyFile (16));
    engine.playMidi();

    const auto before = rig.render ((int) rate);
    EXPECT_GT (testsupport::rms (before.data(), (int) before.size()), 0.02);

    engine.setChannelMute (0, true);
    // Muting a channel explicitly also removes it from the file's channels.
    EXPECT_FALSE (engine.isMidiFileChannel (0));
    rig.render ((int) (rate * 0.5)); // the last note's release
    const auto after = rig.render ((int) rate);
    // The half second rendered before covers the last note's release, so this full second must
    // stay under 1e-4.
    EXPECT_TRUE (testsupport::isSilent (after.data(), (int) after.size(), 1.0e-4f));
}

TEST_F (MidiFileBand, TempoSetsThePlaybackSpeed)
{
    struct Case
    {
        double bpm;
        double beatSeconds;
    };
    // Beat length is 60 / bpm: 120 BPM gives 0.5 s, 240 gives 0.25 s, 60 gives 1 s.
    const Case cases[] = { { 120.0, 0.5 }, { 240.0, 0.25 }, { 60.0, 1.0 } };
    load (writeGuitarOnlyFile (32));
    auto& engine = *rig.engine;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        // Stopping rewinds, so each case starts from beat 0 at its new tempo; the one-second
        // render lets notes from the previous case die away before the first onset is measured.
        engine.stopMidi();
        rig.render ((int) rate); // let the last notes ring out
        engine.setGlobalBPM (c.bpm);
        engine.playMidi();

        std::size_t allocations = 0;
        // 6.5 beats covers note starts at beats 0 to 6, seven onsets; at 240 BPM that is 0.25 ×
        // 6.5 × 44100 = 71662 samples.
        const auto audio = renderCountingAllocations ((int) (rate * c.beatSeconds * 6.5), allocations);
        // Playback of a loaded file must not allocate inside the audio callbacks at any tempo.
        EXPECT_EQ (allocations, 0u);

        const auto found = noteOnsets (audio);
        ASSERT_GE (found.size(), 6u) << ::testing::PrintToString (found);
        EXPECT_LE (found[0], blockSize) << "playback starts at the top after a stop";
        // Each spacing must equal one beat within a block: at 120 BPM, 22050 ± 256 samples.
        for (size_t i = 1; i < 6; ++i)
            EXPECT_NEAR (found[i] - found[i - 1], rate * c.beatSeconds, blockSize) << "onset " << i;
    }
}

TEST_F (MidiFileBand, StopRewindsAndReleasesEveryNote)
{
    load (writeGuitarOnlyFile (16));
    auto& engine = *rig.engine;
    engine.playMidi();
    rig.render ((int) (rate * 1.1));
    EXPECT_GT (engine.getMidiFilePosition(), 1.0);

    engine.stopMidi();
    EXPECT_FALSE (engine.isMidiFilePlaying());
    // Stopping rewinds the position and the next-event index at once, before another block is
    // rendered.
    EXPECT_EQ (engine.getMidiFilePosition(), 0.0);
    EXPECT_EQ (engine.getMidiFileNextEvent(), 0);
    rig.render ((int) (rate * 0.5));
    const auto after = rig.render ((int) rate);
    EXPECT_TRUE (testsupport::isSilent (after.data(), (int) after.size(), 1.0e-4f));
}

TEST_F (MidiFileBand, SecondLoadWhileLoadingIsRefused)
{
    auto& engine = *rig.engine;
    const auto first = writeBandFile();
    const auto second = writeGuitarOnlyFile (4);

    {
        // Holding the render lock keeps the first loader at its first sound swap.
        const std::lock_guard<std::mutex> hold (engine.getRenderLock());
        engine.loadMidi (first.getFullPathName());
        EXPECT_TRUE (engine.isLoaderBusy());
        EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🎼 A analisar partitura MIDI..."));

        engine.loadMidi (second.getFullPathName());
        EXPECT_EQ (engine.getEngineLogText(),
                   juce::String::fromUTF8 ("❌ ERRO: Motor ocupado com outro carregamento. Tenta de novo."));
        EXPECT_TRUE (engine.isLoaderBusy());
    }

    // Leaving the scope released the lock, letting the first loader finish.
    ASSERT_TRUE (waitUntilIdle());
    // Two instruments come from the band file's channels 1 and 10; the guitar-only file would give
    // one and only 9 events.
    EXPECT_EQ (engine.getLoadedMidiInstruments().size(), 2) << "the first file's load completed alone";
    EXPECT_GT (engine.getMidiFileEventCount(), 30);
}

TEST_F (MidiFileBand, MissingOrBrokenFilesAreReported)
{
    auto& engine = *rig.engine;
    // A missing file is reported in the call itself and the loader never starts, so no wait is
    // needed.
    engine.loadMidi (temp.folder.getChildFile ("nothing-here.mid").getFullPathName());
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("❌ Erro: Ficheiro MIDI não encontrado!"));
    EXPECT_FALSE (engine.isLoaderBusy());

    const auto broken = temp.folder.getChildFile ("broken.mid");
    broken.replaceWithText ("not a midi file at all");
    // The file exists, so the loader thread starts and reports the parse failure later; the check
    // waits until it is idle.
    engine.loadMidi (broken.getFullPathName());
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("❌ ERRO: Ficheiro MIDI invalido ou corrompido."));
}

TEST_F (MidiFileBand, MappedPlayAndStopControllersDriveTheFile)
{
    auto& engine = *rig.engine;
    load (writeGuitarOnlyFile (16));
    engine.mapMidiCC (40, "play", 0, 0, {});
    engine.mapMidiCC (41, "stop", 0, 0, {});

    // A value of 64 is not taken as a press; 127 starts playback.
    miditest::inject (engine, juce::MidiMessage::controllerEvent (1, 40, 64));
    EXPECT_FALSE (engine.isMidiFilePlaying());
    miditest::inject (engine, juce::MidiMessage::controllerEvent (1, 40, 127));
    EXPECT_TRUE (engine.isMidiFilePlaying());
    rig.render ((int) rate);

    miditest::inject (engine, juce::MidiMessage::controllerEvent (1, 41, 127));
    EXPECT_FALSE (engine.isMidiFilePlaying());
    // A mapped stop rewinds the file just as stopMidi does.
    EXPECT_EQ (engine.getMidiFilePosition(), 0.0);
}
