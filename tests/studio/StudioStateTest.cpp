// The studio engine's state: defaults of a fresh engine, setters that clamp, the logs shared by
// several threads, the page's notes, the bridge's direct actions and the silent device callback.
#include "StudioFixtures.h"

#include "bridge/CommandTables.h"
#include "effects/chain/EffectFactory.h"
#include "support/SignalAnalysis.h"

#include "support/FakeAudioDevice.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using studiotest::TempFolder;

// The log texts contain emoji and accents, which need UTF-8 conversion to compare correctly.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

struct StudioState : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Created after the JUCE initialiser and destroyed before it, by member order.
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();
};

TEST_F (StudioState, FreshEngineDefaults)
{
    EXPECT_EQ (engine->getMetroBeat(), -1);
    EXPECT_EQ (engine->getGlobalScenePad(), 0);
    EXPECT_EQ (engine->getTunerFrequency(), 0.0f);
    EXPECT_EQ (engine->getLastReceivedCC(), -1);
    EXPECT_EQ (engine->getActiveMidiChannel(), 9);
    EXPECT_DOUBLE_EQ (engine->getGlobalBPM(), 120.0);
    EXPECT_EQ (engine->getSceneScanLimit(), 16);
    // 44100 is the rate before any audio device has started.
    EXPECT_DOUBLE_EQ (engine->getSampleRate(), 44100.0);
    // The constructor looks for a controller at once; a machine without one says so in the log.
    if (juce::MidiInput::getAvailableDevices().isEmpty())
        EXPECT_TRUE (engine->getMidiLog().startsWith (utf8 ("❌ [ERRO] Nenhum controlador detetado")));
    EXPECT_TRUE (engine->getRootPath().isEmpty());
    EXPECT_TRUE (engine->getLoadedMidiInstruments().isEmpty());

    for (int c = 0; c < StudioEngine::numChannels; ++c)
    {
        SCOPED_TRACE (c);
        // Channels 0 to 3 start muted and the rest unmuted.
        EXPECT_EQ (engine->isChannelMuted (c), c < 4);
        EXPECT_EQ (engine->getChannelVolume (c), 1.0f);
        EXPECT_EQ (engine->getChannelSynth (c).getNumVoices(), 32);
        EXPECT_EQ (engine->getChannelSynth (c).getNumSounds(), 0);
        // Pad indices up to 127 are accepted by the pad getters.
        EXPECT_EQ (engine->getPadRepeatCount (c, 127), 1);
        EXPECT_EQ (engine->getPadRepeatFraction (c, 0), 1.0f);
        EXPECT_EQ (engine->getPadVolume (c, 64), 1.0f);
    }
    for (int i = 0; i < StudioEngine::numInputs; ++i)
        EXPECT_EQ (engine->getInputGain (i), 1.0f);

    // The engine knows the whole catalog from the start.
    EXPECT_EQ (engine->getInstrumentMap().size(), 43u);
}

TEST_F (StudioState, FreshEngineLogIsTheWaitingTextThenTheDiagnosticBlock)
{
    // The log is the waiting text, a blank line, then the diagnostic block whose first line is the
    // callback count.
    const auto log = engine->getEngineLog();
    const auto expectedStart = utf8 ("Motor a aguardar inicialização...\n\n--- DIAGNÓSTICO EM TEMPO REAL ---\n")
                             + utf8 ("Ciclos de Áudio: 0\n");
    EXPECT_TRUE (log.startsWith (expectedStart)) << log;

    // Only the text after the block header is split; lines[0] is the callback count already
    // matched above.
    auto lines = juce::StringArray::fromLines (log.fromFirstOccurrenceOf ("---\n", false, false));
    ASSERT_GE (lines.size(), 4);
    // Only the start and end of the sample-rate line are fixed, leaving the digits between free.
    EXPECT_TRUE (lines[1].startsWith ("Sample Rate Real: 0") && lines[1].endsWith (" Hz")) << lines[1];
    EXPECT_EQ (lines[2], "Buffer Size: 0 samples");
    EXPECT_EQ (lines[3], "Sinal de Entrada (Pico): 0.00000");
    EXPECT_TRUE (log.endsWith ("\n"));
}

TEST_F (StudioState, LiveInstanceFollowsTheEngine)
{
    // sLiveInstance is a static atomic pointer that follows construction and destruction: it holds
    // the engine while it lives and returns to null when it is destroyed.
    EXPECT_EQ (StudioEngine::sLiveInstance.load(), engine.get());
    engine.reset();
    EXPECT_EQ (StudioEngine::sLiveInstance.load(), nullptr);
}

