// The studio mix measured at the outputs: pad fades, channel mute and volume rules, the instrument
// mix gain, the master fade-in, the hard clip before tanh, the metronome click and the tuner.
#include "LiveFixtures.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace livetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// Four beats of 0.5 s at 44100 Hz: one bar at 120 BPM.
constexpr int barSamples = 88200;

/** RMS of the mix before the output's tanh, over [start, start + length). */
double linearRms (const std::vector<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        // atanh undoes the output's tanh; clamping keeps it finite at samples of ±1.
        const double x = std::atanh (juce::jlimit (-0.999999, 0.999999, (double) audio[(size_t) i]));
        sum += x * x;
    }
    return std::sqrt (sum / length);
}

struct MixFixture : ::testing::Test
{
    TempFolder temp;
    juce::File sfz = writeSineInstrument (temp.folder, "sine", 440.0);
    /** One bar with a note held over almost all of it. */
    juce::File heldBar = writeMidiLoop (temp.folder.getChildFile ("held.mid"), { { 0.0, 3.9 } });

    // Each case gets a fresh rig with the instrument and loop loaded before start, so no setting
    // carries over from an earlier case.
    std::unique_ptr<LiveRig> makeRig (int numInputs = 0)
    {
        auto rig = std::make_unique<LiveRig> (rate, blockSize, numInputs);
        rig->loadInstrument (4, sfz);
        rig->loadLoop (4, 0, heldBar);
        rig->start();
        return rig;
    }

    /** Plays the held bar in free play and renders it. */
    std::vector<float> playHeldBar (LiveRig& rig)
    {
        rig.engine->playPad (4, 0, "");
        return rig.render (barSamples);
    }
};
} // namespace

TEST_F (MixFixture, PadFadesShapeTheChannelOverTheLoopOrTheWholeRun)
{
    struct Case
    {
        float fadeIn, fadeOut;
        int mode, repeats;
        double atQuarter, atThreeQuarters;
    };
    // Fade-out case worked: at three quarters 0.25 of the loop remains, and (0.25 / 0.5)^2 = 0.25.
    const Case cases[] = {
        { 0.5f, 0.0f, 0, 1, 0.25, 1.0 },   // (0.25 / 0.5)^2
        { 0.0f, 0.5f, 0, 1, 1.0, 0.25 },
        { 0.0f, 0.0f, 0, 1, 1.0, 1.0 },
        { 0.5f, 0.0f, 1, 2, 0.0625, 0.5625 }, // progress over two passes: 0.125 and 0.375
    };

    auto reference = makeRig();
    const auto plain = playHeldBar (*reference);
    const int window = 1024;
    // Windows centred on a quarter and three quarters of the bar: 22050 - 512 = 21538 for the
    // first.
    const int quarter = barSamples / 4 - window / 2;
    const int threeQuarters = 3 * barSamples / 4 - window / 2;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fadeIn) + "/" + juce::String (c.fadeOut) + " mode " + juce::String (c.mode));
        auto rig = makeRig();
        rig->engine->setPadFades (4, 0, c.fadeIn, c.fadeOut);
        rig->engine->setPadFadeMode (4, 0, c.mode);
        rig->engine->setPadRepeatCount (4, 0, c.repeats);
        const auto faded = playHeldBar (*rig);
        // Dividing by the unfaded render at the same position cancels the sine's own shape,
        // leaving only the fade gain.
        EXPECT_NEAR (linearRms (faded, quarter, window) / linearRms (plain, quarter, window), c.atQuarter, 0.04);
        EXPECT_NEAR (linearRms (faded, threeQuarters, window) / linearRms (plain, threeQuarters, window),
                     c.atThreeQuarters, 0.05);
    }
}

TEST_F (MixFixture, MuteVolumeAndMidiFileChannelRules)
{
    struct Case
    {
        bool muted, midiFile;
        float volume;
        double expected;
    };
    const Case cases[] = {
        { false, false, 0.5f, 0.5 },
        { true, false, 1.0f, 0.0 },
        { true, true, 0.5f, 1.0 },  // a MIDI-file channel is heard at unity even when muted
        { false, true, 0.25f, 1.0 },
    };

    auto reference = makeRig();
    const auto plain = playHeldBar (*reference);
    // Measured over samples 4096 to 12288, while the held note sounds.
    const double plainLevel = linearRms (plain, 4096, 8192);
    // Guards the ratios below against dividing by a silent reference.
    ASSERT_GT (plainLevel, 0.01);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.muted) + juce::String ((int) c.midiFile) + " " + juce::String (c.volume));
        auto rig = makeRig();
        rig->engine->setChannelMute (4, c.muted);
        rig->engine->setMidiFileChannel (4, c.midiFile);
        rig->engine->setChannelVolume (4, c.volume);
        const auto audio = playHeldBar (*rig);
        EXPECT_NEAR (linearRms (audio, 4096, 8192) / plainLevel, c.expected, 0.01);
    }
}

TEST_F (MixFixture, InstrumentMixIsScaledByMidiVolumeTimesPointEight)
{
    auto rig = makeRig();
    rig->engine->setMidiVolume (0.5f);
    const auto audio = playHeldBar (*rig);

    // The same note straight from the channel's sampler, outside the device.
    auto& synth = rig->engine->getChannelSynth (4);
    // Ends the bar's notes so only the note started next sounds in the direct render.
    synth.allNotesOff (0, false);
    juce::AudioBuffer<float> direct (2, 16384);
    direct.clear();
    // Velocity 100 as in the loop's notes, scaled to 0..1.
    synth.noteOn (5, 69, 100.0f / 127.0f);
    synth.renderNextBlock (direct, {}, 0, 16384);
    const double directLevel = testsupport::rms (direct.getReadPointer (0) + 4096, 8192);

    // Expected ratio 0.5 × 0.8 = 0.4.
    EXPECT_NEAR (linearRms (audio, 4096, 8192) / directLevel, 0.5 * 0.8, 0.01);
}

