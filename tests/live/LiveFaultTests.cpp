// Faults of the live engine found in review, each measured: a pad joined at a scene start or a
// loop downbeat starts its audio file with it, a tempo at or below 0 plays pads at 120 BPM, the
// tuner is read and reset while the audio thread analyses, and two instrument loads never run
// at once.
#include "LiveFixtures.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace livetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int barSamples = 88200;

/** A mono WAV at 44.1 kHz: 10 ms of 1 kHz at 0.5 at its start, then silence to one second. */
juce::File writeBurstWav (const juce::File& file)
{
    juce::AudioBuffer<float> buffer (1, (int) rate);
    buffer.clear();
    for (int i = 0; i < 441; ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

bool waitForLoader (StudioEngine& engine)
{
    for (int waited = 0; waited < 15000 && engine.isLoaderBusy(); waited += 10)
        juce::Thread::sleep (10);
    return ! engine.isLoaderBusy();
}

struct LiveFaults : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { rate, blockSize };
    StudioEngine& engine = *rig.engine;
};
} // namespace

TEST_F (LiveFaults, APadJoiningAtADownbeatStartsItsAudioFileThere)
{
    // Channel 4 keeps time with one-bar loops and is muted; channel 5's pad 2 holds the burst,
    // so the output's first onset is where its file started.
    rig.loadInstrument (4, writeSineInstrument (temp.folder, "sine", 440.0));
    const auto bar = writeMidiLoop (temp.folder.getChildFile ("bar.mid"), { { 0.0, 1.0 }, { 3.0, 0.5 } });
    rig.loadLoop (4, 0, bar);
    rig.loadLoop (4, 1, bar);
    engine.setChannelMute (4, true);
    const auto twoBars = writeMidiLoop (temp.folder.getChildFile ("twobars.mid"), { { 0.0, 1.0 }, { 7.0, 0.5 } });
    engine.loadPadAudioFile (5, 2, writeBurstWav (temp.folder.getChildFile ("burst.wav")).getFullPathName());
    ASSERT_TRUE (engine.getPadAudioPlayer (5, 2).loaded.load());
    rig.start();

    struct Case
    {
        const char* name;
        bool sceneRun;
        bool withLoop;
    };
    const Case cases[] = { { "scene start, loop and audio", true, true },
                           { "scene start, audio only", true, false },
                           { "loop downbeat of free play", false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.stopAllChannels();
        rig.render ((int) rate);
        if (c.withLoop)
            rig.loadLoop (5, 2, twoBars);
        else
            rig.loadLoop (5, 2, juce::File());

        if (c.sceneRun)
            engine.playAllChannels();
        else
            engine.playPad (4, 0, "");
        rig.block();
        ASSERT_TRUE (engine.getPadIsPlaying (4, 0));
        engine.playPad (5, 2, "");

        const auto audio = rig.render (barSamples + (int) rate / 2);
        const int onset = testsupport::firstOnset (audio.data(), (int) audio.size(), 0.05f);
        EXPECT_NEAR (onset, barSamples - blockSize, 2 * blockSize) << "the file starts with the pad";
        EXPECT_TRUE (engine.getPadIsPlaying (5, 2));
    }
}

TEST_F (LiveFaults, ATempoThatCannotBePlayedRunsPadsAt120Bpm)
{
    rig.loadInstrument (4, writeSineInstrument (temp.folder, "sine", 440.0));
    // Short notes on beats 0 and 2: 1 s apart at 120 BPM.
    rig.loadLoop (4, 0, writeMidiLoop (temp.folder.getChildFile ("beats.mid"), { { 0.0, 0.25 }, { 2.0, 0.25 } }));
    rig.start();

    for (const double bpm : { 0.0, -60.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (bpm);
        engine.stopAllChannels();
        rig.render ((int) rate);
        engine.setGlobalBPM (bpm);
        engine.playPad (4, 0, "");

        const auto audio = rig.render ((int) (2.5 * rate));
        const auto found = testsupport::onsets (audio.data(), (int) audio.size(), 0.02f, (int) (0.2 * rate));
        ASSERT_EQ (found.size(), 3u) << "notes at 0, 1 and 2 s";
        EXPECT_NEAR (found[1] - found[0], (int) rate, blockSize);
        EXPECT_NEAR (found[2] - found[1], (int) rate, blockSize);
    }
}

TEST_F (LiveFaults, TheTunerIsReadAndResetWhileTheAudioThreadAnalyses)
{
    LiveRig tunerRig (rate, blockSize, 1);
    auto& tuned = *tunerRig.engine;
    double phase = 0.0;
    tunerRig.inputSource = [&phase] (int, float* data, int numSamples) {
        for (int i = 0; i < numSamples; ++i, phase += juce::MathConstants<double>::twoPi * 220.0 / rate)
            data[i] = 0.5f * (float) std::sin (phase);
    };
    tunerRig.start();
    tuned.setTunerActive (true, 0);

    std::atomic<bool> running { true };
    std::thread audio ([&] {
        while (running.load())
            tunerRig.block();
    });

    // The page polls and now and then turns the tuner on again, which resets it.
    int readings = 0, wrong = 0, pitched = 0;
    for (int i = 0; i < 600; ++i)
    {
        const float hz = tuned.getTunerFrequency();
        ++readings;
        pitched += hz > 0.0f ? 1 : 0;
        wrong += hz != 0.0f && std::abs (hz - 220.0f) > 5.0f ? 1 : 0;
        if (i % 200 == 100)
            tuned.setTunerActive (true, 0);
        juce::Thread::sleep (1);
    }
    running = false;
    audio.join();

    EXPECT_EQ (wrong, 0) << "of " << readings << " readings";
    EXPECT_GT (pitched, 0);
    EXPECT_GE (tunerRig.renderUntil ([&] { return tuned.getTunerFrequency() > 0.0f; }, (int) rate), 0);
    EXPECT_NEAR (tuned.getTunerFrequency(), 220.0f, 5.0f);
    tuned.setTunerActive (false, 0);
    EXPECT_EQ (tuned.getTunerFrequency(), 0.0f);
}

TEST_F (LiveFaults, TwoInstrumentLoadsNeverRunAtOnce)
{
    engine.setRootPath (temp.folder.getFullPathName());
    writeSineInstrument (temp.folder, "one", 440.0, 0.1);
    temp.folder.getChildFile ("two.sfz")
        .replaceWithText ("<region> sample=samples/one.wav lokey=0 hikey=63 pitch_keycenter=69\n"
                          "<region> sample=samples/one.wav lokey=64 hikey=127 pitch_keycenter=69\n");

    // While a synchronous load holds the loader, an asynchronous request is refused.
    {
        std::unique_lock<std::mutex> audioKeptOut (engine.getRenderLock());
        std::thread sync ([this] { engine.loadSFZSync (6, "one.sfz"); });
        for (int waited = 0; waited < 5000 && ! engine.isLoaderBusy(); waited += 5)
            juce::Thread::sleep (5);
        ASSERT_TRUE (engine.isLoaderBusy());

        std::thread async ([this] { engine.loadSFZ (6, "two.sfz"); });
        juce::Thread::sleep (100);
        EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("⏳ A aguardar o carregamento anterior..."));
        EXPECT_EQ (engine.getMidiLog(), juce::String::fromUTF8 ("⚠️ Já existe um instrumento a ser carregado. Aguarde..."));
        audioKeptOut.unlock();
        sync.join();
        async.join();
    }
    ASSERT_TRUE (waitForLoader (engine));
    EXPECT_EQ (engine.getChannelSynth (6).getNumSounds(), 1);

    // Started at the same instant, the two loads take turns: the channel ends with one
    // instrument, never with both, and the flag is free afterwards.
    struct Case
    {
        const char* name;
        bool secondIsSync;
    };
    for (const auto& c : { Case { "two synchronous loads", true }, Case { "synchronous and asynchronous", false } })
    {
        SCOPED_TRACE (c.name);
        for (int round = 0; round < 20; ++round)
        {
            std::atomic<bool> go { false };
            std::thread first ([&] {
                while (! go.load()) {}
                engine.loadSFZSync (6, "one.sfz");
            });
            std::thread second ([&] {
                while (! go.load()) {}
                if (c.secondIsSync)
                    engine.loadSFZSync (6, "two.sfz");
                else
                    engine.loadSFZ (6, "two.sfz");
            });
            go = true;
            first.join();
            second.join();
            ASSERT_TRUE (waitForLoader (engine));

            const int sounds = engine.getChannelSynth (6).getNumSounds();
            EXPECT_TRUE (sounds == 1 || sounds == 2) << sounds << " sounds in round " << round;
        }
    }
}