TEST_F (StudioState, SettersStoreClampedValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // NaN and infinity are both stored as 0, while 1.7 shows that finite values above 1 are kept.
    engine->setChannelVolume (3, nan);
    EXPECT_EQ (engine->getChannelVolume (3), 0.0f);
    engine->setChannelVolume (5, inf);
    EXPECT_EQ (engine->getChannelVolume (5), 0.0f);
    engine->setChannelVolume (6, 1.7f);
    EXPECT_EQ (engine->getChannelVolume (6), 1.7f);

    struct Grid { int beats; float subdivision; int storedBeats; float storedSubdivision; };
    // Beats clamp to 1..12 and subdivision to 0.25..8, e.g. 13 beats become 12 and 0.1 becomes
    // 0.25.
    for (const auto& g : { Grid { 0, 20.0f, 1, 8.0f }, Grid { 13, 0.1f, 12, 0.25f }, Grid { 7, 3.0f, 7, 3.0f } })
    {
        engine->setMetronomeGrid (g.beats, g.subdivision);
        EXPECT_EQ (engine->getMetronomeBeatsPerBar(), g.storedBeats);
        EXPECT_EQ (engine->getMetronomeSubdivision(), g.storedSubdivision);
    }

    struct Fades { float in, out, storedIn, storedOut; };
    // Fade-in is kept at or above 0 and fade-out at or below 30 s.
    for (const auto& f : { Fades { -1.0f, 45.0f, 0.0f, 30.0f }, Fades { 2.5f, 0.5f, 2.5f, 0.5f } })
    {
        engine->setMasterFades (f.in, f.out);
        EXPECT_EQ (engine->getMasterBus().fadeInSeconds.load(), f.storedIn);
        EXPECT_EQ (engine->getMasterBus().fadeOutSeconds.load(), f.storedOut);
    }

    struct Gain { float given, stored; };
    // Metronome gain clamps to 0..1 and input gain to 0..2, e.g. 2.0 becomes 1.0 for the metronome
    // but 3.0 becomes 2.0 for an input.
    for (const auto& g : { Gain { 2.0f, 1.0f }, Gain { -1.0f, 0.0f }, Gain { 0.3f, 0.3f } })
    {
        engine->setMetronomeGain (g.given);
        EXPECT_EQ (engine->getMetronomeGain(), g.stored);
    }
    for (const auto& g : { Gain { 3.0f, 2.0f }, Gain { -1.0f, 0.0f }, Gain { 1.5f, 1.5f } })
    {
        engine->setInputGain (2, g.given);
        EXPECT_EQ (engine->getInputGain (2), g.stored);
    }

    // The tempo is stored as given; its consumers treat nonsense as 120.
    engine->setGlobalBPM (-5.0);
    EXPECT_EQ (engine->getGlobalBPM(), -5.0);
    // The log echoes the tempo as stored, negative sign included.
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("⏱️ BPM Global ajustado para: -5")));
}

TEST_F (StudioState, OutOfRangeIndicesAreIgnored)
{
    // Channels 16 and -1, input 4 and pads 128 and -1 are outside their ranges; each call must
    // change nothing.
    engine->setChannelVolume (16, 0.5f);
    engine->setChannelVolume (-1, 0.5f);
    engine->setChannelMute (16, false);
    engine->setInputGain (4, 0.5f);
    engine->setGlobalScenePad (128);
    engine->setGlobalScenePad (-1);
    engine->noteOn (16, 60, 100.0f);
    engine->noteOff (-1, 60);

    EXPECT_EQ (engine->getGlobalScenePad(), 0);
    // The level getter answers 0 for an index it does not accept.
    EXPECT_EQ (engine->getChannelLevel (4), 0.0f);
    EXPECT_EQ (engine->getChannelLevel (-1), 0.0f);
    for (int i = 0; i < StudioEngine::numInputs; ++i)
        EXPECT_EQ (engine->getInputGain (i), 1.0f);

    // 127 is the highest pad index accepted.
    engine->setGlobalScenePad (127);
    EXPECT_EQ (engine->getGlobalScenePad(), 127);
}