TEST_F (MixFixture, MasterFadeInRampsFromSilenceWhenTheRunStarts)
{
    auto rig = makeRig();
    rig->engine->setMasterBusEnabled (true);
    rig->engine->setMasterFades (1.0f, 0.0f);
    rig->engine->playAllChannels();
    const auto audio = rig->render (barSamples);

    // The steady level is taken at 1.5 s, after the 1 s fade-in has ended.
    const double steady = linearRms (audio, (int) (1.5 * rate), 2048);
    for (const double seconds : { 0.25, 0.5, 0.75 })
        EXPECT_NEAR (linearRms (audio, (int) (seconds * rate) - 1024, 2048) / steady, seconds, 0.03) << seconds;
    EXPECT_LT (testsupport::peak (audio.data(), 64), 0.01f);
}

TEST_F (MixFixture, LoudMixIsClippedBeforeTheOutputsTanh)
{
    auto rig = makeRig();
    // Volume 40 drives the mix far above 1, so the peak must sit at tanh(1) ≈ 0.7616, showing a
    // clip to ±1 before tanh.
    rig->engine->setChannelVolume (4, 40.0f);
    const auto audio = playHeldBar (*rig);
    const float loudest = testsupport::peak (audio.data(), (int) audio.size());
    EXPECT_NEAR (loudest, std::tanh (1.0f), 1.0e-4f);
    EXPECT_LE (loudest, std::tanh (1.0f) + 1.0e-6f);
}

TEST_F (MixFixture, MetronomeClicksOnEveryBeatWithTheBarsFirstBeatHigher)
{
    LiveRig rig (rate, blockSize);
    rig.start();
    rig.engine->setMetronomeEnabled (true);
    rig.engine->setMetronomeGain (1.0f);
    rig.engine->playAllChannels();

    const auto audio = rig.render (barSamples + 8192);
    const auto clicks = testsupport::onsets (audio.data(), (int) audio.size(), 0.02f, 4000);
    // 96392 samples hold beats at 0, 22050, 44100, 66150 and 88200: five clicks.
    ASSERT_EQ (clicks.size(), 5u);
    // The first beat of each bar clicks at twice the pitch of the others.
    const double expectedHz[] = { 1760.0, 880.0, 880.0, 880.0, 1760.0 };
    for (size_t k = 0; k < clicks.size(); ++k)
    {
        EXPECT_NEAR (clicks[k], (int) k * 22050, 2) << k;
        EXPECT_NEAR (testsupport::zeroCrossingFrequencyHz (audio.data() + clicks[k], 1000, rate), expectedHz[k], 15.0) << k;
    }
    EXPECT_LE (testsupport::peak (audio.data(), (int) audio.size()), 1.0f);
}

TEST_F (MixFixture, MetroBeatCountsTheGrid)
{
    struct Case
    {
        int beatsPerBar;
        float subdivision;
        std::vector<int> beats;
    };
    // Beat indices cycle from 0 to beatsPerBar - 1; with subdivision 2 each grid step lasts half a
    // beat.
    const Case cases[] = { { 4, 1.0f, { 0, 1, 2, 3, 0, 1 } }, { 3, 2.0f, { 0, 1, 2, 0, 1, 2 } } };

    for (const auto& c : cases)
    {
        LiveRig rig (rate, 128);
        rig.start();
        rig.engine->setMetronomeGrid (c.beatsPerBar, c.subdivision);
        EXPECT_EQ (rig.engine->getMetroBeat(), -1);
        rig.engine->playAllChannels();

        std::vector<int> seen;
        int last = -1;
        // 22050 samples per beat, 11025 at subdivision 2.
        const int interval = (int) (22050 / c.subdivision);
        // Stops 256 samples before the next grid point, so the beat after the listed ones is never
        // seen: 6 × 22050 - 256 = 132044 samples in the first case.
        for (int done = 0; done < interval * (int) c.beats.size() - 256; done += 128)
        {
            rig.block();
            const int beat = rig.engine->getMetroBeat();
            // Only changes are recorded, so each grid step appears once.
            if (beat != last)
                seen.push_back (beat);
            last = beat;
        }
        EXPECT_EQ (seen, c.beats);
        rig.engine->stopAllChannels();
        rig.block();
        EXPECT_EQ (rig.engine->getMetroBeat(), -1);
    }
}

TEST_F (MixFixture, TunerReportsTheInputsPitch)
{
    LiveRig rig (rate, blockSize, 2);
    double phase = 0.0;
    // Channel 1 carries a 0.5-amplitude 440 Hz sine and channel 0 silence; the phase advances once
    // per block, only on channel 1, keeping the sine continuous across blocks.
    rig.inputSource = [&] (int channel, float* data, int n) {
        for (int i = 0; i < n; ++i)
            data[i] = channel == 1 ? (float) (0.5 * std::sin (phase + i * juce::MathConstants<double>::twoPi * 440.0 / rate)) : 0.0f;
        if (channel == 1)
            phase += n * juce::MathConstants<double>::twoPi * 440.0 / rate;
    };
    rig.start();
    rig.engine->setTunerActive (true, 1);
    rig.render ((int) rate);
    EXPECT_NEAR (rig.engine->getTunerFrequency(), 440.0, 2.0);

    // Switching the tuner to the silent channel 0 must report 0.
    rig.engine->setTunerActive (true, 0); // a silent input: no pitch
    rig.render ((int) rate);
    EXPECT_EQ (rig.engine->getTunerFrequency(), 0.0f);
}