TEST_F (StudioState, MutingReleasesTheMidiFileHoldButUnmutingDoesNot)
{
    engine->setMidiFileChannel (7, true);
    // Unmuting leaves the MIDI-file flag set; only muting clears it.
    engine->setChannelMute (7, false);
    EXPECT_TRUE (engine->isMidiFileChannel (7));
    engine->setChannelMute (7, true);
    EXPECT_FALSE (engine->isMidiFileChannel (7));
    EXPECT_TRUE (engine->isChannelMuted (7));
}

TEST_F (StudioState, RootPathTakesFileUrls)
{
    struct Case { const char* given; const char* stored; };
    for (const auto& c : { Case { "file:///a%20b/", "/a b/" }, Case { "FILE:///x%2Fy", "/x/y" },
                           Case { "/plain/path", "/plain/path" }, Case { "/with%20space", "/with space" } })
    {
        engine->setRootPath (c.given);
        EXPECT_EQ (engine->getRootPath(), juce::String (c.stored)) << c.given;
    }
}

TEST_F (StudioState, TunerReportsOnlyConfidentPitchWhileActive)
{
    engine->getTunerDetector().frequency = 440.0f;
    engine->getTunerDetector().confidence = 0.9f;
    // With the tuner inactive, a confident reading is still reported as 0.
    EXPECT_EQ (engine->getTunerFrequency(), 0.0f) << "inactive tuner";

    // Activation selects input 2 and asks the detector to reset.
    engine->setTunerActive (true, 2);
    EXPECT_EQ (engine->getTunerInput(), 2);
    EXPECT_TRUE (engine->getTunerDetector().resetRequested.load());
    EXPECT_EQ (engine->getTunerFrequency(), 0.0f) << "activation clears the last reading";

    engine->getTunerDetector().frequency = 440.0f;
    engine->getTunerDetector().confidence = 0.9f;
    EXPECT_EQ (engine->getTunerFrequency(), 440.0f);
    // The same frequency at confidence 0.3 instead of 0.9 is reported as 0.
    engine->getTunerDetector().confidence = 0.3f;
    EXPECT_EQ (engine->getTunerFrequency(), 0.0f);
}

TEST_F (StudioState, LogsStayWholeUnderConcurrentWriters)
{
    // The first text is long so that each write allocates, giving a torn read a chance to show.
    const juce::String first = utf8 ("⏳ primeiro texto bastante comprido para obrigar a alocar memória");
    const juce::String second = utf8 ("✅ segundo");
    engine->setEngineLog (first);
    engine->setLoadedMidiInstruments ({ "001_piano" });
    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;
    // Two writers keep overwriting both logs with different values until told to stop.
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&, w] {
            while (! stop)
            {
                engine->setEngineLog (w == 0 ? first : second);
                engine->setLoadedMidiInstruments ({ w == 0 ? "001_piano" : "129_percussion" });
            }
        });

    int torn = 0;
    // Each of the 20000 reads must see exactly one written value, whole; anything else counts as
    // torn.
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = engine->getEngineLogText();
        torn += (text != first && text != second) ? 1 : 0;
        const auto names = engine->getLoadedMidiInstruments();
        torn += names.size() == 1 && (names[0] == "001_piano" || names[0] == "129_percussion") ? 0 : 1;
    }
    stop = true;
    for (auto& t : writers)
        t.join();
    EXPECT_EQ (torn, 0);
}

TEST_F (StudioState, RecordingChannelsQueueThePageNotesForCapture)
{
    // The collector is given a sample rate before use so the later removeNextBlockOfMessages has
    // timing to work from.
    engine->getDeviceHost().midiCollector.reset (48000.0);
    engine->startNoteRecording (2, 0);

    struct Note { float velocity; int recorded; };
    // Velocities are rounded and clamped to 1..127, e.g. 100.6 gives 101, 0.4 gives 1 rather than
    // 0 and 300 gives 127.
    for (const auto& n : { Note { 100.6f, 101 }, Note { 0.4f, 1 }, Note { 300.0f, 127 } })
    {
        engine->noteOn (2, 64, n.velocity);
        engine->noteOff (2, 64);

        juce::MidiBuffer captured;
        engine->getDeviceHost().midiCollector.removeNextBlockOfMessages (captured, 512);
        std::vector<juce::MidiMessage> messages;
        for (const auto meta : captured)
            messages.push_back (meta.getMessage());

        // Each note must leave exactly its note-on and its note-off in the collector.
        ASSERT_EQ (messages.size(), 2u);
        EXPECT_TRUE (messages[0].isNoteOn());
        // Engine channel 2 appears as MIDI channel 3.
        EXPECT_EQ (messages[0].getChannel(), 3);
        EXPECT_EQ (messages[0].getNoteNumber(), 64);
        EXPECT_EQ (messages[0].getVelocity(), n.recorded) << n.velocity;
        EXPECT_TRUE (messages[1].isNoteOff());
    }

    // A channel that is not recording queues nothing.
    engine->noteOn (5, 64, 100.0f);
    juce::MidiBuffer none;
    engine->getDeviceHost().midiCollector.removeNextBlockOfMessages (none, 512);
    EXPECT_TRUE (none.isEmpty());
}

TEST_F (StudioState, EffectFactoriesFollowTheCatalog)
{
    // Every catalog type name must build both a studio and a synth effect; the synth one's name is
    // the studio one's prefixed with "Synth".
    for (const auto* name : effects::catalogTypeNames)
    {
        auto studioFx = engine->createEffectByType (name);
        auto synthFx = engine->createSynthEffectByType (name);
        ASSERT_NE (studioFx, nullptr) << name;
        ASSERT_NE (synthFx, nullptr) << name;
        EXPECT_EQ (synthFx->getName(), "Synth" + studioFx->getName()) << name;
    }
    EXPECT_EQ (engine->createEffectByType ("NoSuchPedal"), nullptr);
    EXPECT_EQ (engine->createSynthEffectByType (""), nullptr);
}

TEST_F (StudioState, DeviceStartPreparesBuffersSamplersAndEveryChain)
{
    // Chains on input 1 and channel 12 get effects so device start must prepare non-empty chains
    // too.
    engine->inputChain (1).append (engine->createEffectByType (effects::catalogTypeNames[0]));
    engine->channelChain (12).append (engine->createSynthEffectByType (effects::catalogTypeNames[1]));

    struct Case { double rate; int block; int workSize; };
    // Each work buffer must reach at least the listed size, e.g. 8192 samples for a 1024-sample
    // block at 48 kHz.
    for (const auto& c : { Case { 48000.0, 1024, 8192 }, Case { 96000.0, 6000, 12000 } })
    {
        testsupport::FakeAudioDevice device (c.rate, c.block, 0, 24);
        engine->audioDeviceAboutToStart (&device);

        EXPECT_EQ (engine->getSampleRate(), c.rate);
        EXPECT_EQ (engine->getReportedSampleRate(), c.rate);
        EXPECT_EQ (engine->getReportedBlockSize(), c.block);
        const auto buffers = engine->getWorkBufferSizes();
        EXPECT_GE (buffers.mix, c.workSize);
        EXPECT_EQ (buffers.mixChannels, 2);
        EXPECT_GE (buffers.channel, c.workSize);
        EXPECT_GE (buffers.input, c.workSize);
        // Channel 15, the last sampler, shows that every sampler takes the device rate.
        EXPECT_EQ (engine->getChannelSynth (15).getSampleRate(), c.rate);
        const auto format = engine->getEffectFormat();
        EXPECT_EQ (format.sampleRate, c.rate);
        EXPECT_EQ (format.maximumBlockSize, (juce::uint32) c.block);
        EXPECT_EQ (format.numChannels, 2u);
        EXPECT_EQ (engine->getMasterBus().getProcessSpec().sampleRate, c.rate);
    }
}

TEST_F (StudioState, ArmingReadiesChannelZeroForLivePlay)
{
    // Volume, MIDI volume and passthrough start away from what arming sets, so each check below
    // shows a change.
    engine->setChannelVolume (0, 0.2f);
    engine->setMidiVolume (0.5f);
    engine->setInputPassthroughEnabled (true);
    qorbridge::armStudioForLivePlay (*engine);

    EXPECT_TRUE (engine->isInputMonitorArmed());
    EXPECT_TRUE (engine->isLiveMidiToSynths());
    EXPECT_EQ (engine->getActiveMidiChannel(), 0);
    EXPECT_EQ (engine->getMidiVolume(), 1.0f);
    EXPECT_FALSE (engine->isChannelMuted (0));
    EXPECT_EQ (engine->getChannelVolume (0), 1.0f);
    EXPECT_FALSE (engine->isInputPassthroughEnabled());
    // The other channels keep their mute state, and channel 1 is muted by default.
    EXPECT_TRUE (engine->isChannelMuted (1)) << "only channel 0 is unmuted";
}

TEST_F (StudioState, OnScreenKeysPlayChannelZero)
{
    TempFolder temp;
    engine->loadInstrument (0, studiotest::writeToneInstrument (temp.folder, "tone", 440.0).getFullPathName());
    engine->loadInstrument (1, studiotest::writeToneInstrument (temp.folder, "other", 660.0).getFullPathName());
    // The sampler runs at 48 kHz so the 440 Hz tone renders at its true pitch for the frequency
    // check.
    engine->getChannelSynth (0).setCurrentPlaybackSampleRate (48000.0);

    auto activeVoices = [this] (int channel) {
        int active = 0;
        for (int v = 0; v < engine->getChannelSynth (channel).getNumVoices(); ++v)
            active += engine->getChannelSynth (channel).getVoice (v)->isVoiceActive() ? 1 : 0;
        return active;
    };

    // The keys reach the samplers through the next audio block.
    const auto deliver = [this] {
        juce::AudioBuffer<float> outputs (2, 64);
        // No inputs and a 64-sample block; the call is only needed to hand the queued keys to the
        // samplers.
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, 64, {});
    };

    qorbridge::studioNoteOn (*engine, 60, 100.0f);
    deliver();
    EXPECT_EQ (activeVoices (0), 1);
    // Only channel 0 plays the on-screen key; channel 1 stays silent even though it holds an
    // instrument.
    EXPECT_EQ (activeVoices (1), 0);

    juce::AudioBuffer<float> out (2, 4096);
    out.clear();
    // Rendering the sampler directly checks that the voice plays the 440 Hz tone instrument.
    engine->getChannelSynth (0).renderNextBlock (out, {}, 0, 4096);
    EXPECT_NEAR (testsupport::dominantFrequencyHz (out.getReadPointer (0), 4096, 48000.0), 440.0, 4.0);

    qorbridge::studioNoteOff (*engine, 60);
    deliver();
    // The release tail ends the voice.
    for (int i = 0; i < 20; ++i)
        engine->getChannelSynth (0).renderNextBlock (out, {}, 0, 4096);
    EXPECT_EQ (activeVoices (0), 0);
}

TEST_F (StudioState, UnloadWaitsForARunningLoadThenEmptiesTheChannel)
{
    TempFolder temp;
    engine->loadInstrument (4, studiotest::writeToneInstrument (temp.folder, "tone", 440.0).getFullPathName());
    ASSERT_GT (engine->getChannelSynth (4).getNumSounds(), 0);
    engine->setMidiFileChannel (4, true);

    // Claiming the loader here makes the channel load that follows find it busy; the thread
    // releases it after 300 ms.
    ASSERT_TRUE (engine->tryClaimLoader());
    std::thread loader ([this] {
        juce::Thread::sleep (300);
        engine->releaseLoader();
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // An empty path asks for an unload, which waits for the loader to go free, then empties the
    // channel and clears its MIDI-file flag.
    qorbridge::runStudioChannelLoad (*engine, 4, {});
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    loader.join();

    // The lower bound leaves timer slack under the 300 ms hold; the upper bound shows the wait
    // ends soon after the release.
    EXPECT_GE (waited, 250.0);
    EXPECT_LT (waited, 2000.0);
    EXPECT_EQ (engine->getChannelSynth (4).getNumSounds(), 0);
    EXPECT_FALSE (engine->isMidiFileChannel (4));

    // Channels outside 0..15 are left alone.
    qorbridge::runStudioChannelLoad (*engine, 16, {});
    qorbridge::runStudioChannelLoad (*engine, -1, "x.sfz");
}

TEST_F (StudioState, ChannelLoadWithAPathLoadsSynchronously)
{
    TempFolder temp;
    studiotest::writeToneInstrument (temp.folder, "tone", 550.0);
    engine->setRootPath (temp.folder.getFullPathName());
    engine->setMidiFileChannel (2, true);

    // A non-empty path loads synchronously, so the channel plays and the loader is idle as soon as
    // the call returns.
    qorbridge::runStudioChannelLoad (*engine, 2, "tone.sfz");

    EXPECT_FALSE (engine->isMidiFileChannel (2));
    EXPECT_FALSE (engine->isLoaderBusy());
    EXPECT_NEAR (studiotest::channelTone (*engine, 2), 550.0, 4.0);
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("✅ SUCESSO: Banda preparada! 1 amostras prontas.")))
        << engine->getEngineLogText();
}
} // namespace
